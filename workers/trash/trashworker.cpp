/*
 * Serves trash:/ URLs by turning them into names in the TrashStore and sending the results back as
 * entries, data and metadata. locate() decodes a URL into a Location, and the trash-side
 * operations start from it. Before a path inside an item is used, openFolder() walks its parents
 * without following links; listing, stat and reading then work relative to the descriptor, while
 * copying, moving and deleting use the path. rename() sends file to trash through trashFile() and
 * trash to file through moveOut(). Operations that can change what "files" holds end with
 * writeStatus(), so the recorded state follows the disk.
 */
#include "trashworker.h"

#include "copytree.h"
#include "mlocalizedstring.h"
#include "posixfs.h"
#include "tovoerror.h"
#include "udsentry.h"
#include "workercommands.h"

#include <QDataStream>
#include <QFile>
#include <QMimeType>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Tovo {

namespace {
// Characters a path segment may hold as they are; encoding them would make another URL.
const QByteArray PathSafeCharacters = QByteArrayLiteral("!$&'()*+,;=:@");
// The special commands the trash jobs send.
constexpr qint32 EmptyTrashCommand = 1;
constexpr qint32 RestoreCommand = 3;
// The id of the home trash in trash:/ URLs.
const QByteArray HomeTrashPrefix = QByteArrayLiteral("0-");
constexpr size_t ReadChunkSize = 1024 * 1024;
constexpr int MimeSniffSize = 16 * 1024;

// A local path is bytes: a URL names them through its percent-encoded form.
bool localBytes(const QUrl &url, QByteArray &path)
{
    // An empty host and "localhost" both mean this machine; a file URL that names another host is
    // refused.
    if (!url.isValid() || url.scheme() != QLatin1String("file")
        || (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)) {
        return false;
    }
    // Decoding from the encoded form keeps bytes that are not UTF-8: "/tmp/%FF" ends in the single
    // byte 0xFF, which a QString path could not carry.
    path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // The last part is taken as what follows the last slash, so "/tmp/a/" must become "/tmp/a" or
    // the name would be empty. "/" itself stays.
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    // A NUL would end the path early in the system calls, which would then act on a shorter path
    // than the URL names.
    return path.startsWith('/') && !path.contains('\0');
}

// Takes raw segments that already carry the "0-" prefix. A name "50%" becomes "/0-50%25", and an
// empty list gives the root "/".
QUrl trashUrl(const QList<QByteArray> &segments)
{
    QString path;
    for (const QByteArray &segment : segments) {
        path += QLatin1Char('/') + QString::fromLatin1(segment.toPercentEncoding(PathSafeCharacters));
    }
    QUrl url;
    url.setScheme(QStringLiteral("trash"));
    // The path is already percent-encoded. The default mode of setPath() would take each "%"
    // literally and encode it a second time.
    url.setPath(path.isEmpty() ? QStringLiteral("/") : path, QUrl::TolerantMode);
    return url;
}

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}
} // namespace

// What a trash:/ URL names: the trash itself, an item, or something inside an item.
struct TrashWorker::Location
{
    bool isRoot = true;
    QByteArray item;
    QList<QByteArray> inner;

    // Meant for a location that is not the root: there `item` is empty, and the list would hold
    // one empty segment.
    QList<QByteArray> segments() const { return QList<QByteArray>{item} + inner; }
    // The list without its last entry: for item "a" with inner "b", "c" it is "a", "b". For an
    // item alone it is empty, which openFolder() takes as "files" itself.
    QList<QByteArray> parentSegments() const { return segments().mid(0, inner.size()); }
    QByteArray lastName() const { return inner.isEmpty() ? item : inner.constLast(); }
    // A path by name, so its folders are looked up again when it is used. Callers that act on it
    // open parentSegments() first to rule out links on the way.
    QByteArray localPath(const QByteArray &filesPath) const
    {
        QByteArray path = filesPath;
        for (const QByteArray &segment : segments()) {
            path += '/' + segment;
        }
        return path;
    }
    // The reverse of locate(): item "a" with inner "b" gives trash:/0-a/b.
    QUrl url() const
    {
        QList<QByteArray> all{HomeTrashPrefix + item};
        all += inner;
        return isRoot ? trashUrl({}) : trashUrl(all);
    }
};

// The store asks wasKilled() through this callback, so killing the worker also reaches a deletion
// that is under way.
TrashWorker::TrashWorker(const QByteArray &poolSocket, const QByteArray &appSocket)
    : WorkerBase(QByteArrayLiteral("trash"), poolSocket, appSocket),
      m_store([this] { return wasKilled(); })
{ }

TrashWorker::~TrashWorker() = default;

WorkerResult TrashWorker::locate(const QUrl &url, Location &location) const
{
    if (!url.isValid() || url.scheme() != QLatin1String("trash")) {
        return WorkerResult::fail(ERR_MALFORMED_URL, url.toDisplayString());
    }
    // Split while still encoded, so that "%2F" cannot pass for a separator; it is decoded below
    // and the segment is then refused. Empty parts are skipped, so doubled and trailing slashes do
    // not matter.
    const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Starts from the root, so a URL without segments names the trash itself and nothing is left
    // over from an earlier use.
    location = Location();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray segment = QByteArray::fromPercentEncoding(parts.at(i).toLatin1());
        // Anything that could name a place outside "files" names nothing.
        if (segment.isEmpty() || segment == "." || segment == ".." || segment.contains('/') || segment.contains('\0')) {
            return WorkerResult::fail(ERR_DOES_NOT_EXIST, url.toDisplayString());
        }
        if (i == 0) {
            // The first segment needs the prefix and a name after it: "0-a" gives item "a", while
            // "0-" alone and "1-a" name nothing. Deeper segments are taken as they are.
            if (!segment.startsWith(HomeTrashPrefix) || segment.size() == HomeTrashPrefix.size()) {
                return WorkerResult::fail(ERR_DOES_NOT_EXIST, url.toDisplayString());
            }
            location.isRoot = false;
            location.item = segment.mid(HomeTrashPrefix.size());
        } else {
            location.inner.append(segment);
        }
    }
    return WorkerResult::pass();
}

// `name` is what the client sees and may carry the "0-" prefix; `fileName` is the entry's real
// name below `dirFd`, needed to read a link's target.
UDSEntry TrashWorker::itemEntry(const QByteArray &name, const QByteArray &fileName, const struct stat &st,
                                const QByteArray &localPath, int dirFd)
{
    UDSEntry entry(st, shown(name));
    if (S_ISLNK(st.st_mode)) {
        entry.fastInsert(UDSEntry::UDS_LINK_DEST, shown(readLinkAt(dirFd, fileName.constData())));
    }
    entry.fastInsert(UDSEntry::UDS_LOCAL_PATH, shown(localPath));
    return entry;
}

WorkerResult TrashWorker::listDir(const QUrl &url)
{
    Location location;
    const WorkerResult located = locate(url, location);
    if (!located.success()) {
        return located;
    }
    // The root needs an explicit empty list, because segments() would give one empty name.
    const QList<QByteArray> segments = location.isRoot ? QList<QByteArray>() : location.segments();
    const int dirFd = m_store.openFolder(segments);
    if (dirFd == -1) {
        const int err = errno;
        // The folders are made when the first item is trashed, so a missing "files" is no error
        // for the root. For a folder inside the trash, ENOENT is reported.
        if (location.isRoot && err == ENOENT) {
            // No trash yet: an empty one.
            UDSEntry dot;
            dot.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("."));
            dot.fastInsert(UDSEntry::UDS_FILE_TYPE, S_IFDIR);
            dot.fastInsert(UDSEntry::UDS_ACCESS, 0700);
            listEntry(dot);
            return WorkerResult::pass();
        }
        if (err == ENOTDIR) {
            return WorkerResult::fail(ERR_IS_FILE, url.toDisplayString());
        }
        // A link in the way is treated as what it leads to: nothing inside the trash.
        return failFor(err == ELOOP ? ENOENT : err, ERR_CANNOT_ENTER_FOLDER, url.toDisplayString());
    }
    // On success the stream owns dirFd: closedir() closes it, and until then it still serves the
    // fstatat() and readLinkAt() calls. On failure it is still ours to close.
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        const int err = errno;
        ::close(dirFd);
        return failFor(err, ERR_CANNOT_ENTER_FOLDER, url.toDisplayString());
    }
    const QByteArray folderPath = location.isRoot ? m_store.filesPath() : location.localPath(m_store.filesPath());
    while (const struct dirent *ent = ::readdir(dir)) {
        const QByteArray fileName(ent->d_name);
        if (fileName == "..") {
            continue;
        }
        struct stat st;
        // An entry that vanished after readdir() returned it is left out, and the listing goes on.
        if (::fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (fileName == ".") {
            listEntry(UDSEntry(st, QStringLiteral(".")));
            continue;
        }
        // At the root "a.txt" is listed as "0-a.txt", the form that locate() accepts. Below an
        // item the names stay as they are.
        const QByteArray name = location.isRoot ? HomeTrashPrefix + fileName : fileName;
        UDSEntry entry = itemEntry(name, fileName, st, folderPath + '/' + fileName, dirFd);
        if (location.isRoot) {
            const TrashInfo info = m_store.info(fileName);
            // Two files called "notes.txt" have different names in the trash, but both are shown
            // as "notes.txt", taken from the original path. An item without a valid info is still
            // listed, under its name in "files".
            entry.fastInsert(UDSEntry::UDS_DISPLAY_NAME,
                             shown(info.isValid() ? info.path.mid(info.path.lastIndexOf('/') + 1) : fileName));
            if (info.isValid()) {
                // The two extra fields carry the original path and, one number higher, the
                // deletion date. stat() fills the same two and must stay in step.
                entry.fastInsert(UDSEntry::UDS_EXTRA, shown(info.path));
                entry.fastInsert(UDSEntry::UDS_EXTRA + 1, info.deletionDate.toString(Qt::ISODate));
            }
        }
        // The shown name must lead back to the bytes: one that is not UTF-8, or that loses a
        // leading byte order mark in the decode, is named by a URL as well.
        if (!hasFaithfulDisplayName(name)) {
            // At the root `name` already has its prefix, so the list starts empty. Inside an item
            // the prefix has to be put back: a file with the single byte 0xFF in folder "b" of
            // item "a" becomes trash:/0-a/b/%FF.
            QList<QByteArray> all = location.isRoot
                                        ? QList<QByteArray>()
                                        : QList<QByteArray>{HomeTrashPrefix + location.item} + location.inner;
            all.append(name);
            entry.fastInsert(UDSEntry::UDS_URL, trashUrl(all).toString(QUrl::FullyEncoded));
        }
        listEntry(entry);
        if (wasKilled()) {
            break;
        }
    }
    ::closedir(dir);
    return WorkerResult::pass();
}

WorkerResult TrashWorker::stat(const QUrl &url)
{
    Location location;
    const WorkerResult located = locate(url, location);
    if (!located.success()) {
        return located;
    }
    // Answered without touching the disk, so the root exists for clients even before anything has
    // been trashed.
    if (location.isRoot) {
        UDSEntry entry;
        entry.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("/"));
        entry.fastInsert(UDSEntry::UDS_DISPLAY_NAME, i18n("Trash"));
        entry.fastInsert(UDSEntry::UDS_FILE_TYPE, S_IFDIR);
        entry.fastInsert(UDSEntry::UDS_ACCESS, 0700);
        statEntry(entry);
        return WorkerResult::pass();
    }
    const int dirFd = m_store.openFolder(location.parentSegments());
    if (dirFd == -1) {
        // A link or a file where a parent folder should be means that the URL names nothing, so
        // both are reported as ENOENT.
        return failFor(errno == ELOOP || errno == ENOTDIR ? ENOENT : errno, ERR_CANNOT_STAT, url.toDisplayString());
    }
    struct stat st;
    const QByteArray last = location.lastName();
    const int statted = ::fstatat(dirFd, last.constData(), &st, AT_SYMLINK_NOFOLLOW);
    // Kept because close() may change errno before the failure is reported.
    const int err = errno;
    if (statted != 0) {
        ::close(dirFd);
        return failFor(err, ERR_CANNOT_STAT, url.toDisplayString());
    }
    UDSEntry entry = itemEntry(location.inner.isEmpty() ? HomeTrashPrefix + last : last, last, st,
                               location.localPath(m_store.filesPath()), dirFd);
    ::close(dirFd);
    // An info exists for whole items; something inside an item keeps the name and fields that
    // itemEntry() gave it.
    if (location.inner.isEmpty()) {
        const TrashInfo info = m_store.info(location.item);
        if (info.isValid()) {
            entry.fastInsert(UDSEntry::UDS_DISPLAY_NAME, shown(info.path.mid(info.path.lastIndexOf('/') + 1)));
            entry.fastInsert(UDSEntry::UDS_EXTRA, shown(info.path));
            entry.fastInsert(UDSEntry::UDS_EXTRA + 1, info.deletionDate.toString(Qt::ISODate));
        }
    }
    statEntry(entry);
    return WorkerResult::pass();
}

WorkerResult TrashWorker::get(const QUrl &url)
{
    Location location;
    const WorkerResult located = locate(url, location);
    if (!located.success()) {
        return located;
    }
    if (location.isRoot) {
        return WorkerResult::fail(ERR_IS_FOLDER, url.toDisplayString());
    }
    const int dirFd = m_store.openFolder(location.parentSegments());
    if (dirFd == -1) {
        return failFor(errno == ELOOP || errno == ENOTDIR ? ENOENT : errno, ERR_CANNOT_OPEN_FOR_READING,
                       url.toDisplayString());
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; it is cleared again
    // once the file is known to be a regular one. O_NOFOLLOW makes a link fail with ELOOP,
    // reported as EACCES.
    const int fd = ::openat(dirFd, location.lastName().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int err = errno;
    ::close(dirFd);
    if (fd == -1) {
        return failFor(err == ELOOP ? EACCES : err, ERR_CANNOT_OPEN_FOR_READING, url.toDisplayString());
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return WorkerResult::fail(S_ISDIR(st.st_mode) ? ERR_IS_FOLDER : ERR_CANNOT_OPEN_FOR_READING,
                                  url.toDisplayString());
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QByteArray head(MimeSniffSize, Qt::Uninitialized);
    // pread() leaves the file offset at 0, so the loop below still sends the file from its first
    // byte.
    const ssize_t sniffed = ::pread(fd, head.data(), size_t(head.size()), 0);
    // A short file fills just part of the buffer. After a failed read it becomes empty, and the
    // type is then judged without content.
    head.resize(sniffed > 0 ? sniffed : 0);
    mimeType(m_mimeDatabase.mimeTypeForFileNameAndData(shown(location.lastName()), head).name());
    totalSize(filesize_t(st.st_size));
    QByteArray buffer;
    filesize_t processed = 0;
    while (!wasKilled()) {
        // The buffer was cut to the size of the last read, so it has to grow back before it can
        // take a full chunk again.
        buffer.resize(ReadChunkSize);
        const ssize_t n = readSome(fd, buffer.data(), ReadChunkSize);
        if (n < 0) {
            const int readErr = errno;
            ::close(fd);
            return failFor(readErr, ERR_CANNOT_READ, url.toDisplayString());
        }
        if (n == 0) {
            break;
        }
        buffer.resize(n);
        data(buffer);
        processed += filesize_t(n);
        processedSize(processed);
    }
    ::close(fd);
    // An empty block follows the last one to mark the end of the data, also for a file with no
    // content.
    data(QByteArray());
    return WorkerResult::pass();
}

WorkerResult TrashWorker::copy(const QUrl &src, const QUrl &dest, int, JobFlags flags)
{
    Location location;
    const WorkerResult located = locate(src, location);
    if (!located.success()) {
        return located;
    }
    QByteArray destPath;
    if (location.isRoot || !localBytes(dest, destPath)) {
        return WorkerResult::fail(ERR_UNSUPPORTED_ACTION,
                                  unsupportedActionErrorString(QStringLiteral("trash"), CMD_COPY));
    }
    // Checked link by link before the path is used.
    const int checkFd = m_store.openFolder(location.parentSegments());
    if (checkFd == -1) {
        return failFor(ENOENT, ERR_CANNOT_OPEN_FOR_READING, src.toDisplayString());
    }
    ::close(checkFd);
    const QByteArray from = location.localPath(m_store.filesPath());
    // The minimum of 1 keeps the root: "/a" has its last slash at 0 and gives "/" as parent, while
    // "/d/a" gives "/d".
    const QByteArray parent = destPath.left(qMax<qsizetype>(1, destPath.lastIndexOf('/')));
    const QByteArray name = destPath.mid(destPath.lastIndexOf('/') + 1);

    struct stat destSt;
    const bool destExists = ::lstat(destPath.constData(), &destSt) == 0;
    // lstat() makes a link count as an existing file even when it dangles. Overwrite replaces
    // files and links but not a folder.
    if (destExists && (!(flags & Overwrite) || S_ISDIR(destSt.st_mode))) {
        return alreadyExists(destSt, shown(destPath));
    }
    const int dirFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd == -1) {
        return failFor(errno, ERR_CANNOT_OPEN_FOR_WRITING, shown(destPath));
    }
    // Replacing: the copy is made beside the file and only then takes its place.
    const QByteArray copyName = destExists ? name + ".part" : name;
    WorkerResult copied = copyTree(from, dirFd, copyName);
    if (!copied.success()) {
        // If the name was taken, what stands there was not made by this copy and is kept. Other
        // failures leave an incomplete copy, which is removed.
        if (copied.error() != ERR_FILE_ALREADY_EXISTS) {
            m_store.removePath(parent + '/' + copyName);
        }
    } else if (destExists && ::renameat(dirFd, copyName.constData(), dirFd, name.constData()) != 0) {
        copied = failFor(errno, ERR_CANNOT_RENAME_PARTIAL, shown(parent + '/' + copyName));
    }
    ::close(dirFd);
    return copied;
}

WorkerResult TrashWorker::trashFile(const QUrl &src)
{
    QByteArray source;
    if (!localBytes(src, source)) {
        return WorkerResult::fail(ERR_MALFORMED_URL, src.toDisplayString());
    }
    QByteArray name;
    const WorkerResult moved = m_store.moveIn(source, name);
    // When the source could not be deleted, the trash still holds a complete copy. The client is
    // told its URL and the status is updated, though the error is returned.
    if (moved.success() || moved.error() == ERR_CANNOT_DELETE_ORIGINAL) {
        // The key holds the source path, so a client that trashes several files can match each one
        // to its new URL, which it could use to restore the file.
        setMetaData(QStringLiteral("trashURL-") + shown(source), trashUrl({HomeTrashPrefix + name}).toString());
        m_store.writeStatus();
    }
    return moved;
}

WorkerResult TrashWorker::moveOut(const Location &from, const QUrl &dest, JobFlags flags, bool)
{
    QByteArray destPath;
    if (!localBytes(dest, destPath)) {
        return WorkerResult::fail(ERR_MALFORMED_URL, dest.toDisplayString());
    }
    const int checkFd = m_store.openFolder(from.parentSegments());
    if (checkFd == -1) {
        return failFor(ENOENT, ERR_CANNOT_RENAME, from.url().toDisplayString());
    }
    ::close(checkFd);
    const QByteArray source = from.localPath(m_store.filesPath());
    struct stat st;
    if (::lstat(source.constData(), &st) != 0) {
        return failFor(errno, ERR_CANNOT_RENAME, from.url().toDisplayString());
    }
    struct stat destSt;
    const bool destExists = ::lstat(destPath.constData(), &destSt) == 0;
    WorkerResult moved = WorkerResult::pass();
    if (destExists && (flags & Overwrite)) {
        // A folder is neither replaced nor used as a replacement, so Overwrite covers files and
        // links.
        if (S_ISDIR(destSt.st_mode) || S_ISDIR(st.st_mode)) {
            return WorkerResult::fail(ERR_FOLDER_ALREADY_EXISTS, shown(destPath));
        }
        // rename() replaces the target in one step. On failure both files are left as they were.
        if (::rename(source.constData(), destPath.constData()) != 0) {
            // Across file systems the caller copies (which may replace) and deletes.
            if (errno == EXDEV) {
                return WorkerResult::fail(ERR_UNSUPPORTED_ACTION,
                                          unsupportedActionErrorString(QStringLiteral("trash"), CMD_RENAME));
            }
            return failFor(errno, ERR_CANNOT_RENAME, shown(destPath));
        }
    } else if (destExists) {
        return alreadyExists(destSt, shown(destPath));
    } else {
        bool sourceKept = true;
        moved = m_store.moveWithoutReplacing(source, destPath, sourceKept);
        // Returning here keeps the info. That matters when the copy was made but the item could
        // not be deleted, since the item is then still in the trash.
        if (!moved.success()) {
            return moved;
        }
    }
    // The info goes last, and only with the whole item.
    if (from.inner.isEmpty()) {
        ::unlink(m_store.infoPath(from.item).constData());
    }
    // Taking out something from inside an item leaves the item in "files", so the trash does not
    // become empty by that.
    m_store.writeStatus();
    return moved;
}

WorkerResult TrashWorker::rename(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    // The destination's path is not read: the store picks the name, and the client learns it from
    // the metadata set by trashFile().
    if (src.scheme() == QLatin1String("file") && dest.scheme() == QLatin1String("trash")) {
        return trashFile(src);
    }
    if (src.scheme() == QLatin1String("trash") && dest.scheme() == QLatin1String("file")) {
        Location location;
        const WorkerResult located = locate(src, location);
        if (!located.success()) {
            return located;
        }
        // The trash itself cannot be moved out; the root falls through to the unsupported error,
        // as does a move from trash to trash.
        if (!location.isRoot) {
            return moveOut(location, dest, flags, false);
        }
    }
    return WorkerResult::fail(ERR_UNSUPPORTED_ACTION,
                              unsupportedActionErrorString(QStringLiteral("trash"), CMD_RENAME));
}

WorkerResult TrashWorker::del(const QUrl &url, bool)
{
    Location location;
    const WorkerResult located = locate(url, location);
    if (!located.success()) {
        return located;
    }
    if (location.isRoot) {
        return WorkerResult::fail(ERR_UNSUPPORTED_ACTION,
                                  unsupportedActionErrorString(QStringLiteral("trash"), CMD_DEL));
    }
    // The deletion works on a path, so the parents are checked first: a link among them would lead
    // it to files outside the trash.
    const int checkFd = m_store.openFolder(location.parentSegments());
    if (checkFd == -1) {
        return failFor(ENOENT, ERR_CANNOT_DELETE, url.toDisplayString());
    }
    ::close(checkFd);
    struct stat st;
    // removePath() takes a missing file as success, so without this check a URL that names nothing
    // would be reported as deleted.
    if (::lstat(location.localPath(m_store.filesPath()).constData(), &st) != 0) {
        return failFor(errno, ERR_CANNOT_DELETE, url.toDisplayString());
    }
    // A whole item goes together with its info. For something inside an item the info must stay,
    // as the rest of the item still needs it.
    const WorkerResult removed = location.inner.isEmpty() ? m_store.remove(location.item)
                                                          : m_store.removePath(location.localPath(m_store.filesPath()));
    // Written after a failure too, since the status is read from what is really left in "files".
    m_store.writeStatus();
    return removed;
}

WorkerResult TrashWorker::special(const QByteArray &data)
{
    QDataStream stream(data);
    qint32 command = 0;
    // The data starts with a 32-bit command number; for a restore the item's URL follows in the
    // same stream. If the number cannot be read, the call ends in the unsupported error below.
    stream >> command;
    if (stream.status() == QDataStream::Ok && command == EmptyTrashCommand) {
        const WorkerResult emptied = m_store.empty();
        // Emptying may fail or be cancelled halfway, so the status is taken from the disk instead
        // of being assumed empty.
        m_store.writeStatus();
        return emptied;
    }
    if (stream.status() == QDataStream::Ok && command == RestoreCommand) {
        QUrl url;
        stream >> url;
        Location location;
        const WorkerResult located = stream.status() == QDataStream::Ok
                                         ? locate(url, location)
                                         : WorkerResult::fail(ERR_MALFORMED_URL, QString());
        if (!located.success()) {
            return located;
        }
        // An original location is recorded for whole items, so neither the root nor something
        // inside an item has a place to go back to.
        if (location.isRoot || !location.inner.isEmpty()) {
            return WorkerResult::fail(ERR_WORKER_DEFINED, i18n("Only whole items of the trash can be restored, not %1.",
                                                               url.toDisplayString()));
        }
        const WorkerResult restored = m_store.restore(location.item);
        m_store.writeStatus();
        return restored;
    }
    return WorkerResult::fail(ERR_UNSUPPORTED_ACTION,
                              unsupportedActionErrorString(QStringLiteral("trash"), CMD_SPECIAL));
}

WorkerResult TrashWorker::fileSystemFreeSpace(const QUrl &)
{
    struct statvfs vfs;
    QByteArray path = m_store.trashPath();
    // Before the first item there is no trash folder: its file system is that of its parent.
    if (::statvfs(path.constData(), &vfs) != 0) {
        path = path.left(path.lastIndexOf('/'));
        if (::statvfs(path.constData(), &vfs) != 0) {
            return failFor(errno, ERR_CANNOT_STAT, shown(path));
        }
    }
    // Block counts are in units of f_frsize. They are widened before the product, which may not
    // fit in 32 bits: 2,000,000 blocks of 4096 bytes are 8,192,000,000 bytes.
    setMetaData(QStringLiteral("total"), QString::number(quint64(vfs.f_blocks) * quint64(vfs.f_frsize)));
    // f_bavail leaves out the blocks reserved for privileged users, so this is what an ordinary
    // user can still fill.
    setMetaData(QStringLiteral("available"), QString::number(quint64(vfs.f_bavail) * quint64(vfs.f_frsize)));
    return WorkerResult::pass();
}

} // namespace Tovo
