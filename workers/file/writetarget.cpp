#include "writetarget.h"

#include "tovoerror.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovo {

qint64 WriteTarget::preparePartial()
{
    usePartial = true;
    // Bytes, not the display form: the partial file sits beside a destination of any name.
    part = LocalPath::fromNative(dest.native + QByteArrayLiteral(".part"));
    struct stat st;
    if (::lstat(part.native.constData(), &st) != 0)
        return 0;
    if (S_ISLNK(st.st_mode)) {
        ::unlink(part.native.constData());
        return 0;
    }
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

WorkerResult WriteTarget::open(mode_t mode)
{
    const LocalPath &path = writePath();
    int flags = O_WRONLY | O_CLOEXEC;
    if (usePartial) {
        // The ".part" file is ours: never write through a link planted under its name.
        flags |= O_NOFOLLOW;
        flags |= resume ? O_APPEND : (O_CREAT | O_TRUNC);
    } else if (resume) {
        flags |= O_APPEND;
    } else if (destExists && overwrite) {
        flags |= O_CREAT | O_TRUNC;
    } else {
        // Without overwrite nothing is replaced, not even a file made since we looked.
        flags |= O_CREAT | O_EXCL;
    }
    fd = ::open(path.native.constData(), flags, mode);
    if (fd == -1) {
        const int err = errno;
        if (err == EEXIST)
            return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, dest.path);
        return failFor(err, ERR_CANNOT_OPEN_FOR_WRITING, path.path);
    }
    opened = true;
    createdByUs = !resume;
    return WorkerResult::pass();
}

WorkerResult WriteTarget::commit(int permissions, const struct timespec *mtime)
{
    if (permissions != -1 && ::fchmod(fd, mode_t(permissions)) != 0) {
        const int err = errno;
        abandon();
        return failFor(err, ERR_CANNOT_CHMOD, dest.path);
    }
    if (mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        ::futimens(fd, times);
    }
    const int openFd = fd;
    fd = -1;
    if (::close(openFd) != 0) {
        const int err = errno;
        abandon();
        return failFor(err, ERR_CANNOT_WRITE, dest.path);
    }
    if (!usePartial)
        return WorkerResult::pass();

    const int renamed = overwrite ? ::rename(part.native.constData(), dest.native.constData())
                                  : renameNoReplace(part.native.constData(), dest.native.constData());
    if (renamed != 0) {
        const int err = errno;
        // The complete data stays in the ".part" file.
        if (err == EEXIST || err == ENOTEMPTY)
            return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, dest.path);
        if (err == EISDIR)
            return WorkerResult::fail(ERR_FOLDER_ALREADY_EXISTS, dest.path);
        return failFor(err, ERR_CANNOT_RENAME_PARTIAL, part.path);
    }
    return WorkerResult::pass();
}

void WriteTarget::abandon()
{
    if (fd != -1) {
        ::close(fd);
        fd = -1;
    }
    if (!opened)
        return;
    const LocalPath &path = writePath();
    if (usePartial) {
        // A long enough partial file is kept for a later resume.
        struct stat st;
        if (::lstat(path.native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < minimumKeepSize)
            ::unlink(path.native.constData());
    } else if (createdByUs) {
        // Half a file that looks whole is worse than none.
        ::unlink(path.native.constData());
    }
}

} // namespace Tovo
