#include "mcanonicalpath_p.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace MCoreAddonsPrivate {

QString canonicalFilePath(const QString &path)
{
    if (path.isEmpty()) {
        return QString();
    }
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        // Names nothing; for anything else (a loop of links, no access) the slow way decides.
        return errno == ENOENT || errno == ENOTDIR ? QString() : QFileInfo(path).canonicalFilePath();
    }
    char link[32];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof(target));
    ::close(fd);
    // Without /proc, or for a name the kernel cannot give as a path, realpath(3) decides.
    if (length <= 0 || length >= qsizetype(sizeof(target)) || target[0] != '/') {
        return QFileInfo(path).canonicalFilePath();
    }
    return QFile::decodeName(QByteArray(target, length));
}

} // namespace MCoreAddonsPrivate
