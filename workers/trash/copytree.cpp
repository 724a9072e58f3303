/*
 * Recreates a tree one entry at a time: copyAt looks at the entry's type, makes links and FIFOs
 * directly, hands regular files to copyFile and calls itself for the children of a folder. Entries
 * are reached through the open descriptor of their parent folder, while the full source path is
 * carried along only for error messages. The first failure ends the walk and is passed up through
 * every level. Modes and times are applied after the contents, since writing would change them
 * again.
 */
#include "copytree.h"

#include "posixfs.h"
#include "tovoerror.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovo {

namespace {
constexpr size_t CopyChunkSize = 1024 * 1024;

// Closes its descriptor on every return path. It must not be copied, or the same number would be
// closed twice.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd != -1) {
            ::close(fd);
        }
    }
};

QString displayPath(const QByteArray &path)
{
    return QFile::decodeName(path);
}

void keepTimes(int fd, const struct stat &st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

WorkerResult copyFile(int fromFd, const QByteArray &fromPath, const struct stat &st, int toDirFd,
                      const QByteArray &name)
{
    Fd out;
    // O_EXCL makes an existing name an error instead of overwriting it. Mode 0600 keeps the
    // contents private until the real mode is set below.
    out.fd = ::openat(toDirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd == -1) {
        return failFor(errno, ERR_CANNOT_OPEN_FOR_WRITING, displayPath(name));
    }
    bool copyRange = true;
    QByteArray buffer;
    while (true) {
        ssize_t n = -1;
        if (copyRange) {
            // Null offsets make the call use and advance both descriptors' own positions, so the
            // read and write fallback continues exactly where this stopped.
            n = ::copy_file_range(fromFd, nullptr, out.fd, nullptr, CopyChunkSize, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                copyRange = false;
                continue;
            }
            if (n < 0) {
                return failFor(errno, ERR_CANNOT_WRITE, displayPath(name));
            }
        } else {
            buffer.resize(CopyChunkSize);
            n = readSome(fromFd, buffer.data(), CopyChunkSize);
            if (n < 0) {
                return failFor(errno, ERR_CANNOT_READ, displayPath(fromPath));
            }
            if (n > 0 && !writeAll(out.fd, buffer.constData(), size_t(n))) {
                return failFor(errno, ERR_CANNOT_WRITE, displayPath(name));
            }
        }
        if (n == 0) {
            break;
        }
    }
    // The mask drops the file type bits: 0100644 becomes 0644. Unlike the mode given to openat,
    // this one is not reduced by the umask.
    if (::fchmod(out.fd, st.st_mode & 07777) != 0) {
        return failFor(errno, ERR_CANNOT_CHMOD, displayPath(name));
    }
    keepTimes(out.fd, st);
    const int fd = out.fd;
    // Ownership is given up first, so the destructor does not close it again; the explicit close
    // is there because a delayed write error may show up only then.
    out.fd = -1;
    if (::close(fd) != 0) {
        return failFor(errno, ERR_CANNOT_WRITE, displayPath(name));
    }
    return WorkerResult::pass();
}

WorkerResult copyAt(int fromDirFd, const QByteArray &fromName, const QByteArray &fromPath, int toDirFd,
                    const QByteArray &name)
{
    struct stat st;
    if (::fstatat(fromDirFd, fromName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return failFor(errno, ERR_CANNOT_STAT, displayPath(fromPath));
    }
    switch (st.st_mode & S_IFMT) {
    case S_IFLNK: {
        const QByteArray target = readLinkAt(fromDirFd, fromName.constData());
        if (target.isEmpty() || ::symlinkat(target.constData(), toDirFd, name.constData()) != 0) {
            return failFor(errno, ERR_CANNOT_SYMLINK, displayPath(fromPath));
        }
        return WorkerResult::pass();
    }
    case S_IFIFO:
        if (::mkfifoat(toDirFd, name.constData(), st.st_mode & 07777) != 0) {
            return failFor(errno, ERR_CANNOT_WRITE, displayPath(name));
        }
        return WorkerResult::pass();
    case S_IFREG: {
        Fd in;
        // O_NOFOLLOW makes the open fail if the name has become a link since the fstatat above.
        in.fd = ::openat(fromDirFd, fromName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in.fd == -1) {
            return failFor(errno, ERR_CANNOT_OPEN_FOR_READING, displayPath(fromPath));
        }
        return copyFile(in.fd, fromPath, st, toDirFd, name);
    }
    case S_IFDIR:
        break;
    default:
        // A device or socket cannot be copied faithfully: better no copy than a wrong one.
        return WorkerResult::fail(ERR_CANNOT_OPEN_FOR_READING, displayPath(fromPath));
    }

    // The owner needs write and search permission while children are added, even if the source is
    // read-only, such as 0555. The source's mode follows at the end.
    if (::mkdirat(toDirFd, name.constData(), 0700) != 0) {
        return failFor(errno, ERR_CANNOT_MKDIR, displayPath(name));
    }
    Fd from;
    from.fd = ::openat(fromDirFd, fromName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (from.fd == -1) {
        return failFor(errno, ERR_CANNOT_ENTER_FOLDER, displayPath(fromPath));
    }
    Fd to;
    to.fd = ::openat(toDirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (to.fd == -1) {
        return failFor(errno, ERR_CANNOT_ENTER_FOLDER, displayPath(name));
    }
    // The stream takes over the descriptor it is given and closedir closes it; the duplicate
    // leaves from.fd usable for the children and for its own destructor.
    DIR *dir = ::fdopendir(::dup(from.fd));
    if (!dir) {
        return failFor(errno, ERR_CANNOT_ENTER_FOLDER, displayPath(fromPath));
    }
    WorkerResult result = WorkerResult::pass();
    while (true) {
        // readdir returns null both at the end and on failure; only a cleared errno tells them
        // apart.
        errno = 0;
        const struct dirent *ent = ::readdir(dir);
        if (!ent) {
            if (errno != 0) {
                result = failFor(errno, ERR_CANNOT_ENTER_FOLDER, displayPath(fromPath));
            }
            break;
        }
        const QByteArray child(ent->d_name);
        if (child == "." || child == "..") {
            continue;
        }
        // Each nested folder keeps three descriptors open during this call, so the depth of the
        // tree is bounded by the descriptor limit.
        result = copyAt(from.fd, child, fromPath + '/' + child, to.fd, child);
        if (!result.success()) {
            break;
        }
    }
    ::closedir(dir);
    if (!result.success()) {
        return result;
    }
    if (::fchmod(to.fd, st.st_mode & 07777) != 0) {
        return failFor(errno, ERR_CANNOT_CHMOD, displayPath(name));
    }
    keepTimes(to.fd, st);
    return WorkerResult::pass();
}
} // namespace

WorkerResult copyTree(const QByteArray &from, int toDirFd, const QByteArray &name)
{
    // With AT_FDCWD a relative path starts at the working directory, and an absolute one is used
    // as it is.
    return copyAt(AT_FDCWD, from, from, toDirFd, name);
}

} // namespace Tovo
