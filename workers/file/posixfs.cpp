/*
 * Converts file URLs to byte paths and back, and wraps POSIX calls so that callers get a plain
 * result or an errno value. Paths carry their raw bytes beside decoded text: system calls take the
 * bytes, error results show the text. Helpers that return -1 leave the reason in errno, and
 * failFor() turns such a value into a worker error, so errno has to be saved before any cleanup
 * call can overwrite it.
 */
#include "posixfs.h"

#include "tovoerror.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovo {

LocalPath LocalPath::fromNative(const QByteArray &native)
{
    return LocalPath{QFile::decodeName(native), native};
}

LocalPath LocalPath::child(const QByteArray &name) const
{
    // The root already ends in a slash: "/" with "etc" gives "/etc", while "/usr" with "lib" gives
    // "/usr/lib".
    return fromNative(native.endsWith('/') ? QByteArray(native + name) : QByteArray(native + '/' + name));
}

bool localPathFromUrl(const QUrl &url, LocalPath &out)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return false;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return false;
    // The fully encoded form is ASCII: every other byte is percent-encoded.
    QByteArray native = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!native.startsWith('/') || native.contains('\0'))
        return false;
    // "/tmp//" becomes "/tmp", but "/" stays. A trailing slash left on a link's path would make
    // even lstat() and O_NOFOLLOW resolve the link.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    out = LocalPath::fromNative(native);
    return true;
}

QUrl urlFromLocalPath(const QByteArray &native)
{
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + native.toPercentEncoding("/"), QUrl::StrictMode);
}

namespace {
bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
}
} // namespace

bool hasFaithfulDisplayName(const QByteArray &name)
{
    return isAscii(name) || QFile::encodeName(QFile::decodeName(name)) == name;
}

QString displayName(const QByteArray &name, bool &faithful)
{
    if (isAscii(name)) {
        faithful = true;
        return QString::fromLatin1(name);
    }
    QString text = QFile::decodeName(name);
    // A lone byte E9 decodes to U+FFFD, which encodes as EF BF BD, so the comparison fails and the
    // name counts as unfaithful.
    faithful = QFile::encodeName(text) == name;
    return text;
}

WorkerResult malformed(const QUrl &url)
{
    return WorkerResult::fail(ERR_MALFORMED_URL, url.toDisplayString());
}

int errorCodeFor(int err, int fallback)
{
    switch (err) {
    // ENOTDIR means that a parent in the path is no folder, so nothing can exist below it.
    case ENOENT:
    case ENOTDIR:
        return ERR_DOES_NOT_EXIST;
    case EACCES:
    case EPERM:
        return ERR_ACCESS_DENIED;
    case EROFS:
        return ERR_WRITE_ACCESS_DENIED;
    case EEXIST:
        return ERR_FILE_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERR_DISK_FULL;
    case EISDIR:
        return ERR_IS_FOLDER;
    case ELOOP:
        return ERR_CYCLIC_LINK;
    case ENOMEM:
        return ERR_OUT_OF_MEMORY;
    default:
        return fallback;
    }
}

WorkerResult failFor(int err, int fallback, const QString &path)
{
    return WorkerResult::fail(errorCodeFor(err, fallback), path);
}

WorkerResult alreadyExists(const struct stat &st, const QString &path)
{
    return WorkerResult::fail(S_ISDIR(st.st_mode) ? ERR_FOLDER_ALREADY_EXISTS : ERR_FILE_ALREADY_EXISTS, path);
}

bool writeAll(int fd, const char *data, size_t size)
{
    // If 4 of 10 bytes go out, the next round writes the remaining 6 from data + 4. After a
    // failure, part of the data may already be written.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// May return fewer bytes than asked; 0 is the end of the file and -1 leaves errno set.
ssize_t readSome(int fd, char *data, size_t size)
{
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

QByteArray readLinkAt(int dirFd, const char *name)
{
    QByteArray target(256, Qt::Uninitialized);
    while (true) {
        const ssize_t n = ::readlinkat(dirFd, name, target.data(), size_t(target.size()));
        if (n < 0)
            return QByteArray();
        // readlinkat() cuts a long target without an error and adds no NUL, so a full buffer may
        // hold only part of it. A target of 256 bytes fills the first buffer and is read again
        // with 512.
        if (n < target.size()) {
            target.resize(n);
            return target;
        }
        if (target.size() >= PATH_MAX * 16)
            return QByteArray();
        target.resize(target.size() * 2);
    }
}

int renameNoReplace(const char *from, const char *to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these errors lead to the other ways; one such as EEXIST or EACCES is the final answer.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    // The file system has no renameat2() flags: a hard link cannot replace anything either.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    // Neither (folders, some FUSE file systems): the best left is to look first.
    struct stat st;
    // lstat() also finds a dangling link, which stat() would report as missing and rename() would
    // then replace.
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

int changeModeNoFollow(const char *path, mode_t mode)
{
    // O_PATH needs no read permission on the file, and with O_NOFOLLOW it opens a link itself
    // instead of failing, which makes the S_ISLNK test below possible.
    const int fd = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1)
        return -1;
    struct stat st;
    int result = ::fstat(fd, &st);
    if (result == 0 && S_ISLNK(st.st_mode)) {
        errno = EOPNOTSUPP;
        result = -1;
    } else if (result == 0) {
        // fchmod() refuses O_PATH descriptors; their /proc entry leads to the very inode.
        char procPath[32];
        std::snprintf(procPath, sizeof(procPath), "/proc/self/fd/%d", fd);
        result = ::chmod(procPath, mode);
        // The descriptor is still open, so ENOENT here points to a missing /proc entry, not to a
        // missing file.
        if (result != 0 && errno == ENOENT)
            result = changeModeByOpening(path, st, mode);
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return result;
}

int changeModeByOpening(const char *path, const struct stat &expected, mode_t mode)
{
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    if (S_ISDIR(expected.st_mode)) {
        flags |= O_DIRECTORY;
    } else if (S_ISREG(expected.st_mode)) {
        // Should a pipe or terminal have taken the name since, the open neither blocks nor makes
        // it the controlling terminal.
        flags |= O_NONBLOCK | O_NOCTTY;
    } else {
        // Opening a device or a pipe may do something of its own.
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = ::open(path, flags);
    if (fd == -1)
        return -1;
    struct stat st;
    int result = ::fstat(fd, &st);
    // Device and inode together identify a file. The check is made on the descriptor that fchmod()
    // uses, so the name can change afterwards without effect.
    if (result == 0 && (st.st_dev != expected.st_dev || st.st_ino != expected.st_ino)) {
        // Replaced since the look: not the file that was asked for.
        errno = ENOENT;
        result = -1;
    } else if (result == 0) {
        result = ::fchmod(fd, mode);
    }
    // close() may overwrite errno, which callers read after a -1.
    const int err = errno;
    ::close(fd);
    errno = err;
    return result;
}

} // namespace Tovo
