#include "tovoprivate_p.h"

#include <QFile>

#include <limits>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace TovoPrivate {
namespace {
// kill() reads 0 as the caller's process group and -1 as every process it may signal, and a
// value that does not fit pid_t would wrap into one of those: only a positive pid_t names one
// process.
bool namesOneProcess(qint64 pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max();
}
} // namespace

bool isProcessAlive(qint64 pid)
{
    return namesOneProcess(pid) && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

int sendTerminateSignal(qint64 pid)
{
    if (!namesOneProcess(pid)) {
        return -1;
    }
    return ::kill(static_cast<pid_t>(pid), SIGTERM);
}

bool createSymlink(const QString &source, const QString &destination, SymlinkType type)
{
    Q_UNUSED(type)
    return ::symlink(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0;
}
} // namespace TovoPrivate
