#include "mdirwatch.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadStorage>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(logCategoryDirWatch, "wv.coreaddons.dirwatch", QtWarningMsg)

namespace {

// Everything a folder's direct entries and the folder itself can report; IN_UNMOUNT,
// IN_Q_OVERFLOW and IN_IGNORED come unasked. IN_ONLYDIR: a file given to addDir() is refused
// instead of being watched as a folder.
constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
                               | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Read at most this many buffers per wake-up, so a storm of changes cannot keep the thread from
// its other events; the notifier fires again for the rest.
constexpr int MaxReadsPerWakeUp = 8;
constexpr int ReadBufferSize = 64 * 1024;

enum class Report { Created, Deleted, Dirty };

QString watchKey(const QString &path)
{
    if (path.isEmpty()) {
        return QString();
    }
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// A folder given through a link exists while its target does; a file while its name does.
bool existsOnDisk(const QString &path, bool isFile)
{
    struct stat st;
    const QByteArray bytes = QFile::encodeName(path);
    return (isFile ? ::lstat(bytes.constData(), &st) : ::stat(bytes.constData(), &st)) == 0;
}

} // namespace

class MDirWatchPrivate
{
public:
    // One path added by callers.
    struct WatchedPath
    {
        int wd = -1; // -1: its folder went away (or moved) and is watched no more
        int count = 0;
        QByteArray fileName; // a file: its name in the watched folder; empty for a folder
        bool paused = false;
        bool changedWhilePaused = false;
    };

    struct PendingReport
    {
        Report report;
        QString key; // the added path it belongs to
        QString path;
    };

    explicit MDirWatchPrivate(MDirWatch *q);
    ~MDirWatchPrivate();

    void add(const QString &path, bool isFile);
    void remove(const QString &path);
    bool watch(const QString &key, WatchedPath &entry, bool quiet);
    void unwatch(const QString &key, WatchedPath &entry);
    void forgetWatch(int wd);
    void readEvents();
    void handleEvent(const inotify_event &event, const QByteArray &name);
    void queueReport(Report report, const QString &key, const QString &path);
    void endEvent();
    void emitReport(Report report, const QString &path);

    MDirWatch *const q_ptr;
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QHash<QString, WatchedPath> paths;
    // Each kernel watch and the added paths that share it (a folder and a link to it, a folder
    // and files in it).
    QHash<int, QStringList> pathsByWatch;
    QByteArray buffer;

    // The reports of one wake-up; those of the last event that gave any, so that a report equal
    // to one of them (a repeat, back to back) is dropped.
    std::vector<PendingReport> reports;
    size_t lastEventBegin = 0;
    size_t lastEventEnd = 0;
    size_t eventBegin = 0;
};

MDirWatchPrivate::MDirWatchPrivate(MDirWatch *q)
    : q_ptr(q)
{
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        qCWarning(logCategoryDirWatch) << "Cannot watch folders in this thread: inotify_init1 failed:"
                                       << strerror(error);
        return;
    }
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, q);
    QObject::connect(notifier, &QSocketNotifier::activated, q, [this] { readEvents(); });
}

MDirWatchPrivate::~MDirWatchPrivate()
{
    // Closing the descriptor drops every watch with it.
    if (fd >= 0) {
        delete notifier;
        ::close(fd);
    }
}

bool MDirWatchPrivate::watch(const QString &key, WatchedPath &entry, bool quiet)
{
    if (fd < 0) {
        if (!quiet) {
            qCWarning(logCategoryDirWatch) << "Not watching" << key << ": no inotify instance";
        }
        return false;
    }
    // A file is watched through its folder: that sees it made, replaced and removed, which a
    // watch on the file itself would lose with the file.
    const QString folder = entry.fileName.isEmpty() ? key : key.left(qMax(1, key.lastIndexOf(QLatin1Char('/'))));
    const int wd = inotify_add_watch(fd, QFile::encodeName(folder).constData(), WatchMask);
    if (wd < 0) {
        const int error = errno;
        if (!quiet) {
            qCWarning(logCategoryDirWatch).nospace()
                << "Not watching " << key << ": " << strerror(error)
                << (error == ENOSPC ? " (the limit in /proc/sys/fs/inotify/max_user_watches is reached)" : "");
        }
        return false;
    }
    // The kernel gives one descriptor per folder, whatever path reached it.
    QStringList &sharing = pathsByWatch[wd];
    if (!sharing.contains(key)) {
        sharing.append(key);
    }
    entry.wd = wd;
    return true;
}

void MDirWatchPrivate::unwatch(const QString &key, WatchedPath &entry)
{
    if (entry.wd < 0) {
        return;
    }
    const auto it = pathsByWatch.find(entry.wd);
    if (it != pathsByWatch.end()) {
        it->removeOne(key);
        if (it->isEmpty()) {
            inotify_rm_watch(fd, entry.wd);
            pathsByWatch.erase(it);
        }
    }
    entry.wd = -1;
}

void MDirWatchPrivate::forgetWatch(int wd)
{
    const auto it = pathsByWatch.find(wd);
    if (it == pathsByWatch.end()) {
        return;
    }
    for (const QString &key : std::as_const(*it)) {
        const auto entry = paths.find(key);
        if (entry != paths.end()) {
            entry->wd = -1;
        }
    }
    pathsByWatch.erase(it);
}

void MDirWatchPrivate::add(const QString &path, bool isFile)
{
    const QString key = watchKey(path);
    if (key.isEmpty() || (isFile && key == QLatin1String("/"))) {
        qCWarning(logCategoryDirWatch) << "Not watching" << path << ": not a path to watch";
        return;
    }
    const auto it = paths.find(key);
    if (it != paths.end()) {
        ++it->count;
        if (it->wd < 0) {
            watch(key, *it, false); // it went away earlier; it may be back
        }
        return;
    }
    WatchedPath entry;
    entry.count = 1;
    if (isFile) {
        entry.fileName = QFile::encodeName(key.mid(key.lastIndexOf(QLatin1Char('/')) + 1));
    }
    if (watch(key, entry, false)) {
        paths.insert(key, entry);
    }
}

void MDirWatchPrivate::remove(const QString &path)
{
    const QString key = watchKey(path);
    const auto it = paths.find(key);
    if (it == paths.end()) {
        qCDebug(logCategoryDirWatch) << "Not watched:" << path;
        return;
    }
    if (--it->count > 0) {
        return;
    }
    unwatch(key, *it);
    paths.erase(it);
}

void MDirWatchPrivate::readEvents()
{
    buffer.resize(ReadBufferSize);
    reports.clear();
    lastEventBegin = lastEventEnd = 0;
    for (int round = 0; round < MaxReadsPerWakeUp; ++round) {
        const ssize_t length = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break; // EAGAIN: everything read
        }
        const char *data = buffer.constData();
        size_t offset = 0;
        while (offset + sizeof(inotify_event) <= size_t(length)) {
            inotify_event event;
            std::memcpy(&event, data + offset, sizeof(event));
            const size_t next = offset + sizeof(inotify_event) + event.len;
            if (next > size_t(length)) {
                break;
            }
            // The name is padded with NULs to the record's length.
            const char *name = data + offset + sizeof(inotify_event);
            handleEvent(event, QByteArray(name, qstrnlen(name, event.len)));
            offset = next;
        }
    }

    // Slots may remove or pause paths, or delete the watcher: look each report's path up again.
    const std::vector<PendingReport> pending = std::move(reports);
    reports.clear();
    QPointer<MDirWatch> guard(q_ptr);
    for (const PendingReport &report : pending) {
        if (!guard) {
            return;
        }
        const auto it = paths.find(report.key);
        if (it == paths.end()) {
            continue;
        }
        if (it->paused) {
            it->changedWhilePaused = true;
            continue;
        }
        emitReport(report.report, report.path);
    }
}

void MDirWatchPrivate::queueReport(Report report, const QString &key, const QString &path)
{
    const auto same = [&](const PendingReport &other) { return other.report == report && other.path == path; };
    const auto begin = reports.cbegin();
    if (std::any_of(begin + qsizetype(lastEventBegin), begin + qsizetype(lastEventEnd), same)
        || std::any_of(begin + qsizetype(eventBegin), reports.cend(), same)) {
        return;
    }
    reports.push_back({report, key, path});
}

void MDirWatchPrivate::endEvent()
{
    if (reports.size() > eventBegin) {
        lastEventBegin = eventBegin;
        lastEventEnd = reports.size();
    }
}

void MDirWatchPrivate::handleEvent(const inotify_event &event, const QByteArray &name)
{
    eventBegin = reports.size();
    if (event.mask & IN_Q_OVERFLOW) {
        // Reports were lost: every watched path is listed again.
        qCDebug(logCategoryDirWatch) << "inotify queue overflow";
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            if (it->wd >= 0) {
                queueReport(Report::Dirty, it.key(), it.key());
            }
        }
        endEvent();
        return;
    }
    if (event.mask & IN_IGNORED) {
        forgetWatch(event.wd); // the folder went or was unmounted; that was reported before
        return;
    }
    const auto watchIt = pathsByWatch.constFind(event.wd);
    if (watchIt == pathsByWatch.cend()) {
        return; // a watch removed with reports still queued
    }

    Report report;
    bool ofFolder = false; // the event is about the watched folder itself
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        report = Report::Deleted;
        ofFolder = true;
    } else if (event.mask & IN_UNMOUNT) {
        report = Report::Dirty;
        ofFolder = true;
    } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        report = Report::Created;
    } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        report = Report::Deleted;
    } else if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
        report = Report::Dirty;
        ofFolder = name.isEmpty();
    } else {
        return;
    }

    if (ofFolder || !name.isEmpty()) {
        QString decoded;
        bool nameFits = true;
        if (!ofFolder) {
            decoded = QFile::decodeName(name);
            nameFits = QFile::encodeName(decoded) == name;
        }
        for (const QString &key : *watchIt) {
            const auto entry = paths.constFind(key);
            if (entry == paths.cend()) {
                continue;
            }
            if (!entry->fileName.isEmpty()) {
                if (ofFolder || name == entry->fileName) {
                    queueReport(report, key, key);
                }
            } else if (ofFolder) {
                queueReport(report, key, key);
            } else if (nameFits) {
                const QString path =
                    key.endsWith(QLatin1Char('/')) ? QString(key + decoded) : QString(key + QLatin1Char('/') + decoded);
                queueReport(report, key, path);
            } else {
                // No QString carries this name: the folder is listed again instead.
                queueReport(Report::Dirty, key, key);
            }
        }
        endEvent();
    }

    if (event.mask & IN_MOVE_SELF) {
        // The kernel's watch follows the folder to its new place, where its reports would carry
        // the old path.
        inotify_rm_watch(fd, event.wd);
        forgetWatch(event.wd);
    }
}

void MDirWatchPrivate::emitReport(Report report, const QString &path)
{
    MDirWatch *q = q_ptr;
    switch (report) {
    case Report::Created:
        Q_EMIT q->created(path);
        break;
    case Report::Deleted:
        Q_EMIT q->deleted(path);
        break;
    case Report::Dirty:
        Q_EMIT q->dirty(path);
        break;
    }
}

// Deleted with its thread: at thread exit for a QThread, with the application for the main thread.
Q_GLOBAL_STATIC(QThreadStorage<MDirWatch *>, threadWatchers)

MDirWatch::MDirWatch()
    : d_ptr(new MDirWatchPrivate(this))
{ }

MDirWatch::~MDirWatch() = default;

MDirWatch *MDirWatch::self()
{
    QThreadStorage<MDirWatch *> *watchers = threadWatchers();
    if (!watchers) {
        return nullptr; // the process is ending
    }
    if (!watchers->hasLocalData() || !watchers->localData()) {
        watchers->setLocalData(new MDirWatch);
    }
    return watchers->localData();
}

bool MDirWatch::exists()
{
    QThreadStorage<MDirWatch *> *watchers = threadWatchers();
    return watchers && watchers->hasLocalData() && watchers->localData();
}

void MDirWatch::addDir(const QString &path, WatchModes mode)
{
    Q_UNUSED(mode) // a folder's direct entries are always reported
    d_func()->add(path, false);
}

void MDirWatch::removeDir(const QString &path)
{
    d_func()->remove(path);
}

void MDirWatch::addFile(const QString &path)
{
    d_func()->add(path, true);
}

void MDirWatch::removeFile(const QString &path)
{
    d_func()->remove(path);
}

bool MDirWatch::stopDirScan(const QString &path)
{
    Q_D(MDirWatch);
    const auto it = d->paths.find(watchKey(path));
    if (it == d->paths.end()) {
        return false;
    }
    if (!it->paused) {
        it->paused = true;
        it->changedWhilePaused = false;
    }
    return true;
}

bool MDirWatch::restartDirScan(const QString &path)
{
    Q_D(MDirWatch);
    const QString key = watchKey(path);
    const auto it = d->paths.find(key);
    if (it == d->paths.end()) {
        return false;
    }
    if (!it->paused) {
        return true;
    }
    it->paused = false;
    const bool changed = it->changedWhilePaused;
    it->changedWhilePaused = false;
    // A folder that went (while paused or before) and is back is watched again and listed anew.
    const bool back = it->wd < 0 && d->watch(key, *it, true);
    if (back || changed) {
        if (existsOnDisk(key, !it->fileName.isEmpty())) {
            Q_EMIT dirty(key);
        } else {
            Q_EMIT deleted(key);
        }
    }
    return true;
}

bool MDirWatch::contains(const QString &path) const
{
    return d_func()->paths.contains(watchKey(path));
}
