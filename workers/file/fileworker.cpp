/*
 * Carries out file commands on local paths with POSIX calls. A method given a URL turns it into a
 * LocalPath before it touches the file system, then uses the native bytes for system calls and the
 * readable path for error messages. Content, entries and progress go out through inherited calls
 * such as data(), listEntry() and processedSize(), and the returned WorkerResult tells how the
 * command ended. put() and copy() write through a WriteTarget, which is opened, filled and then
 * committed or abandoned. open() leaves a descriptor in m_openFd, which read(), write(), seek()
 * and truncate() work on until close().
 */
#include "fileworker.h"

#include "mlocalizedstring.h"
#include "posixfs.h"
#include "removetree.h"
#include "statdetails.h"
#include "tovoerror.h"
#include "udsentry.h"
#include "workercommands.h"
#include "writetarget.h"

#include <QDateTime>
#include <QFile>
#include <QMimeType>

#include <cerrno>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Tovo {

namespace {
// Data leaves in chunks of this size: large enough to keep frame overhead small, well below
// the channel's 16 MiB limit.
constexpr size_t TransferChunkSize = 1024 * 1024;
// One copy_file_range() call moves at most this much, so progress keeps flowing.
constexpr size_t CopyRangeChunkSize = 32 * 1024 * 1024;
// Enough of a file for the MIME database's content rules.
constexpr int MimeSniffSize = 16 * 1024;

// Returns false and leaves ts untouched when the text is empty or no valid ISO date. copy() relies
// on that: it passes in the source's time and keeps it if the job names none.
bool modificationTimeFrom(const QString &text, struct timespec &ts)
{
    if (text.isEmpty())
        return false;
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        return false;
    const qint64 ms = dt.toMSecsSinceEpoch();
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long((ms % 1000) * 1000000);
    // Division truncates towards zero, so a time before 1970 can leave a negative remainder, which
    // a timespec must not hold. -1500 ms first gives -1 s and -500000000 ns, and the borrow turns
    // that into -2 s and 500000000 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_sec -= 1;
        ts.tv_nsec += 1000000000;
    }
    return true;
}

// Beside a display name that leads nowhere, the entry names its file by the URL of its bytes.
void addExactUrl(UDSEntry &entry, const QByteArray &native)
{
    entry.fastInsert(UDSEntry::UDS_URL, QString::fromLatin1(urlFromLocalPath(native).toEncoded()));
}

// QFile's rule: writing without reading, appending or NewOnly replaces the content.
int openFlagsFor(QIODevice::OpenMode mode)
{
    int flags = O_CLOEXEC;
    // ReadOnly and WriteOnly are separate bits and ReadWrite sets both. A mode with neither bit
    // falls through to O_RDONLY.
    const bool reading = mode & QIODevice::ReadOnly;
    const bool writing = mode & QIODevice::WriteOnly;
    if (reading && writing)
        flags |= O_RDWR;
    else if (writing)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // WriteOnly alone gives O_CREAT | O_TRUNC, ReadWrite creates the file but keeps its content,
    // and WriteOnly | Append gives O_CREAT | O_APPEND.
    if (writing) {
        if (!(mode & QIODevice::ExistingOnly))
            flags |= O_CREAT;
        // O_EXCL is only defined together with O_CREAT, so O_CREAT is set here again in case
        // ExistingOnly held it back above.
        if (mode & QIODevice::NewOnly)
            flags |= O_CREAT | O_EXCL;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
        if ((mode & QIODevice::Truncate) || !(mode & (QIODevice::ReadOnly | QIODevice::Append | QIODevice::NewOnly)))
            flags |= O_TRUNC;
    }
    return flags;
}
} // namespace
FileWorker::FileWorker(const QByteArray &poolSocket, const QByteArray &appSocket)
    : WorkerBase(QByteArrayLiteral("file"), poolSocket, appSocket)
{ }

FileWorker::~FileWorker()
{
    // Covers a worker that is destroyed while a file opened by open() has not been closed.
    closeOpenFile();
}

// Drops whatever open() left behind and can be called with nothing open. An error from ::close()
// is ignored here, whereas close() reports it.
void FileWorker::closeOpenFile()
{
    if (m_openFd != -1) {
        ::close(m_openFd);
        m_openFd = -1;
    }
    m_openPath.clear();
}

StatDetails FileWorker::statDetails() const
{
    // Missing or non-numeric text leaves ok false and selects the default details. "0" is a valid
    // number and is passed on as it is.
    const QString text = metaData(QStringLiteral("details"));
    bool ok = false;
    const unsigned details = text.toUInt(&ok);
    return ok ? StatDetails::fromInt(details) : StatDetails(StatDefaultDetails);
}

QString FileWorker::userName(uid_t uid)
{
    // Names are cached for the life of the worker, so listing thousands of files of one owner
    // costs a single lookup. The numeric fallback is cached too, and a later change to the user
    // database is not noticed.
    auto it = m_userNames.constFind(uid);
    if (it != m_userNames.cend())
        return *it;
    QString name;
    struct passwd pwd;
    struct passwd *result = nullptr;
    char buffer[4096];
    // getpwuid_r() returns 0 with a null result when no such user exists, so both have to be
    // tested. In every failing case, including an entry too large for the buffer, the number
    // serves as the name.
    if (::getpwuid_r(uid, &pwd, buffer, sizeof(buffer), &result) == 0 && result)
        name = QString::fromLocal8Bit(result->pw_name);
    else
        name = QString::number(uid);
    m_userNames.insert(uid, name);
    return name;
}

// Works as userName() does, with a map of its own because user and group ids are separate number
// spaces: uid 100 and gid 100 need not share a name.
QString FileWorker::groupName(gid_t gid)
{
    auto it = m_groupNames.constFind(gid);
    if (it != m_groupNames.cend())
        return *it;
    QString name;
    struct group grp;
    struct group *result = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &grp, buffer, sizeof(buffer), &result) == 0 && result)
        name = QString::fromLocal8Bit(result->gr_name);
    else
        name = QString::number(gid);
    m_groupNames.insert(gid, name);
    return name;
}

// Anything with a special file type is decided by the mode bits alone, so no FIFO or device is
// opened to guess its type. The path matters only for the remaining files, and without useContent
// only its extension does, which is why listDir() can pass a bare name.
QString FileWorker::mimeTypeOf(const QString &path, const struct stat &st, bool useContent)
{
    switch (st.st_mode & S_IFMT) {
    case S_IFDIR:
        return QStringLiteral("inode/directory");
    case S_IFCHR:
        return QStringLiteral("inode/chardevice");
    case S_IFBLK:
        return QStringLiteral("inode/blockdevice");
    case S_IFIFO:
        return QStringLiteral("inode/fifo");
    case S_IFSOCK:
        return QStringLiteral("inode/socket");
    // Reached only when st describes the link itself, that is, when the caller did not resolve the
    // link or could not.
    case S_IFLNK:
        return QStringLiteral("inode/symlink");
    default:
        break;
    }
    // This comes before the size test, so an empty "a.txt" is text/plain when judged by name but
    // application/x-zerosize when judged by content.
    if (!useContent)
        return m_mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    if (st.st_size == 0)
        return QStringLiteral("application/x-zerosize");
    return m_mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchDefault).name();
}

// linkTarget is null for anything that is not a link. For a resolved link st describes the target,
// so a link to a folder yields the folder's type and size together with UDS_LINK_DEST.
UDSEntry FileWorker::makeEntry(const QString &name, const struct stat &st, const QByteArray *linkTarget,
                               StatDetails details, const QString &mimeType)
{
    UDSEntry entry;
    // Fourteen is the most this method inserts: the name, three basic fields, the link target,
    // four for the owner, two times, two for the inode and the MIME type. Callers may add a URL or
    // a creation time on top.
    entry.reserve(14);
    entry.fastInsert(UDSEntry::UDS_NAME, name);
    if (details & StatBasic) {
        // The mode is split in two: 040755 becomes the type 040000 and the access bits 0755. The
        // mask 07777 keeps the setuid, setgid and sticky bits.
        entry.fastInsert(UDSEntry::UDS_FILE_TYPE, qint64(st.st_mode & S_IFMT));
        entry.fastInsert(UDSEntry::UDS_ACCESS, qint64(st.st_mode & 07777));
        entry.fastInsert(UDSEntry::UDS_SIZE, qint64(st.st_size));
    }
    // Whatever was asked, a link says so: callers must never take it for what it points to.
    if (linkTarget)
        entry.fastInsert(UDSEntry::UDS_LINK_DEST, QFile::decodeName(*linkTarget));
    if (details & StatUser) {
        entry.fastInsert(UDSEntry::UDS_USER, userName(st.st_uid));
        entry.fastInsert(UDSEntry::UDS_GROUP, groupName(st.st_gid));
        entry.fastInsert(UDSEntry::UDS_LOCAL_USER_ID, qint64(st.st_uid));
        entry.fastInsert(UDSEntry::UDS_LOCAL_GROUP_ID, qint64(st.st_gid));
    }
    if (details & StatTime) {
        entry.fastInsert(UDSEntry::UDS_MODIFICATION_TIME, qint64(st.st_mtime));
        entry.fastInsert(UDSEntry::UDS_ACCESS_TIME, qint64(st.st_atime));
    }
    if (details & StatInode) {
        entry.fastInsert(UDSEntry::UDS_DEVICE_ID, qint64(st.st_dev));
        entry.fastInsert(UDSEntry::UDS_INODE, qint64(st.st_ino));
    }
    // An empty type means that none was asked for, and the field is left out instead of being sent
    // empty.
    if (!mimeType.isEmpty())
        entry.fastInsert(UDSEntry::UDS_MIME_TYPE, mimeType);
    return entry;
}

WorkerResult FileWorker::stat(const QUrl &url)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    const StatDetails details = statDetails();
    // A destination is about to be written: its content says nothing about it.
    const bool isSource = metaData(QStringLiteral("statSide")) != QLatin1String("dest");

    struct stat st;
    // lstat() comes first so that a link is recognised as one; stat() would silently describe its
    // target.
    if (::lstat(local.native.constData(), &st) != 0)
        return failFor(errno, ERR_CANNOT_STAT, local.path);
    QByteArray linkTarget;
    // Remembered separately because st may be replaced by the target's data below, after which its
    // mode no longer shows a link.
    const bool isLink = S_ISLNK(st.st_mode);
    if (isLink) {
        linkTarget = readLinkAt(AT_FDCWD, local.native.constData());
        struct stat targetSt;
        // A dangling link stays described as the link itself.
        if ((details & StatResolveSymlink) && ::stat(local.native.constData(), &targetSt) == 0)
            st = targetSt;
    }
    QString mimeType;
    if (details & StatMimeType)
        mimeType = mimeTypeOf(local.path, st, isSource);

    // The last path component is the name, so "/home/a" gives "a". The root has to be treated
    // apart, since the text after its only slash is empty.
    const QByteArray name = local.native == "/" ? local.native : local.native.mid(local.native.lastIndexOf('/') + 1);
    UDSEntry entry = makeEntry(QFile::decodeName(name), st, isLink ? &linkTarget : nullptr, details, mimeType);
    if (!hasFaithfulDisplayName(name))
        addExactUrl(entry, local.native);

    // struct stat has no creation time, hence the extra statx() call. The mask is checked because
    // a file system may not record a birth time even though the call succeeds; the field is then
    // left out. The same happens when a dangling link is to be resolved, as the call then fails.
    if (details & StatTime) {
        struct statx stx;
        if (::statx(AT_FDCWD, local.native.constData(),
                    (isLink && !(details & StatResolveSymlink)) ? AT_SYMLINK_NOFOLLOW : 0, STATX_BTIME, &stx)
                == 0
            && (stx.stx_mask & STATX_BTIME)) {
            entry.fastInsert(UDSEntry::UDS_CREATION_TIME, qint64(stx.stx_btime.tv_sec));
        }
    }
    statEntry(entry);
    return WorkerResult::pass();
}

WorkerResult FileWorker::listDir(const QUrl &url)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);

    // O_DIRECTORY makes the open fail with ENOTDIR on anything but a folder. Links are followed,
    // so a link to a folder lists that folder.
    const int dirFd = ::open(local.native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd == -1) {
        const int err = errno;
        // ENOTDIR also results when a parent in the path is a file. Only if stat() can reach the
        // path is it an existing non-folder: for "/a.txt/b" stat() fails as well, and the general
        // error below is used.
        if (err == ENOTDIR) {
            struct stat st;
            if (::stat(local.native.constData(), &st) == 0)
                return WorkerResult::fail(ERR_IS_FILE, local.path);
        }
        return failFor(err, ERR_CANNOT_ENTER_FOLDER, local.path);
    }
    // On success the stream owns dirFd and closedir() closes it, so dirFd is closed by hand only
    // if this call fails. Until then it remains usable for the fstatat() calls below.
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        const int err = errno;
        ::close(dirFd);
        return failFor(err, ERR_CANNOT_ENTER_FOLDER, local.path);
    }

    const StatDetails details = statDetails();
    const bool wantMimeType = details & StatMimeType;
    QByteArray linkTarget;
    while (true) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart.
        // It has to be cleared in every round because the other calls in the loop can leave it
        // set.
        errno = 0;
        const struct dirent *ent = ::readdir(dir);
        if (!ent)
            break;
        struct stat st;
        // Gone since readdir(): nothing to list.
        if (::fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // As in stat(), this is noted before st may be replaced by the target. The lookups go
        // through dirFd, so they still work if the folder is renamed during the listing.
        const bool isLink = S_ISLNK(st.st_mode);
        if (isLink) {
            linkTarget = readLinkAt(dirFd, ent->d_name);
            struct stat targetSt;
            if ((details & StatResolveSymlink) && ::fstatat(dirFd, ent->d_name, &targetSt, 0) == 0)
                st = targetSt;
        }
        // This borrows the dirent's buffer without copying, and the next readdir() may overwrite
        // it. nameBytes must therefore not be kept beyond this round.
        const QByteArray nameBytes = QByteArray::fromRawData(ent->d_name, qsizetype(std::strlen(ent->d_name)));
        const QString name = QFile::decodeName(nameBytes);
        QString mimeType;
        // Judging by name only avoids opening each file of a large folder.
        if (wantMimeType)
            mimeType = mimeTypeOf(name, st, false);
        UDSEntry entry = makeEntry(name, st, isLink ? &linkTarget : nullptr, details, mimeType);
        if (!hasFaithfulDisplayName(nameBytes))
            addExactUrl(entry, local.child(nameBytes).native);
        listEntry(entry);
        if (wasKilled())
            break;
    }
    // Saved before closedir(), which may change errno. At the regular end of the folder it is
    // still the 0 set before readdir().
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return failFor(readError, ERR_CANNOT_ENTER_FOLDER, local.path);
    return WorkerResult::pass();
}

WorkerResult FileWorker::get(const QUrl &url)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);

    // Non-blocking so that a FIFO without a writer cannot hang the open.
    const int fd = ::open(local.native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1) {
        const int err = errno;
        return WorkerResult::fail(err == ENOENT   ? ERR_DOES_NOT_EXIST
                                  : err == EACCES ? ERR_ACCESS_DENIED
                                                  : ERR_CANNOT_OPEN_FOR_READING,
                                  local.path);
    }
    // Asking the descriptor rather than the path makes the checks below apply to the very file
    // that was opened.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return failFor(err, ERR_CANNOT_OPEN_FOR_READING, local.path);
    }
    // Opening a folder read-only succeeds, so without this test the failure would only show up at
    // the first read.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return WorkerResult::fail(ERR_IS_FOLDER, local.path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // Counts from the start of the file, not from the start of this transfer, so a resumed
    // transfer begins at its offset.
    filesize_t processed = 0;
    const bool regular = S_ISREG(st.st_mode);
    // "range-start" takes precedence over "resume". Text that is empty or not a number converts to
    // 0, which sends the whole file.
    const QString resumeText = metaData(QStringLiteral("range-start")).isEmpty()
                                   ? metaData(QStringLiteral("resume"))
                                   : metaData(QStringLiteral("range-start"));
    const qint64 resumeOffset = resumeText.toLongLong();
    // An offset that cannot be used is ignored and the file is sent from the start, without
    // canResume(). With 1000 bytes, offset 400 sends bytes 400 to 999, offset 1000 sends none, and
    // offset 1001 sends everything.
    if (regular && resumeOffset > 0 && resumeOffset <= st.st_size
        && ::lseek(fd, off_t(resumeOffset), SEEK_SET) == resumeOffset) {
        canResume();
        processed = filesize_t(resumeOffset);
    }

    if (regular) {
        QByteArray head(MimeSniffSize, Qt::Uninitialized);
        // pread() leaves the file position alone, so the sample always comes from the start of the
        // file while the transfer still begins at the resume offset. The buffer is uninitialised
        // and must be cut to the bytes read, or to nothing on an error.
        const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
        head.resize(n > 0 ? n : 0);
        mimeType(st.st_size == 0 ? QStringLiteral("application/x-zerosize")
                                 : m_mimeDatabase.mimeTypeForFileNameAndData(local.path, head).name());
    } else {
        mimeType(mimeTypeOf(local.path, st, false));
    }
    // A kill noticed by now ends the command before any content is sent.
    if (wasKilled()) {
        ::close(fd);
        return WorkerResult::fail(ERR_USER_CANCELED, local.path);
    }
    // For other file types st_size does not tell how much will be read, so no total is announced.
    if (regular)
        totalSize(filesize_t(st.st_size));

    QByteArray buffer;
    while (true) {
        // Needed in every round, because the buffer was cut to the length of the previous read
        // before it was sent.
        buffer.resize(TransferChunkSize);
        const ssize_t n = readSome(fd, buffer.data(), TransferChunkSize);
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return failFor(err, ERR_CANNOT_READ, local.path);
        }
        if (n == 0)
            break;
        buffer.resize(n);
        data(buffer);
        processed += filesize_t(n);
        processedSize(processed);
        if (wasKilled()) {
            ::close(fd);
            return WorkerResult::fail(ERR_USER_CANCELED, local.path);
        }
    }
    ::close(fd);
    // An empty chunk marks the end of the data, so even an empty file sends one.
    data(QByteArray());
    processedSize(processed);
    return WorkerResult::pass();
}

WorkerResult FileWorker::put(const QUrl &url, int permissions, JobFlags flags)
{
    WriteTarget target;
    target.minimumKeepSize = configValue(QStringLiteral("MinimumKeepSize"), WriteTarget::DefaultMinimumKeepSize);
    if (!localPathFromUrl(url, target.dest))
        return malformed(url);
    target.overwrite = flags & Overwrite;
    target.resume = flags & Resume;

    // Filled in only if lstat() succeeds, so each later use has to stay behind a test of
    // destExists. lstat() also makes a dangling link count as an existing destination.
    struct stat destSt;
    target.destExists = ::lstat(target.dest.native.constData(), &destSt) == 0;
    if (target.destExists) {
        // Neither Overwrite nor Resume lets a file take the place of a folder.
        if (S_ISDIR(destSt.st_mode))
            return WorkerResult::fail(ERR_FOLDER_ALREADY_EXISTS, target.dest.path);
        if (!target.overwrite && !target.resume)
            return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, target.dest.path);
    }

    if (configValue(QStringLiteral("MarkPartial"), true)) {
        const qint64 partSize = target.preparePartial();
        if (partSize > 0) {
            // Resume or not, the application learns the offset: appending where it does not
            // know would put its data after bytes it never sent.
            if (!target.overwrite)
                target.resume = canResume(filesize_t(partSize));
        } else {
            // There are no earlier bytes to append to, so a Resume flag from the job is dropped
            // here.
            target.resume = false;
        }
    } else if (target.resume) {
        // Appending is only right at the offset the application knows.
        target.resume = target.destExists && destSt.st_size > 0 && canResume(filesize_t(destSt.st_size));
    }

    // The owner's read and write bits are added for the duration of the transfer, so a requested
    // 0444 is opened as 0644. commit() later receives the permissions as they were asked for.
    const mode_t initialMode = permissions != -1 ? mode_t(permissions) | S_IRUSR | S_IWUSR : 0666;
    QByteArray buffer;
    while (true) {
        // Each chunk has to be requested before it is read. readData() then gives a negative value
        // on failure, 0 at the end of the data, and otherwise the content in buffer.
        dataReq();
        const int n = readData(buffer);
        if (n < 0) {
            // This can happen before the first chunk, with target.fd still -1, so abandon() has to
            // cope with a target that was never opened.
            target.abandon();
            return WorkerResult::fail(ERR_CANNOT_WRITE, target.dest.path);
        }
        if (n == 0)
            break;
        // Opened only when the first data is there, so a job that fails before sending any never
        // gets as far as open().
        if (target.fd == -1) {
            const WorkerResult opened = target.open(initialMode);
            if (!opened.success())
                return opened;
        }
        if (!writeAll(target.fd, buffer.constData(), size_t(buffer.size()))) {
            // Saved before abandon(), whose own system calls may overwrite errno.
            const int err = errno;
            target.abandon();
            return failFor(err, ERR_CANNOT_WRITE, target.dest.path);
        }
    }
    // No data at all still makes the (empty) file.
    if (target.fd == -1) {
        const WorkerResult opened = target.open(initialMode);
        if (!opened.success())
            return opened;
    }
    // Stays uninitialised unless a valid time was given, which is why commit() gets a null pointer
    // in the other case.
    struct timespec mtime;
    const bool hasTime = modificationTimeFrom(metaData(QStringLiteral("modified")), mtime);
    return target.commit(permissions, hasTime ? &mtime : nullptr);
}

WorkerResult FileWorker::copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags)
{
    LocalPath source;
    if (!localPathFromUrl(src, source))
        return malformed(src);
    WriteTarget target;
    target.minimumKeepSize = configValue(QStringLiteral("MinimumKeepSize"), WriteTarget::DefaultMinimumKeepSize);
    if (!localPathFromUrl(dest, target.dest))
        return malformed(dest);
    target.overwrite = flags & Overwrite;

    // This follows links, so copying a link copies the content it leads to. O_NONBLOCK keeps the
    // open from hanging on a FIFO, as in get(), and is removed again once the type has been
    // checked.
    const int srcFd = ::open(source.native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (srcFd == -1) {
        const int err = errno;
        return WorkerResult::fail(err == ENOENT   ? ERR_DOES_NOT_EXIST
                                  : err == EACCES ? ERR_ACCESS_DENIED
                                                  : ERR_CANNOT_OPEN_FOR_READING,
                                  source.path);
    }
    struct stat srcSt;
    if (::fstat(srcFd, &srcSt) != 0) {
        const int err = errno;
        ::close(srcFd);
        return failFor(err, ERR_CANNOT_OPEN_FOR_READING, source.path);
    }
    if (S_ISDIR(srcSt.st_mode)) {
        ::close(srcFd);
        return WorkerResult::fail(ERR_IS_FOLDER, source.path);
    }
    // Copying a pipe or socket would wait for a writer that never comes.
    if (S_ISFIFO(srcSt.st_mode) || S_ISSOCK(srcSt.st_mode)) {
        ::close(srcFd);
        return WorkerResult::fail(ERR_CANNOT_OPEN_FOR_READING, source.path);
    }
    ::fcntl(srcFd, F_SETFL, ::fcntl(srcFd, F_GETFL) & ~O_NONBLOCK);

    struct stat destSt;
    target.destExists = ::lstat(target.dest.native.constData(), &destSt) == 0;
    if (target.destExists) {
        struct stat followed;
        // stat() follows the destination, so comparing device and inode catches the same path, a
        // hard link and a symbolic link to the source. The test comes before the one for
        // Overwrite, so identical files are refused even when overwriting is allowed.
        const bool same = ::stat(target.dest.native.constData(), &followed) == 0 && followed.st_dev == srcSt.st_dev
                          && followed.st_ino == srcSt.st_ino;
        if (same) {
            ::close(srcFd);
            return WorkerResult::fail(ERR_IDENTICAL_FILES, target.dest.path);
        }
        if (S_ISDIR(destSt.st_mode) || !target.overwrite) {
            ::close(srcFd);
            return alreadyExists(destSt, target.dest.path);
        }
    }

    // Stays 0 unless the application agrees to resume; otherwise it is the number of source bytes
    // already in the partial file.
    off_t offset = 0;
    if (configValue(QStringLiteral("MarkPartial"), true)) {
        const qint64 partSize = target.preparePartial();
        // Resuming makes sense only if the partial file is shorter than the source: 300 of 1000
        // bytes can be continued, while 1000 or more leave nothing to add. With Overwrite set the
        // question is not asked and the copy starts at 0.
        if (partSize > 0 && partSize < srcSt.st_size && !target.overwrite) {
            const bool resume = canResume(filesize_t(partSize));
            // Killed while asking: no answer is no leave to empty the partial file.
            if (wasKilled()) {
                ::close(srcFd);
                return WorkerResult::fail(ERR_USER_CANCELED, target.dest.path);
            }
            if (resume) {
                target.resume = true;
                offset = off_t(partSize);
            }
        }
    }

    // Without explicit permissions only the source's rwx bits are taken over, so 04755 becomes
    // 0755 and a setuid bit is not copied along.
    const mode_t mode = permissions != -1 ? mode_t(permissions) : mode_t(srcSt.st_mode & 0777);
    {
        // Owner read and write are added only for the time of writing; commit() gets mode without
        // them.
        const WorkerResult opened = target.open(mode | S_IRUSR | S_IWUSR);
        if (!opened.success()) {
            ::close(srcFd);
            return opened;
        }
    }

    // The full size is announced even when resuming, which matches processed starting at the
    // offset: a copy resumed at 300 of 1000 reports progress from 300 on.
    totalSize(filesize_t(srcSt.st_size));
    // copy_file_range() reads at this offset and advances it, leaving the position of srcFd where
    // it was. On the target side the null pointer makes it use and move the position of target.fd.
    off_t inOffset = offset;
    bool useCopyRange = S_ISREG(srcSt.st_mode);
    QByteArray buffer;
    filesize_t processed = filesize_t(offset);
    while (true) {
        ssize_t n = -1;
        if (useCopyRange) {
            n = ::copy_file_range(srcFd, &inOffset, target.fd, nullptr, CopyRangeChunkSize, 0);
            // Interrupted by a signal before anything was copied, so the same range is simply
            // tried again.
            if (n < 0 && errno == EINTR)
                continue;
            // Not across these file systems, or a pseudo file that reports no size: plain reads.
            if ((n < 0
                 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF))
                || (n == 0 && processed == 0 && srcSt.st_size > 0 && inOffset == 0)) {
                useCopyRange = false;
                // The position of srcFd has not followed inOffset, so it must be set before read()
                // takes over. If the first 32 MiB were already copied, reading goes on at 33554432
                // and not at 0.
                if (::lseek(srcFd, inOffset, SEEK_SET) < 0) {
                    const int err = errno;
                    ::close(srcFd);
                    target.abandon();
                    return failFor(err, ERR_CANNOT_READ, source.path);
                }
                // n holds no usable count here, so this round must not reach the end test and the
                // progress report below.
                continue;
            }
            if (n < 0) {
                const int err = errno;
                ::close(srcFd);
                target.abandon();
                // Which side failed is not known; a full disk is by far the likeliest.
                return failFor(err, ERR_CANNOT_WRITE, target.dest.path);
            }
        } else {
            buffer.resize(TransferChunkSize);
            n = readSome(srcFd, buffer.data(), TransferChunkSize);
            if (n < 0) {
                const int err = errno;
                ::close(srcFd);
                target.abandon();
                return failFor(err, ERR_CANNOT_READ, source.path);
            }
            // The two sides are separate calls here, so unlike above the error can name the side
            // that failed.
            if (n > 0 && !writeAll(target.fd, buffer.constData(), size_t(n))) {
                const int err = errno;
                ::close(srcFd);
                target.abandon();
                return failFor(err, ERR_CANNOT_WRITE, target.dest.path);
            }
        }
        // Both ways of copying signal the end of the source with 0.
        if (n == 0)
            break;
        processed += filesize_t(n);
        processedSize(processed);
        // Checked after each chunk, so at most CopyRangeChunkSize more bytes are copied after a
        // kill.
        if (wasKilled()) {
            ::close(srcFd);
            target.abandon();
            return WorkerResult::fail(ERR_USER_CANCELED, target.dest.path);
        }
    }
    ::close(srcFd);

    // The copy keeps the source's modification time unless the job names one.
    struct timespec mtime = srcSt.st_mtim;
    modificationTimeFrom(metaData(QStringLiteral("modified")), mtime);
    return target.commit(int(mode), &mtime);
}

WorkerResult FileWorker::rename(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    LocalPath from;
    LocalPath to;
    if (!localPathFromUrl(src, from))
        return malformed(src);
    if (!localPathFromUrl(dest, to))
        return malformed(dest);

    // lstat() is used on both sides because rename() acts on a link itself, not on what it points
    // to.
    struct stat srcSt;
    if (::lstat(from.native.constData(), &srcSt) != 0)
        return failFor(errno, ERR_CANNOT_RENAME, from.path);
    struct stat destSt;
    if (::lstat(to.native.constData(), &destSt) == 0) {
        const bool sameFile = destSt.st_dev == srcSt.st_dev && destSt.st_ino == srcSt.st_ino;
        // The same file under another spelling (a case change on some file systems) is a rename.
        if (!sameFile) {
            if (!(flags & Overwrite))
                return alreadyExists(destSt, to.path);
            // Only a folder may replace a folder, and rename() further demands that the old one be
            // empty; otherwise it fails with ENOTEMPTY, which is handled below.
            if (S_ISDIR(destSt.st_mode) && !S_ISDIR(srcSt.st_mode))
                return WorkerResult::fail(ERR_FOLDER_ALREADY_EXISTS, to.path);
        }
    }

    // Without Overwrite, the lstat() check above cannot see a destination created just after it.
    // renameNoReplace() covers that gap, and the failure arrives below as EEXIST.
    const int result = (flags & Overwrite) ? ::rename(from.native.constData(), to.native.constData())
                                           : renameNoReplace(from.native.constData(), to.native.constData());
    if (result != 0) {
        const int err = errno;
        switch (err) {
        case EXDEV:
            // Not on one file system: the caller copies and deletes instead.
            return WorkerResult::fail(ERR_UNSUPPORTED_ACTION,
                                      unsupportedActionErrorString(QStringLiteral("file"), CMD_RENAME));
        case EEXIST:
        case ENOTEMPTY:
            // The kind of error follows the source, because destSt was never filled in if the
            // destination appeared after the lstat() call.
            return WorkerResult::fail(S_ISDIR(srcSt.st_mode) ? ERR_FOLDER_ALREADY_EXISTS : ERR_FILE_ALREADY_EXISTS,
                                      to.path);
        case EISDIR:
            return WorkerResult::fail(ERR_FOLDER_ALREADY_EXISTS, to.path);
        case EACCES:
        case EPERM:
            return WorkerResult::fail(ERR_ACCESS_DENIED, to.path);
        case EINVAL:
            // Into itself.
            return WorkerResult::fail(ERR_CANNOT_MOVE_INTO_ITSELF, to.path);
        default:
            return failFor(err, ERR_CANNOT_RENAME, from.path);
        }
    }
    return WorkerResult::pass();
}

WorkerResult FileWorker::symlink(const QString &target, const QUrl &dest, JobFlags flags)
{
    LocalPath link;
    if (!localPathFromUrl(dest, link))
        return malformed(dest);
    // The system call takes a C string that ends at the first null character, so a target of "a",
    // null, "b" would silently become a link to "a".
    if (target.contains(QChar(0)))
        return WorkerResult::fail(ERR_CANNOT_SYMLINK, link.path);
    // The target is stored as given: it may be relative and need not exist.
    const QByteArray nativeTarget = QFile::encodeName(target);
    if (::symlink(nativeTarget.constData(), link.native.constData()) == 0)
        return WorkerResult::pass();

    int err = errno;
    // The destination is examined only after the first attempt has failed. With Overwrite an
    // existing file or link is removed and the call repeated once, but a folder is never removed.
    if (err == EEXIST) {
        struct stat st;
        if (::lstat(link.native.constData(), &st) != 0)
            return failFor(errno, ERR_CANNOT_SYMLINK, link.path);
        if (!(flags & Overwrite) || S_ISDIR(st.st_mode))
            return alreadyExists(st, link.path);
        if (::unlink(link.native.constData()) != 0)
            return failFor(errno, ERR_CANNOT_DELETE, link.path);
        if (::symlink(nativeTarget.constData(), link.native.constData()) == 0)
            return WorkerResult::pass();
        // The second attempt may fail for another reason than the first, and the mapping below has
        // to judge the latest one.
        err = errno;
    }
    // For symlink(), EPERM means that the file system does not support symbolic links, while
    // missing rights give EACCES.
    if (err == EPERM)
        return WorkerResult::fail(ERR_SYMLINKS_NOT_SUPPORTED, link.path);
    if (err == EACCES)
        return WorkerResult::fail(ERR_ACCESS_DENIED, link.path);
    return failFor(err, ERR_CANNOT_SYMLINK, link.path);
}

WorkerResult FileWorker::mkdir(const QUrl &url, int permissions)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    // mkdir() reduces this by the umask: with a umask of 022 the default 0777 becomes 0755.
    const mode_t mode = permissions != -1 ? mode_t(permissions) : 0777;
    if (::mkdir(local.native.constData(), mode) != 0) {
        // Carries the outcome through the retry below, where a successful second mkdir() resets it
        // to 0. If lstat() fails in between, it keeps EEXIST and ends in the general error.
        int err = errno;
        if (err == EEXIST) {
            struct stat st;
            if (::lstat(local.native.constData(), &st) == 0) {
                // An existing folder is reported even when "overwrite" is set; only something that
                // is not a folder can be replaced.
                if (S_ISDIR(st.st_mode))
                    return WorkerResult::fail(ERR_FOLDER_ALREADY_EXISTS, local.path);
                // The copy job may allow a file of that name to make way for the folder.
                if (metaData(QStringLiteral("overwrite")) != QLatin1String("true"))
                    return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, local.path);
                // unlink() removes a link itself and leaves its target alone.
                if (::unlink(local.native.constData()) != 0)
                    return failFor(errno, ERR_CANNOT_DELETE, local.path);
                if (::mkdir(local.native.constData(), mode) == 0)
                    err = 0;
                else
                    err = errno;
            }
        }
        if (err != 0) {
            // A missing parent is not a missing folder.
            if (err == ENOENT || err == ENOTDIR)
                return WorkerResult::fail(ERR_CANNOT_MKDIR, local.path);
            return failFor(err, ERR_CANNOT_MKDIR, local.path);
        }
    }
    // The umask has had its say at mkdir(); asked-for permissions are set exactly, on the
    // folder made and never through a link put in its place since.
    if (permissions != -1 && changeModeNoFollow(local.native.constData(), mode_t(permissions)) != 0)
        return failFor(errno, ERR_CANNOT_CHMOD, local.path);
    return WorkerResult::pass();
}

WorkerResult FileWorker::del(const QUrl &url, bool isFile)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    // The caller states what it expects to delete, and a mismatch is reported instead of trying
    // the other call: a folder gives ERR_IS_FOLDER here, a file gives ERR_IS_FILE below.
    if (isFile) {
        if (::unlink(local.native.constData()) != 0) {
            const int err = errno;
            if (err == EISDIR)
                return WorkerResult::fail(ERR_IS_FOLDER, local.path);
            return failFor(err, ERR_CANNOT_DELETE, local.path);
        }
        return WorkerResult::pass();
    }
    // The callback lets removeTree() ask during its work whether the job has been killed.
    if (metaData(QStringLiteral("recurse")) == QLatin1String("true"))
        return removeTree(local, [this] { return wasKilled(); });
    // Without "recurse" only an empty folder can be removed.
    if (::rmdir(local.native.constData()) != 0) {
        const int err = errno;
        if (err == ENOTDIR)
            return WorkerResult::fail(ERR_IS_FILE, local.path);
        // POSIX allows either ENOTEMPTY or EEXIST for a folder with content. EBUSY means that it
        // is in use, for example as a mount point.
        if (err == ENOTEMPTY || err == EEXIST || err == EBUSY)
            return WorkerResult::fail(ERR_CANNOT_RMDIR, local.path);
        return failFor(err, ERR_CANNOT_RMDIR, local.path);
    }
    return WorkerResult::pass();
}

WorkerResult FileWorker::chmod(const QUrl &url, int permissions)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    // A link has no mode of its own, and changing its target instead would let a link planted
    // after a listing redirect the change: it fails.
    if (changeModeNoFollow(local.native.constData(), mode_t(permissions)) != 0)
        return failFor(errno, ERR_CANNOT_CHMOD, local.path);
    return WorkerResult::pass();
}

WorkerResult FileWorker::chown(const QUrl &url, const QString &owner, const QString &group)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    // One buffer serves both lookups, because only the numeric id is kept from each result.
    char buffer[4096];
    // An id of -1 tells chown() to leave that side unchanged, which is what an empty owner or
    // group amounts to.
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    // Both names are resolved before anything is changed, so an unknown group does not leave a
    // file with only its owner replaced. The text is looked up purely as a name: "1000" is not
    // read as an id.
    if (!owner.isEmpty()) {
        struct passwd pwd;
        struct passwd *result = nullptr;
        if (::getpwnam_r(owner.toLocal8Bit().constData(), &pwd, buffer, sizeof(buffer), &result) != 0 || !result)
            return WorkerResult::fail(ERR_WORKER_DEFINED, i18n("Could not get user id for given user name %1", owner));
        uid = result->pw_uid;
    }
    if (!group.isEmpty()) {
        struct group grp;
        struct group *result = nullptr;
        if (::getgrnam_r(group.toLocal8Bit().constData(), &grp, buffer, sizeof(buffer), &result) != 0 || !result)
            return WorkerResult::fail(ERR_WORKER_DEFINED,
                                      i18n("Could not get group id for given group name %1", group));
        gid = result->gr_gid;
    }
    if (::chown(local.native.constData(), uid, gid) != 0)
        return failFor(errno, ERR_CANNOT_CHOWN, local.path);
    return WorkerResult::pass();
}

WorkerResult FileWorker::setModificationTime(const QUrl &url, const QDateTime &mtime)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    if (!mtime.isValid())
        return WorkerResult::fail(ERR_WORKER_DEFINED,
                                  i18n("Could not change the modification time of %1.", local.path));
    const qint64 ms = mtime.toMSecsSinceEpoch();
    // UTIME_OMIT leaves the access time as it is, so only the second element takes effect.
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long((ms % 1000) * 1000000)}};
    // The same borrow as in modificationTimeFrom(): -1 ms gives 0 s and -1000000 ns, which becomes
    // -1 s and 999000000 ns.
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000;
    }
    // A link gets the time itself, never its target: the copy job dates the folders it made,
    // and a link put in place of one must not pass the change on.
    if (::utimensat(AT_FDCWD, local.native.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        // These errors go to failFor() with the path; the others get a message saying that the
        // time could not be changed.
        if (err == ENOENT || err == EACCES || err == EPERM || err == EROFS)
            return failFor(err, ERR_WORKER_DEFINED, local.path);
        return WorkerResult::fail(ERR_WORKER_DEFINED,
                                  i18n("Could not change the modification time of %1.", local.path));
    }
    return WorkerResult::pass();
}

WorkerResult FileWorker::fileSystemFreeSpace(const QUrl &url)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    struct statvfs vfs;
    if (::statvfs(local.native.constData(), &vfs) != 0)
        return failFor(errno, ERR_CANNOT_STAT, local.path);
    // Block counts are in units of f_frsize, so 1000 blocks of 4096 bytes make 4096000. Both
    // factors are widened first, so that the product is not cut off where the native types have 32
    // bits.
    setMetaData(QStringLiteral("total"), QString::number(quint64(vfs.f_blocks) * quint64(vfs.f_frsize)));
    // f_bavail leaves out the blocks reserved for privileged users, so this can be less than all
    // the free space.
    setMetaData(QStringLiteral("available"), QString::number(quint64(vfs.f_bavail) * quint64(vfs.f_frsize)));
    return WorkerResult::pass();
}

WorkerResult FileWorker::mimetype(const QUrl &url)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    struct stat st;
    // Links are followed, so the type is that of the target, and a dangling link fails here.
    if (::stat(local.native.constData(), &st) != 0)
        return failFor(errno, ERR_CANNOT_STAT, local.path);
    mimeType(mimeTypeOf(local.path, st, true));
    return WorkerResult::pass();
}

WorkerResult FileWorker::open(const QUrl &url, QIODevice::OpenMode mode)
{
    LocalPath local;
    if (!localPathFromUrl(url, local))
        return malformed(url);
    // Only one file can be open at a time. The previous one is closed even if the new open fails
    // further down.
    closeOpenFile();

    // A read-only open would accept a folder, hence this test. A failing stat() is no error yet,
    // since the open may be about to create the file.
    struct stat st;
    if (::stat(local.native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return WorkerResult::fail(ERR_IS_FOLDER, local.path);
    const int flags = openFlagsFor(mode);
    // The mode 0666 counts only when the file is created, and the umask then reduces it. A
    // write-only open of a FIFO that has no reader fails at once instead of waiting.
    const int fd = ::open(local.native.constData(), flags | O_NONBLOCK, 0666);
    if (fd == -1) {
        const int err = errno;
        if (err == EEXIST)
            return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, local.path);
        return failFor(err, (flags & (O_WRONLY | O_RDWR)) ? ERR_CANNOT_OPEN_FOR_WRITING : ERR_CANNOT_OPEN_FOR_READING,
                       local.path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // st is read again because the open may have created or emptied the file: after O_TRUNC the
    // size reported below is 0, not the earlier one.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return failFor(err, ERR_CANNOT_OPEN_FOR_READING, local.path);
    }
    // Stored only after the last check that can fail, so a failed open() leaves no file open.
    m_openFd = fd;
    m_openPath = local.path;

    // The sample needs a readable descriptor, so a write-only open announces no MIME type. pread()
    // leaves the position where it was for the first read().
    if (mode & QIODevice::ReadOnly) {
        QByteArray head;
        if (S_ISREG(st.st_mode) && st.st_size > 0) {
            head.resize(MimeSniffSize);
            const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
            head.resize(n > 0 ? n : 0);
            mimeType(m_mimeDatabase.mimeTypeForFileNameAndData(local.path, head).name());
        } else {
            mimeType(mimeTypeOf(local.path, st, false));
        }
    }
    totalSize(filesize_t(st.st_size));
    return WorkerResult::pass();
}

// Sends up to size bytes from the current position, in chunks. On a 100-byte file, a request for
// 150 sends the 100 bytes and then an empty chunk, while a request for exactly 100 sends no empty
// chunk. A read error leaves the file open.
WorkerResult FileWorker::read(filesize_t size)
{
    if (m_openFd == -1)
        return WorkerResult::fail(ERR_CANNOT_READ, m_openPath);
    QByteArray buffer;
    filesize_t remaining = size;
    while (remaining > 0) {
        // The minimum is taken in filesize_t, so a very large request is limited before it is
        // narrowed to size_t.
        const size_t chunk = size_t(qMin<filesize_t>(remaining, TransferChunkSize));
        buffer.resize(qsizetype(chunk));
        const ssize_t n = readSome(m_openFd, buffer.data(), chunk);
        if (n < 0)
            return failFor(errno, ERR_CANNOT_READ, m_openPath);
        if (n == 0) {
            // End of file: an empty chunk says so.
            data(QByteArray());
            return WorkerResult::pass();
        }
        buffer.resize(n);
        data(buffer);
        remaining -= filesize_t(n);
        if (wasKilled())
            break;
    }
    return WorkerResult::pass();
}

// Writes at the current position, or at the end of the file if it was opened for appending.
// written() is sent only once all the bytes have been handed over.
WorkerResult FileWorker::write(const QByteArray &bytes)
{
    if (m_openFd == -1)
        return WorkerResult::fail(ERR_CANNOT_WRITE, m_openPath);
    if (!writeAll(m_openFd, bytes.constData(), size_t(bytes.size())))
        return failFor(errno, ERR_CANNOT_WRITE, m_openPath);
    written(filesize_t(bytes.size()));
    return WorkerResult::pass();
}

WorkerResult FileWorker::seek(filesize_t offset)
{
    // off_t is signed, so a larger offset would turn negative in the cast below.
    if (m_openFd == -1 || offset > filesize_t(std::numeric_limits<off_t>::max()))
        return WorkerResult::fail(ERR_WORKER_DEFINED, i18n("Could not seek in file %1.", m_openPath));
    // Moving beyond the end of the file is allowed and does not change its size; a later write
    // there leaves a gap that reads as zeros.
    const off_t result = ::lseek(m_openFd, off_t(offset), SEEK_SET);
    if (result == off_t(-1))
        return WorkerResult::fail(ERR_WORKER_DEFINED, i18n("Could not seek in file %1.", m_openPath));
    position(filesize_t(result));
    return WorkerResult::pass();
}

WorkerResult FileWorker::truncate(filesize_t length)
{
    if (m_openFd == -1 || length > filesize_t(std::numeric_limits<off_t>::max()))
        return WorkerResult::fail(ERR_CANNOT_WRITE, m_openPath);
    // This can also lengthen the file: going from 100 to 300 bytes adds 200 zero bytes. The
    // current position does not move.
    if (::ftruncate(m_openFd, off_t(length)) != 0)
        return failFor(errno, ERR_CANNOT_WRITE, m_openPath);
    truncated(length);
    return WorkerResult::pass();
}

WorkerResult FileWorker::close()
{
    // The members are cleared before ::close() runs, so a failed close cannot leave a stale
    // descriptor number behind for later commands or the destructor. The path is copied for the
    // error message.
    const int fd = m_openFd;
    const QString path = m_openPath;
    m_openFd = -1;
    m_openPath.clear();
    // Some file systems report a failed write only at this point, hence the write error. With no
    // file open the command succeeds.
    if (fd != -1 && ::close(fd) != 0)
        return failFor(errno, ERR_CANNOT_WRITE, path);
    return WorkerResult::pass();
}

} // namespace Tovo
