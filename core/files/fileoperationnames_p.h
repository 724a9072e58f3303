#pragma once
// What the copy and delete jobs share about the entries workers send: which entries are links,
// which names are safe to join below a folder, and the paths directory watching knows.
#include "tovocore_export.h"
#include "udsentry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Tovo {

// A link by any sign a worker gives: a link target, or the link file type (a worker asked for
// few details may leave the target out). Such an entry is never entered or emptied.
TOVOCORE_TESTS_EXPORT bool isLinkEntry(const UDSEntry &entry);

// Whether every "/"-separated segment of a name relative to a listed folder is a real name:
// none empty, "." or "..". A recursive listing names entries by their path below the folder.
TOVOCORE_TESTS_EXPORT bool isSafeRelativeName(const QString &name);

// The message of a job that stops because a worker named an item that would land outside the
// folder it lists (or outside the destination).
TOVOCORE_TESTS_EXPORT QString unsafeEntryMessage(const QUrl &folder, const QString &name);

// Whether `url` lies strictly below `folder`: same scheme, authority and a deeper path.
TOVOCORE_TESTS_EXPORT bool isStrictlyBelow(const QUrl &url, const QUrl &folder);

// A file URL that names a path of this machine (no host, or "localhost"): only such a URL may
// be worked on directly, without the "file" worker.
TOVOCORE_TESTS_EXPORT bool isDirectlyLocal(const QUrl &url);

// The exact bytes of a local URL's path (percent-encoding undone byte by byte).
TOVOCORE_TESTS_EXPORT QByteArray nativePathOf(const QUrl &url);
// The path directory watching knows for a local URL, without a trailing slash; with
// parent = true, that of its parent folder.
TOVOCORE_TESTS_EXPORT QString watchPathOf(const QUrl &url, bool parent);

// The local folders a job has paused the watching of (MDirWatch::stopDirScan), each paused once
// and all restarted once, however the job ends.
class TOVOCORE_TESTS_EXPORT PausedWatches
{
public:
    void pause(const QString &path);
    void restartAll();

private:
    QStringList m_paths;
    bool m_restarted = false;
};

// What the file system says of a local item itself (a link is not followed).
struct LocalItemInfo
{
    bool exists = false;
    bool isDir = false;
    quint64 size = quint64(-1); // all bits set: unknown
    QDateTime modificationTime;
    QDateTime birthTime;
    quint64 device = 0;
    quint64 inode = 0;

    // One file under two names (or one name twice).
    bool isSameFile(const LocalItemInfo &other) const
    {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
};
TOVOCORE_TESTS_EXPORT LocalItemInfo localItemInfo(const QUrl &url);

// Whether two local URLs name one file: the same item, or `other` a link to `item` (a transfer
// onto it would read and replace the same data).
TOVOCORE_TESTS_EXPORT bool isSameLocalFile(const QUrl &item, const QUrl &other);

// The device of the local path, or of its nearest existing parent for a path not made yet; 0
// when the URL is not local.
TOVOCORE_TESTS_EXPORT quint64 localDeviceOf(const QUrl &url);

// The local path with every link above its last segment resolved, and the last segment too
// when resolveLast is set; the part that does not exist yet is kept as given. Comparing two of
// these tells whether one item lies inside another, however links spell them.
TOVOCORE_TESTS_EXPORT QByteArray canonicalLocalPath(const QUrl &url, bool resolveLast);

} // namespace Tovo
