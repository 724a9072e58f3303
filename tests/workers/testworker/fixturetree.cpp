/*
 * Carries out file commands on a tree of JSON nodes kept in one file. A command method hands its
 * URL and a lambda to run(), which opens a Session: that locks the file, loads the document, logs
 * the command and looks for a scripted failure, and then the lambda reads or changes the tree. The
 * Session's destructor writes the document back and then releases the lock, so the file is the one
 * state that commands share. Nodes are value copies, so a changed node counts once setNode() has
 * put it back.
 */
#include "fixturetree.h"

#include "errorcodes.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <QUrlQuery>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovo {

namespace {
const QString FixtureKey = QStringLiteral("fixture");
const QString Children = QStringLiteral("children");
const QString FixtureSuffix = QStringLiteral(".tovotree.json");
// Caps what get() builds in memory, whatever size a fixture claims.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

// Empty when the URL has no such query item; the Session constructor then rejects it by its
// suffix.
QString fixturePath(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(FixtureKey, QUrl::FullyDecoded);
}

// The tree path of a URL: its segments after "/tree", each percent-decoded on its own, so a
// name may hold an encoded "/".
std::optional<QStringList> segmentsOf(const QUrl &url)
{
    // Splitting comes before decoding: "/tree/a%2Fb/c" gives "a/b" and "c", where the reverse
    // order would give three names. Empty parts are dropped, so "/tree//a/" is the same path as
    // "/tree/a".
    QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The emptiness test must come first, as takeFirst() needs a non-empty list.
    if (parts.isEmpty() || parts.takeFirst() != QLatin1String("tree")) {
        return std::nullopt;
    }
    QStringList segments;
    for (const QString &part : std::as_const(parts)) {
        segments.append(QString::fromUtf8(QByteArray::fromPercentEncoding(part.toLatin1())));
    }
    return segments;
}

// The written form of a path, used in the log, in error texts and to match the "path" of scripted
// errors. The top is ".", so a fixture has to spell it that way.
QString joined(const QStringList &segments)
{
    return segments.isEmpty() ? QStringLiteral(".") : segments.join(QLatin1Char('/'));
}

// A node without a "type" is not a folder, even if it has children.
bool isFolder(const QJsonObject &node)
{
    return node.value(QLatin1String("type")).toString() == QLatin1String("dir");
}

// One command's look at the fixture: locked, read, changed and written back.
class Session
{
public:
    explicit Session(const QUrl &url)
        : m_url(url),
          m_path(fixturePath(url)),
          m_lock(m_path + QLatin1String(".lock"))
    {
        // Only an existing fixture, by its name: a URL (a fuzzed one too) can reach no other file.
        if (!m_path.endsWith(FixtureSuffix) || !QFile::exists(m_path)) {
            // Leaves m_locked false, so isValid() is false, no lock file is made and the
            // destructor writes nothing.
            return;
        }
        // With 0, a lock never expires by its age. put() keeps the lock while it waits for the
        // application's data, which can take longer than QLockFile's default stale time; another
        // worker would then break in and one of the two changes would be lost.
        m_lock.setStaleLockTime(0);
        // Waits without a time limit until the other holder is done.
        m_locked = m_lock.lock();
        QFile file(m_path);
        if (m_locked && file.open(QIODevice::ReadOnly)) {
            // Text that is no JSON object gives an empty document here. That lacks "root", so the
            // session is invalid and the broken file stays as it was.
            m_document = QJsonDocument::fromJson(file.readAll()).object();
        }
    }
    // Writes back after failed commands too, since their log line has to be kept. The lock is a
    // member and so is released after this body, when the new contents are already in place.
    ~Session()
    {
        if (!isValid()) {
            return;
        }
        // QSaveFile writes a temporary file and commit() renames it over the old one, so a test
        // that reads the fixture without the lock sees either the old or the new document in full.
        // Without commit() the changes would be dropped.
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(m_document).toJson());
            file.commit();
        }
    }

    bool isValid() const { return m_locked && m_document.contains(QLatin1String("root")); }

    void log(const QString &line)
    {
        // The array is a copy, so it has to be inserted again after the append.
        QJsonArray log = m_document.value(QLatin1String("log")).toArray();
        log.append(line);
        m_document.insert(QLatin1String("log"), log);
    }

    // The scripted failure of a command on a path: {"path", "command", "code", "text", "crash"}.
    std::optional<WorkerResult> scriptedError(const QString &command, const QStringList &segments) const
    {
        const QString path = joined(segments);
        // The first match in file order wins, so an entry for one command must stand before a "*"
        // entry for the same path to have effect.
        for (const QJsonValue &value : m_document.value(QLatin1String("errors")).toArray()) {
            const QJsonObject error = value.toObject();
            const QString wanted = error.value(QLatin1String("command")).toString();
            if (error.value(QLatin1String("path")).toString() != path
                || (wanted != command && wanted != QLatin1String("*"))) {
                continue;
            }
            if (error.value(QLatin1String("crash")).toBool()) {
                // The code -1 is a mark for run(), which turns it into the death of the worker; it
                // is not sent as an error.
                return WorkerResult::fail(-1, QString());
            }
            // A missing code becomes ERR_UNKNOWN and a missing text becomes the path.
            return WorkerResult::fail(error.value(QLatin1String("code")).toInt(ERR_UNKNOWN),
                                      error.value(QLatin1String("text")).toString(path));
        }
        return std::nullopt;
    }

    // Walks down from the root and returns a copy; no segments give the root itself. Links are not
    // followed, so a path that passes through a link or a file is not found.
    std::optional<QJsonObject> node(const QStringList &segments) const
    {
        QJsonObject current = m_document.value(QLatin1String("root")).toObject();
        for (const QString &segment : segments) {
            const QJsonObject children = current.value(Children).toObject();
            if (!isFolder(current) || !children.contains(segment)) {
                return std::nullopt;
            }
            current = children.value(segment).toObject();
        }
        return current;
    }

    // Puts the node at the path (its parent must exist), or removes it without a node.
    bool setNode(const QStringList &segments, const std::optional<QJsonObject> &node)
    {
        // Works on a copy of the root and stores it on success, so a failed call leaves the
        // document unchanged.
        QJsonObject root = m_document.value(QLatin1String("root")).toObject();
        if (!setBelow(root, segments, node)) {
            return false;
        }
        m_document.insert(QLatin1String("root"), root);
        return true;
    }

    // A tree path as a URL of this fixture.
    QUrl urlOf(const QString &treePath) const
    {
        // Starts from the session's URL to keep its query, and with it the "fixture" item that
        // leads the next command to the same file.
        QUrl url = m_url;
        url.setPath(treePath == QLatin1String(".") ? QStringLiteral("/tree") : QStringLiteral("/tree/") + treePath);
        return url;
    }

    // Turns a node into the entry a worker sends. `name` is the node's key, or "." for the top,
    // and a "name" in the node overrides it.
    UDSEntry entry(const QString &name, const QJsonObject &node) const
    {
        UDSEntry entry;
        entry.fastInsert(UDSEntry::UDS_NAME, node.value(QLatin1String("name")).toString(name));
        const QString type = node.value(QLatin1String("type")).toString();
        // Also the type of a node whose "type" is missing or unknown.
        int fileType = S_IFREG;
        if (type == QLatin1String("dir")) {
            fileType = S_IFDIR;
        } else if (type == QLatin1String("link")) {
            // A link shown as a folder still carries its link target below, as a worker reports a
            // link that it has resolved.
            fileType = node.value(QLatin1String("shownAs")).toString() == QLatin1String("dir") ? S_IFDIR : S_IFLNK;
            if (node.contains(QLatin1String("target"))) {
                entry.fastInsert(UDSEntry::UDS_LINK_DEST, node.value(QLatin1String("target")).toString());
            }
        }
        entry.fastInsert(UDSEntry::UDS_FILE_TYPE, fileType);
        // Sent for folders and links too, as 0 when the node has no size, unlike the optional
        // numbers below.
        entry.fastInsert(UDSEntry::UDS_SIZE, qint64(node.value(QLatin1String("size")).toDouble()));
        // Adds a field just when the node holds a JSON number for it, so that tests can have
        // entries without it; a number written as a string counts as absent.
        const auto number = [&](const char *key, uint field) {
            const QJsonValue value = node.value(QLatin1String(key));
            if (value.isDouble()) {
                entry.fastInsert(field, qint64(value.toDouble()));
            }
        };
        // JSON has no octal numbers, so mode 0644 stands in the file as 420.
        number("access", UDSEntry::UDS_ACCESS);
        number("mtime", UDSEntry::UDS_MODIFICATION_TIME);
        number("ctime", UDSEntry::UDS_CREATION_TIME);
        if (node.contains(QLatin1String("display"))) {
            entry.fastInsert(UDSEntry::UDS_DISPLAY_NAME, node.value(QLatin1String("display")).toString());
        }
        if (node.contains(QLatin1String("url"))) {
            // "tree:PATH" names a path of this tree; anything else is sent as it is.
            const QString url = node.value(QLatin1String("url")).toString();
            // mid(5) cuts off "tree:", so "tree:a/b" becomes this fixture's URL with the path
            // "/tree/a/b".
            entry.fastInsert(UDSEntry::UDS_URL, url.startsWith(QLatin1String("tree:"))
                                                    ? urlOf(url.mid(5)).toString(QUrl::FullyEncoded)
                                                    : url);
        }
        return entry;
    }

    QJsonObject &document() { return m_document; }

private:
    // Recurses down to the parent of the last segment, changes the copy of its children there and
    // stores each copy in the level above on the way back. For a/b/c, the new "c" goes into b, b
    // into a, and a into the root. `parent` is touched only on success.
    static bool setBelow(QJsonObject &parent, QStringList segments, const std::optional<QJsonObject> &node)
    {
        // The root has no parent to hold it, so it can be neither replaced nor removed.
        if (segments.isEmpty()) {
            return false;
        }
        const QString first = segments.takeFirst();
        QJsonObject children = parent.value(Children).toObject();
        if (segments.isEmpty()) {
            if (node) {
                // Replaces a node of the same name whole, with its children; nothing is merged.
                children.insert(first, *node);
            } else {
                // Removing a name that is not there counts as success.
                children.remove(first);
            }
        } else {
            if (!children.contains(first)) {
                return false;
            }
            QJsonObject child = children.value(first).toObject();
            if (!isFolder(child) || !setBelow(child, segments, node)) {
                return false;
            }
            // Without this the change would stay in the local copy `child`.
            children.insert(first, child);
        }
        parent.insert(Children, children);
        return true;
    }

    QUrl m_url;
    // Must stay declared before m_lock: members are initialised in this order, and the lock's file
    // name is built from m_path.
    QString m_path;
    QLockFile m_lock;
    bool m_locked = false;
    QJsonObject m_document;
};

// Without an application object the answer is true, so that a doubtful case never ends in killing
// the process.
bool inWorkerThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() != app->thread();
}

// What a command does once the fixture is open and the path known; the session logs it and
// answers scripted errors first.
template<typename Body>
WorkerResult run(WorkerBase &worker, const QUrl &url, const QString &command, Body body,
                 const QString &detail = QString())
{
    const std::optional<QStringList> segments = segmentsOf(url);
    std::optional<WorkerResult> result;
    {
        // The inner block ends the session before a scripted crash is acted on. SIGKILL runs no
        // destructors, so otherwise the log line would be lost and the lock file would stay
        // behind.
        Session session(url);
        if (!session.isValid() || !segments) {
            return WorkerResult::fail(ERR_MALFORMED_URL, url.toString());
        }
        // Logged before the outcome is known, so commands that fail are in the log as well.
        session.log(command + QLatin1Char(' ') + joined(*segments) + detail);
        result = session.scriptedError(command, *segments);
        if (!result) {
            // Skipped after a scripted error, which therefore leaves the tree as it was.
            result = body(session, *segments);
        }
    }
    if (result->error() == -1) {
        // A scripted death: a process goes at once, a thread drops its connection.
        if (!inWorkerThread()) {
            ::kill(::getpid(), SIGKILL);
        }
        worker.disconnectWorker();
        worker.exit();
        return WorkerResult::pass();
    }
    return *result;
}

// Also the answer when setNode() finds no parent folder; the path named is then the wanted item,
// not the absent parent.
WorkerResult missing(const QStringList &segments)
{
    return WorkerResult::fail(ERR_DOES_NOT_EXIST, joined(segments));
}

// The kind of the existing node picks the code; a link counts as a file.
WorkerResult exists(const QJsonObject &node, const QStringList &segments)
{
    return WorkerResult::fail(isFolder(node) ? ERR_FOLDER_ALREADY_EXISTS : ERR_FILE_ALREADY_EXISTS, joined(segments));
}

// Whether `inner` lies at or below `outer`.
bool isWithin(const QStringList &inner, const QStringList &outer)
{
    // Compares whole segments, so "ab" is not within "a", while "a/b" is. A path is within itself.
    return inner.size() >= outer.size() && inner.mid(0, outer.size()) == outer;
}
} // namespace

// Holds no tree state of its own, so TestWorker can make a new object for each command. The worker
// must outlive it.
FixtureTree::FixtureTree(WorkerBase &worker)
    : m_worker(worker)
{ }

// Does not look at the file. A URL with an unusable fixture is still taken here and fails in run()
// with ERR_MALFORMED_URL, instead of being listed as a tree written in the query.
bool FixtureTree::serves(const QUrl &url)
{
    return segmentsOf(url).has_value() && QUrlQuery(url).hasQueryItem(FixtureKey);
}

WorkerResult FixtureTree::stat(const QUrl &url)
{
    return run(m_worker, url, QStringLiteral("stat"), [this](Session &session, const QStringList &segments) {
        const std::optional<QJsonObject> node = session.node(segments);
        if (!node) {
            return missing(segments);
        }
        m_worker.statEntry(session.entry(segments.isEmpty() ? QStringLiteral(".") : segments.last(), *node));
        return WorkerResult::pass();
    });
}

WorkerResult FixtureTree::listDir(const QUrl &url)
{
    return run(m_worker, url, QStringLiteral("list"), [this](Session &session, const QStringList &segments) {
        std::optional<QJsonObject> node = session.node(segments);
        if (!node) {
            return missing(segments);
        }
        // A naive worker lists what a link points to when asked to.
        const QString target = node->value(QLatin1String("target")).toString();
        if (node->value(QLatin1String("type")).toString() == QLatin1String("link")
            && target.startsWith(QLatin1String("tree:"))) {
            // Follows one step: a target that is itself a link is no folder and fails below, so
            // links in a circle cannot loop. "tree:" alone leads to the top.
            node = session.node(target.mid(5).split(QLatin1Char('/'), Qt::SkipEmptyParts));
        }
        // A link whose target does not exist ends here too, as ERR_IS_FILE.
        if (!node || !isFolder(*node)) {
            return WorkerResult::fail(ERR_IS_FILE, joined(segments));
        }
        for (const char *name : {".", ".."}) {
            UDSEntry entry;
            entry.fastInsert(UDSEntry::UDS_NAME, QString::fromLatin1(name));
            entry.fastInsert(UDSEntry::UDS_FILE_TYPE, S_IFDIR);
            m_worker.listEntry(entry);
        }
        const QJsonObject children = node->value(Children).toObject();
        // QJsonObject iterates in key order, so the listing does not depend on the order in which
        // items were made.
        for (auto it = children.constBegin(); it != children.constEnd(); ++it) {
            m_worker.listEntry(session.entry(it.key(), it.value().toObject()));
        }
        return WorkerResult::pass();
    });
}

WorkerResult FixtureTree::mkdir(const QUrl &url)
{
    return run(m_worker, url, QStringLiteral("mkdir"), [](Session &session, const QStringList &segments) {
        // Any node in the way counts, a file, a link or the top itself.
        if (const std::optional<QJsonObject> node = session.node(segments)) {
            return exists(*node, segments);
        }
        QJsonObject folder{{QStringLiteral("type"), QStringLiteral("dir")}, {Children, QJsonObject()}};
        return session.setNode(segments, folder) ? WorkerResult::pass() : missing(segments);
    });
}

WorkerResult FixtureTree::del(const QUrl &url, bool isFile)
{
    return run(m_worker, url, QStringLiteral("del"), [this, isFile](Session &session, const QStringList &segments) {
        const std::optional<QJsonObject> node = session.node(segments);
        // The top cannot be deleted and is reported as missing.
        if (!node || segments.isEmpty()) {
            return missing(segments);
        }
        // A link passes this test and is removed itself; its target stays.
        if (isFile && isFolder(*node)) {
            return WorkerResult::fail(ERR_IS_FOLDER, joined(segments));
        }
        if (!isFile) {
            if (!isFolder(*node)) {
                return WorkerResult::fail(ERR_IS_FILE, joined(segments));
            }
            // Without "recurse" a folder must be empty, as with rmdir.
            if (!node->value(Children).toObject().isEmpty()
                && m_worker.metaData(QStringLiteral("recurse")) != QLatin1String("true")) {
                return WorkerResult::fail(ERR_CANNOT_RMDIR, joined(segments));
            }
        }
        // The children are nested in the node, so the whole subtree goes with it.
        session.setNode(segments, std::nullopt);
        return WorkerResult::pass();
    });
}

WorkerResult FixtureTree::rename(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    // Worked out before run() because the log line needs it even when the command fails; a
    // destination outside a tree is logged as its full URL.
    const std::optional<QStringList> target = segmentsOf(dest);
    return run(
        m_worker, src, QStringLiteral("rename"),
        [&](Session &session, const QStringList &segments) -> WorkerResult {
            // The session has locked and loaded just the source's file, so a move into another
            // fixture is refused.
            if (!target || fixturePath(dest) != fixturePath(src)) {
                return WorkerResult::fail(ERR_UNSUPPORTED_ACTION, dest.toString());
            }
            const std::optional<QJsonObject> node = session.node(segments);
            if (!node || segments.isEmpty()) {
                return missing(segments);
            }
            if (const std::optional<QJsonObject> existing = session.node(*target)) {
                // Even with Overwrite, an item renamed to its own path is reported as existing;
                // going on would store it and then remove it.
                if (!(flags & Overwrite) || *target == segments) {
                    return exists(*existing, *target);
                }
            }
            // Moving a to a/b would put the copy inside a and then delete a with everything in it.
            if (isWithin(*target, segments)) {
                return WorkerResult::fail(ERR_CANNOT_MOVE_INTO_ITSELF, joined(*target));
            }
            // The target is stored before the source is removed, so a missing target folder leaves
            // the source in place.
            if (!session.setNode(*target, *node)) {
                return missing(*target);
            }
            session.setNode(segments, std::nullopt);
            return WorkerResult::pass();
        },
        QStringLiteral(" -> ") + (target ? joined(*target) : dest.toString()));
}

WorkerResult FixtureTree::copy(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    const std::optional<QStringList> target = segmentsOf(dest);
    return run(
        m_worker, src, QStringLiteral("copy"),
        [&](Session &session, const QStringList &segments) {
            if (!target || fixturePath(dest) != fixturePath(src)) {
                return WorkerResult::fail(ERR_UNSUPPORTED_ACTION, dest.toString());
            }
            // This snapshot is taken before the tree changes, so copying a to a/b is finite: the
            // new b holds a as it was before.
            const std::optional<QJsonObject> node = session.node(segments);
            if (!node) {
                return missing(segments);
            }
            if (const std::optional<QJsonObject> existing = session.node(*target); existing && !(flags & Overwrite)) {
                return exists(*existing, *target);
            }
            return session.setNode(*target, *node) ? WorkerResult::pass() : missing(*target);
        },
        QStringLiteral(" -> ") + (target ? joined(*target) : dest.toString()));
}

WorkerResult FixtureTree::symlink(const QString &target, const QUrl &dest, JobFlags flags)
{
    return run(m_worker, dest, QStringLiteral("symlink"), [&](Session &session, const QStringList &segments) {
        if (const std::optional<QJsonObject> existing = session.node(segments); existing && !(flags & Overwrite)) {
            return exists(*existing, segments);
        }
        // The target is stored as given and not checked; one that starts with "tree:" can be
        // listed through the link.
        const QJsonObject link{{QStringLiteral("type"), QStringLiteral("link")}, {QStringLiteral("target"), target}};
        return session.setNode(segments, link) ? WorkerResult::pass() : missing(segments);
    });
}

WorkerResult FixtureTree::get(const QUrl &url)
{
    return run(m_worker, url, QStringLiteral("get"), [this](Session &session, const QStringList &segments) {
        const std::optional<QJsonObject> node = session.node(segments);
        if (!node) {
            return missing(segments);
        }
        if (isFolder(*node)) {
            return WorkerResult::fail(ERR_IS_FOLDER, joined(segments));
        }
        // A negative size becomes 0 and one above the cap is cut to 67108864 bytes, though stat()
        // still reports the node's own figure.
        const qint64 size = qBound<qint64>(0, qint64(node->value(QLatin1String("size")).toDouble()), MaxFileSize);
        m_worker.totalSize(filesize_t(size));
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) {
            // The tree keeps sizes, not contents, so the bytes follow from their offset: byte 250
            // is 250, byte 251 is 0 again and byte 65536 is 25.
            bytes[i] = char(i % 251);
        }
        // An empty array marks the end of the data, so an empty file must send it just once,
        // below.
        if (size > 0) {
            m_worker.data(bytes);
        }
        m_worker.data(QByteArray());
        return WorkerResult::pass();
    });
}

WorkerResult FixtureTree::put(const QUrl &url, JobFlags flags)
{
    return run(m_worker, url, QStringLiteral("put"), [&](Session &session, const QStringList &segments) {
        if (const std::optional<QJsonObject> existing = session.node(segments); existing && !(flags & Overwrite)) {
            return exists(*existing, segments);
        }
        qint64 total = 0;
        // Asks for one block at a time: a positive count is data, 0 the end and a negative one a
        // failure. The blocks are counted and dropped.
        for (;;) {
            m_worker.dataReq();
            QByteArray buffer;
            const int n = m_worker.readData(buffer);
            if (n < 0) {
                // Nothing has been stored yet, so a broken upload leaves an existing item
                // unchanged.
                return WorkerResult::fail(ERR_CANNOT_WRITE, joined(segments));
            }
            if (n == 0) {
                break;
            }
            total += n;
        }
        // A fresh node, so an overwritten item loses its old times, access and children.
        const QJsonObject file{{QStringLiteral("type"), QStringLiteral("file")},
                               {QStringLiteral("size"), double(total)}};
        // A missing parent folder shows up here, after all the data has been read.
        return session.setNode(segments, file) ? WorkerResult::pass() : missing(segments);
    });
}

WorkerResult FixtureTree::chmod(const QUrl &url, int permissions)
{
    return run(m_worker, url, QStringLiteral("chmod"), [&](Session &session, const QStringList &segments) {
        std::optional<QJsonObject> node = session.node(segments);
        if (!node) {
            return missing(segments);
        }
        // Stored as a plain number, so mode 0755 appears in the file as 493, and entry() sends it
        // as UDS_ACCESS.
        node->insert(QStringLiteral("access"), permissions);
        session.setNode(segments, *node);
        return WorkerResult::pass();
    });
}

WorkerResult FixtureTree::setModificationTime(const QUrl &url, const QDateTime &mtime)
{
    return run(m_worker, url, QStringLiteral("mtime"), [&](Session &session, const QStringList &segments) {
        std::optional<QJsonObject> node = session.node(segments);
        if (!node) {
            return missing(segments);
        }
        // Whole seconds; the milliseconds of `mtime` are dropped.
        node->insert(QStringLiteral("mtime"), double(mtime.toSecsSinceEpoch()));
        session.setNode(segments, *node);
        return WorkerResult::pass();
    });
}

WorkerResult FixtureTree::fileSystemFreeSpace(const QUrl &url)
{
    // The figures belong to the whole fixture, so the path is not looked up and need not exist.
    return run(m_worker, url, QStringLiteral("space"), [this](Session &session, const QStringList &) {
        const QJsonObject space = session.document().value(QLatin1String("space")).toObject();
        if (space.isEmpty()) {
            return WorkerResult::fail(ERR_UNSUPPORTED_ACTION, QStringLiteral("free space"));
        }
        for (const char *key : {"total", "available"}) {
            // A figure missing from "space" is sent as "0". The cast to an integer makes
            // 1000000000000 come out in full digits, where a double would be written as "1e+12".
            m_worker.setMetaData(QString::fromLatin1(key),
                                 QString::number(qint64(space.value(QLatin1String(key)).toDouble())));
        }
        return WorkerResult::pass();
    });
}

} // namespace Tovo
