/*
 * Deletes a folder and its contents depth first, using a stack of open folders instead of
 * recursion. Each round reads one entry of the top folder: a subfolder is pushed, other entries
 * are unlinked, and an exhausted folder is popped and removed through its parent. An error that
 * ends the walk, or a cancel, closes the whole stack; what was removed by then stays removed.
 */
#include "removetree.h"

#include "tovoerror.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovo {

WorkerResult removeTree(const LocalPath &root, const std::function<bool()> &isCancelled)
{
    const QByteArray &native = root.native;
    const QString &path = root.path;
    // Each level holds its folder open; names below are only ever used relative to it, and a
    // folder is only entered with O_NOFOLLOW, so no symbolic link is ever followed.
    struct Level
    {
        int fd;
        // Owns `fd` once fdopendir() succeeds: closedir() closes both, so `fd` must not be closed
        // separately.
        DIR *dir;
        QByteArray name; // in the parent level
        QString path;
    };
    std::vector<Level> stack;
    const auto openLevel = [&stack](int parentFd, const QByteArray &name, const QString &levelPath) -> int {
        const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd == -1)
            return errno;
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        stack.push_back(Level{fd, dir, name, levelPath});
        return 0;
    };
    const auto closeAll = [&stack]() {
        for (const Level &level : stack)
            ::closedir(level.dir);
        stack.clear();
    };

    if (const int err = openLevel(AT_FDCWD, native, path)) {
        // The root is a file or a link, not a folder; it is left in place.
        if (err == ENOTDIR || err == ELOOP)
            return WorkerResult::fail(ERR_IS_FILE, path);
        return failFor(err, ERR_CANNOT_RMDIR, path);
    }

    while (!stack.empty()) {
        if (isCancelled()) {
            closeAll();
            return WorkerResult::fail(ERR_USER_CANCELED, path);
        }
        Level &level = stack.back();
        // readdir() returns null both at the end and on an error, and only errno tells them apart.
        errno = 0;
        const struct dirent *ent = ::readdir(level.dir);
        if (!ent) {
            const int readErr = errno;
            // A copy, since pop_back() destroys what `level` refers to. Popping first also keeps
            // closeAll() from closing this folder twice.
            const Level done = level;
            stack.pop_back();
            ::closedir(done.dir);
            if (readErr != 0) {
                closeAll();
                return failFor(readErr, ERR_CANNOT_RMDIR, done.path);
            }
            // For "/a/b", "b" is removed relative to the open "/a"; then the stack is empty and
            // "/a" goes by its full path.
            const int parentFd = stack.empty() ? AT_FDCWD : stack.back().fd;
            if (::unlinkat(parentFd, done.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                const int err = errno;
                closeAll();
                return failFor(err, ERR_CANNOT_RMDIR, done.path);
            }
            continue;
        }
        const QByteArray name(ent->d_name);
        if (name == "." || name == "..")
            continue;
        // Only for error texts; the system calls take the raw `name`.
        const QString childPath = level.path + QLatin1Char('/') + QFile::decodeName(name);
        bool isDir = ent->d_type == DT_DIR;
        // Some file systems leave the type unknown. Without AT_SYMLINK_NOFOLLOW a link to a folder
        // would count as a folder.
        if (ent->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(level.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isDir = S_ISDIR(st.st_mode);
        }
        if (isDir) {
            const int err = openLevel(level.fd, name, childPath);
            // After 0 the new folder is on top and the next round reads it; ENOENT means it is
            // already gone.
            if (err == 0 || err == ENOENT)
                continue;
            // Replaced by a link since readdir(): remove the link, not what it points to.
            if (err != ENOTDIR && err != ELOOP) {
                closeAll();
                return failFor(err, ERR_CANNOT_RMDIR, childPath);
            }
        }
        // `level` may have moved if openLevel() grew the stack, so look it up again.
        if (::unlinkat(stack.back().fd, name.constData(), 0) != 0 && errno != ENOENT) {
            const int err = errno;
            closeAll();
            return failFor(err, ERR_CANNOT_DELETE, childPath);
        }
    }
    return WorkerResult::pass();
}

} // namespace Tovo
