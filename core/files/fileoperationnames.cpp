/*
 * Answers questions about names, URLs and local paths: whether a name stays inside its folder,
 * whether two URLs reach the same file, which device a path is on; it also pauses and restarts
 * folder watches. Local paths are handled as the raw bytes from nativePathOf(), and the statx
 * lookups take theirs from statablePath(). Failure shows in the returned value, such as an empty
 * path, exists left false or device 0, so callers must test for it.
 */
#include "fileoperationnames_p.h"

#include "mdirwatch.h"
#include "mlocalizedstring.h"

#include <QFile>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace Tovo {

// Either sign is enough: the entry's own link test, or the link type in its file type bits.
bool isLinkEntry(const UDSEntry &entry)
{
    return entry.isLink() || (entry.numberValue(UDSEntry::UDS_FILE_TYPE, 0) & S_IFMT) == S_IFLNK;
}

bool isSafeRelativeName(const QString &name)
{
    if (name.isEmpty()) {
        return false;
    }
    // Segments are compared whole, so "a/..b" passes while "a/../b" does not. Empty segments catch
    // a leading, doubled or trailing slash, and with it every absolute path.
    for (const QStringView segment : QStringView(name).split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

QString unsafeEntryMessage(const QUrl &folder, const QString &name)
{
    return i18n("The worker for %1 named an item \"%2\" that does not lie inside it; nothing was done with it.",
                folder.toDisplayString(QUrl::PreferLocalFile), name);
}

// Both URLs are normalized first, so "/a/b/../c" is judged as "/a/c". A "/../" still left after
// that climbs above the top and is refused.
bool isStrictlyBelow(const QUrl &url, const QUrl &folder)
{
    constexpr QUrl::FormattingOptions normal = QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;
    const QUrl item = url.adjusted(normal);
    const QUrl base = folder.adjusted(normal);
    // Compared on the encoded paths, so a "%2F" inside a name is no separator.
    if (item.scheme() != base.scheme() || item.authority() != base.authority()
        || item.path(QUrl::FullyEncoded).contains(QLatin1String("/../"))) {
        return false;
    }
    QString basePath = base.path(QUrl::FullyEncoded);
    // The closing slash keeps "/ab" from passing as below "/a". The root already ends with one,
    // and the size test below rules out the folder itself.
    if (!basePath.endsWith(QLatin1Char('/'))) {
        basePath += QLatin1Char('/');
    }
    const QString itemPath = item.path(QUrl::FullyEncoded);
    return itemPath.size() > basePath.size() && itemPath.startsWith(basePath);
}

bool isDirectlyLocal(const QUrl &url)
{
    const QString host = url.host();
    return url.isLocalFile() && (host.isEmpty() || host == QLatin1String("localhost"));
}

// Decodes the percent-encoding to bytes rather than to a QString, so "%FF" stays the single byte
// 0xFF. "%00" becomes a NUL byte, which callers must reject before they use the result as a C
// string.
QByteArray nativePathOf(const QUrl &url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QString watchPathOf(const QUrl &url, bool parent)
{
    QByteArray path = nativePathOf(url);
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    if (parent) {
        const qsizetype slash = path.lastIndexOf('/');
        // "/a/b" gives "/a"; "/a", with its only slash at 0, gives "/".
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
    }
    return QFile::decodeName(path);
}

void PausedWatches::pause(const QString &path)
{
    // A path is noted once, so it is stopped once and restarted once. After restartAll() nothing
    // more is paused, since nothing would restart it.
    if (m_restarted || m_paths.contains(path)) {
        return;
    }
    m_paths.append(path);
    // Without a watcher in this thread nothing is watched, so nothing needs pausing.
    if (MDirWatch::exists()) {
        MDirWatch::self()->stopDirScan(path);
    }
}

void PausedWatches::restartAll()
{
    // The flag is set before anything else, so a second call does nothing.
    if (std::exchange(m_restarted, true) || !MDirWatch::exists()) {
        return;
    }
    for (const QString &path : std::as_const(m_paths)) {
        MDirWatch::self()->restartDirScan(path);
    }
}

namespace {
// The local path of a URL without trailing slashes; empty when it names nothing local.
QByteArray statablePath(const QUrl &url)
{
    if (!isDirectlyLocal(url)) {
        return QByteArray();
    }
    QByteArray path = nativePathOf(url);
    // A trailing slash would make statx follow a link even with AT_SYMLINK_NOFOLLOW.
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    // The system call would stop at the NUL and examine another item: "/a" for "/a%00b".
    return path.contains('\0') ? QByteArray() : path;
}

quint64 deviceNumber(const struct statx &stx)
{
    // The major number fills the upper 32 bits, so no two devices share a value: major 8, minor 1
    // gives 34359738369.
    return (quint64(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
}
} // namespace

// Describes a link itself, not its target. On failure the default values are returned with exists
// false.
LocalItemInfo localItemInfo(const QUrl &url)
{
    LocalItemInfo info;
    const QByteArray path = statablePath(url);
    struct statx stx;
    if (path.isEmpty()
        || ::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
        return info;
    }
    info.exists = true;
    info.isDir = S_ISDIR(stx.stx_mode);
    info.size = stx.stx_size;
    info.modificationTime = QDateTime::fromSecsSinceEpoch(qint64(stx.stx_mtime.tv_sec), Qt::UTC);
    // Not every file system records a birth time; the mask tells whether the field was filled in.
    if (stx.stx_mask & STATX_BTIME) {
        info.birthTime = QDateTime::fromSecsSinceEpoch(qint64(stx.stx_btime.tv_sec), Qt::UTC);
    }
    info.device = deviceNumber(stx);
    info.inode = stx.stx_ino;
    return info;
}

// The two arguments are not interchangeable: a link given as other is also followed, one given as
// item is not. With b a link to a, (a, b) is true and (b, a) is false.
bool isSameLocalFile(const QUrl &item, const QUrl &other)
{
    const LocalItemInfo itemInfo = localItemInfo(item);
    if (!itemInfo.exists) {
        return false;
    }
    if (itemInfo.isSameFile(localItemInfo(other))) {
        return true;
    }
    const QByteArray path = statablePath(other);
    struct statx stx;
    return !path.isEmpty() && ::statx(AT_FDCWD, path.constData(), 0, STATX_INO, &stx) == 0
           && deviceNumber(stx) == itemInfo.device && stx.stx_ino == itemInfo.inode;
}

// Climbs to the nearest parent that can be examined, so a path yet to be created gets the device
// it would land on. 0 means not local or nothing found.
quint64 localDeviceOf(const QUrl &url)
{
    QByteArray path = statablePath(url);
    while (!path.isEmpty()) {
        struct statx stx;
        if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_INO, &stx) == 0) {
            return deviceNumber(stx);
        }
        if (path == "/") {
            break;
        }
        const qsizetype slash = path.lastIndexOf('/');
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
    }
    return 0;
}

// Resolves links in the existing part of the path and appends the rest unchanged. If /l links to
// /data and /l/new is missing, "/l/new/f" becomes "/data/new/f". With resolveLast false the last
// name goes into the tail at once, so a link there keeps its own name.
QByteArray canonicalLocalPath(const QUrl &url, bool resolveLast)
{
    QByteArray path = nativePathOf(url);
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    QByteArray tail;
    if (!resolveLast && path != "/") {
        const qsizetype slash = path.lastIndexOf('/');
        tail = path.mid(slash);
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
    }
    // Up to the nearest folder that exists; what lies below it is taken as written.
    for (;;) {
        char resolved[PATH_MAX];
        // A path with a NUL byte never reaches realpath(); the name holding it moves to the tail
        // like a missing one.
        if (!path.contains('\0') && ::realpath(path.constData(), resolved)) {
            QByteArray result(resolved);
            // Joining "/" and "/new" would give "//new".
            if (result == "/" && tail.startsWith('/')) {
                return tail;
            }
            return result + tail;
        }
        // Nothing is left to shorten, so the loop ends with the path as written.
        if (path.isEmpty() || path == "/") {
            return path + tail;
        }
        const qsizetype slash = path.lastIndexOf('/');
        tail.prepend(path.mid(slash));
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
    }
}

} // namespace Tovo
