#include "mlibexec.h"
#include "tovoprivate_p.h"

#include <QFile>
#include <QMutex>

#include <fcntl.h>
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

struct HelperFolder
{
    QMutex mutex;
    QString folder; // empty: the default
};

HelperFolder &helperFolder()
{
    static HelperFolder instance;
    return instance;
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

QString helperProgramDirectory()
{
    {
        HelperFolder &helpers = helperFolder();
        const QMutexLocker locker(&helpers.mutex);
        if (!helpers.folder.isEmpty()) {
            return helpers.folder;
        }
    }
    QString folder = MLibexec::pathFromAddress(QStringLiteral(TOVO_LIBEXECDIR_FROM_LIBDIR),
                                               reinterpret_cast<const void *>(&helperProgramDirectory));
    if (folder.isEmpty()) {
        folder = QStringLiteral(TOVO_INSTALL_FULL_LIBEXECDIR);
    }
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void setHelperProgramDirectory(const QString &folder)
{
    HelperFolder &helpers = helperFolder();
    const QMutexLocker locker(&helpers.mutex);
    helpers.folder = folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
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
