#pragma once
// Reports changes in local folders and files as they happen, through the kernel's inotify.
//
// Each thread has its own watcher (self()), made on first use and deleted when the thread ends;
// it is used from that thread only and its signals are delivered there. Watching is counted per
// path: the first addDir() of a path adds the watch, the last removeDir() takes it away. Paths are absolute local paths, bytes
// on disk as QFile::decodeName() gives them; "/a/b/", "/a//b" and "/a/b" are one path.
//
// What a watched folder reports (mode WatchDirOnly: the folder and its direct entries):
//   created(path)   an entry was made or moved into the folder
//   deleted(path)   an entry was removed or moved away; the folder's own path when the folder
//                   itself was removed or moved
//   dirty(path)     an entry's contents or attributes changed (the folder's own path for its own
//                   attributes), or the folder's file system was unmounted
// A watched file reports the same three signals with its own path. Every reported path gives its
// exact bytes back through QFile::encodeName(); an entry whose name no QString can carry (bytes
// that are not UTF-8) is reported as dirty(folder), so the folder is listed again.
//
// A lost report never leaves a view stale: when the kernel's queue overflows, every watched path
// is reported dirty. Repeats of one report that arrive back to back are sent once.
//
// Two paths of one folder (a link and its target) share the folder's kernel watch: each gets its
// reports under its own path, and the watch stays until both are removed.
//
// A path that cannot be watched (missing, not a folder, no access, the kernel's watch limit, no
// inotify instance left) logs a warning and stays unwatched; nothing else fails.
#include "mcoreaddons_export.h"
#include <QObject>
#include <QString>
#include <memory>

class MDirWatchPrivate;

class MCOREADDONS_EXPORT MDirWatch : public QObject
{
    Q_OBJECT
public:
    enum WatchMode {
        WatchDirOnly = 0, // the folder and its direct entries
        WatchFiles = 0x01, // the same: a folder's direct entries are always reported
    };
    Q_DECLARE_FLAGS(WatchModes, WatchMode)

    ~MDirWatch() override;

    // The calling thread's watcher, made on first use.
    static MDirWatch *self();
    // Whether the calling thread has a watcher (without making one).
    static bool exists();

    void addDir(const QString &path, WatchModes mode = WatchDirOnly);
    void removeDir(const QString &path);
    // A file is watched through its folder, so it may be missing when added: its creation is
    // then reported, and so is a new file moved over it (how programs save a file safely).
    // Files and folders share one count per path.
    void addFile(const QString &path);
    void removeFile(const QString &path);

    // Pauses the reports of a watched path; a flag, not a count. At restart the watcher reports
    // what changed meanwhile: deleted(path) when the path went, else one dirty(path) when anything
    // in it changed. Both return whether the path is watched.
    bool stopDirScan(const QString &path);
    bool restartDirScan(const QString &path);

    // Whether the path has been added (and not yet removed as often).
    bool contains(const QString &path) const;

Q_SIGNALS:
    void created(const QString &path);
    void deleted(const QString &path);
    void dirty(const QString &path);

private:
    MDirWatch();

    const std::unique_ptr<MDirWatchPrivate> d_ptr;
    Q_DECLARE_PRIVATE(MDirWatch)
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MDirWatch::WatchModes)
