#include "tovoprivate_p.h"

#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace TovoPrivate {
int sendTerminateSignal(qint64 pid)
{
    // pid 0 or below would signal a whole process group, never what a caller means.
    if (pid <= 0) {
        return -1;
    }
    return ::kill(static_cast<pid_t>(pid), SIGTERM);
}

bool changeOwnership(const QString &path, MUserId newOwner, MGroupId newGroup)
{
    return changeOwnership(QFile::encodeName(path), newOwner, newGroup);
}

bool changeOwnership(const QByteArray &nativePath, MUserId newOwner, MGroupId newGroup)
{
    // A NUL would cut the path short and change another file.
    if (nativePath.isEmpty() || nativePath.contains('\0')) {
        return false;
    }
    return ::fchownat(AT_FDCWD, nativePath.constData(), newOwner.nativeId(), newGroup.nativeId(), AT_SYMLINK_NOFOLLOW)
           == 0;
}
} // namespace TovoPrivate
