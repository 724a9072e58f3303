#include "tovoprivate_p.h"

#include <signal.h>
#include <sys/types.h>

namespace TovoPrivate {
int sendTerminateSignal(qint64 pid)
{
    // pid 0 or below would signal a whole process group, never what a caller means.
    if (pid <= 0) {
        return -1;
    }
    return ::kill(static_cast<pid_t>(pid), SIGTERM);
}
} // namespace TovoPrivate
