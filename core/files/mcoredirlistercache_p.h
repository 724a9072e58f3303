#pragma once
// The per-thread owner of every listed folder. All listers of a thread go through it: it runs
// at most one list job per folder, hands the items to every lister that wants them, keeps up to
// ten folders no lister shows in a least-recently-used cache, and keeps local folders watched.
//
// Thread: one cache per thread, made on first use by threadListerCache() and deleted when the
// thread ends; it, its listers, their jobs and the folders are used from that thread only, so
// nothing here takes a lock.
//
// Re-entrancy: listers' slots may open, stop or release folders and delete listers while the
// cache emits. So listers move to holding before any signal, loops run over guarded copies of
// the lister lists, and a folder's state is never read after a signal without being looked up
// again.
#include "cacheddir_p.h"
#include "mcoredirlister_p.h"
#include "mmountpoint.h"
#include "udsentry.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <set>

namespace Tovo {
class Job;
class ListJob;
} // namespace Tovo

// Which listers are listing and which are holding one folder. A lister is in at most one list.
struct DirectoryData
{
    QList<MCoreDirLister *> listersCurrentlyListing;
    QList<MCoreDirLister *> listersCurrentlyHolding;

    // Listers that are not waiting for a delivery of url move from listing to holding.
    void moveFinishedToHolding(const QUrl &url);
};

// The non-empty lines of a folder's ".hidden" file, as read at modification time mtime.
struct HiddenNames
{
    QDateTime mtime;
    QSet<QString> names;
};

class TOVOCORE_TESTS_EXPORT MCoreDirListerCache : public QObject
{
    Q_OBJECT
public:
    using CachedItemsJob = MCoreDirListerPrivate::CachedItemsJob;

    MCoreDirListerCache();
    ~MCoreDirListerCache() override;

    // The back ends of MCoreDirLister's operations.
    bool listDir(MCoreDirLister *lister, const QUrl &url, bool keep, bool reload);
    void stop(MCoreDirLister *lister, bool silent);
    void stopListingDir(MCoreDirLister *lister, const QUrl &url, bool silent);
    void forgetDirs(MCoreDirLister *lister);
    void forgetDirs(MCoreDirLister *lister, const QUrl &url, bool notify, const MMountPoint::List &possibleMountPoints);
    void setAutoUpdate(MCoreDirLister *lister, bool enable);
    // Lists the folder again if a lister holds it, else its parent if a lister holds that, else
    // only makes a cached copy stale. A folder being listed gets one more update at the end.
    void updateDirectory(const QUrl &url);

    // lister may be null: any listed folder then counts.
    MFileItem findByUrl(const MCoreDirLister *lister, const QUrl &url);
    MFileItem findByName(const MCoreDirLister *lister, const QString &name);
    // The folder in use, else the cached one (which becomes the most recently used), else null.
    CachedDir *dirItemFor(const QUrl &url);

    void deliverCachedItems(CachedItemsJob *job, MCoreDirLister *lister, const QUrl &url, bool reload,
                            bool givesCompletion);
    void releaseCachedItemsJob(CachedItemsJob *job, MCoreDirLister *lister, const QUrl &url);

    // Whether a folder's local path is, or may be, mounted by hand: such a folder keeps no watch
    // while cached. An empty mount list answers at once.
    static bool needsManualMount(const QString &path, const MMountPoint::List &possibleMountPoints);

    // For tests: the running list jobs, the folders cached without listers, the recorded
    // aliases of a canonical folder URL.
    int runningListJobCount() const { return int(listJobs.size()); }
    QList<QUrl> idleDirUrls() const { return idleDirCache.keys(); }
    QList<QUrl> aliasesRecordedFor(const QUrl &canonicalUrl) const { return symlinkAliases.value(canonicalUrl); }

    // For tests: the files and folders waiting for the change timer.
    int pendingFileCount() const { return int(pendingFiles.size()); }
    int pendingDirCount() const { return int(pendingDirs.size()); }

    // Change notifications, reachable by name through the meta-object. URL texts are parsed
    // tolerantly; texts that name no absolute URL are dropped with a debug line.
public Q_SLOTS:
    void slotFilesAdded(const QString &urlDirectory);
    void slotFilesRemoved(const QStringList &fileList);
    void slotFilesChanged(const QStringList &fileList);
    void slotFileRenamed(const QString &srcUrl, const QString &dstUrl, const QString &dstPath);

private Q_SLOTS:
    void slotFileDirty(const QString &path);
    void slotFileCreated(const QString &path);
    void slotFileDeleted(const QString &path);
    void slotEntries(Tovo::Job *job, const Tovo::UDSEntryList &entries);
    void slotResult(MJob *job);
    void slotRedirection(Tovo::Job *job, const QUrl &url);
    void slotUpdateEntries(Tovo::Job *job, const Tovo::UDSEntryList &entries);
    void slotUpdateResult(MJob *job);
    void processPendingUpdates();

private:
    using GuardedListers = QList<QPointer<MCoreDirLister>>;
    static GuardedListers guarded(const QList<MCoreDirLister *> &listers);

    // Listers in the order they were first added, each once.
    class ListerSet
    {
    public:
        void add(MCoreDirLister *lister);
        void add(const ListerSet &other);
        const GuardedListers &listers() const { return m_listers; }
        // Flushes each lister's pending item signals.
        void flush() const;

    private:
        GuardedListers m_listers;
        QSet<const MCoreDirLister *> m_seen;
    };

    // What a running list job has gathered: an update's entries, the names removed from the
    // folder while it ran, which its listing must not bring back, and the names of files
    // reported changed while it ran, which are read again after its end.
    struct RunningListing
    {
        Tovo::UDSEntryList entries;
        QSet<QString> removedNames;
        QSet<QString> changedNames;
    };

    // The canonical path of a local folder URL, recording the URL as an alias of that path when
    // a link leads to it; empty for other URLs and missing folders.
    QString resolveAndRecordAlias(const QUrl &url);

    // Updates and the change queue.
    bool markDirStale(const QUrl &url);
    // A report for the folder while its job runs: the job's end lists it once more. Returns
    // whether a job runs.
    bool markRunningJobOutdated(const QUrl &url);
    // A changed file of a folder whose job runs: what the job read of it may be older.
    void noteChangedDuringListing(const QUrl &fileUrl);
    void queueFileUpdate(const QUrl &url);
    void queueDirUpdate(const QUrl &url);
    QList<QUrl> aliasesOf(const QUrl &url) const;
    void updateDirAndAliases(const QUrl &url);
    ListerSet queueRefresh(const MFileItem &oldItem, const MFileItem &newItem);
    void repositionItem(const MFileItem &item, const QUrl &oldUrl);
    void dropItem(const QUrl &url);
    void announceDeleted(const GuardedListers &listers, const MFileItemList &deleted);
    // The listers that get what happens to a folder: its holders, then those listing it.
    GuardedListers listersOf(const QUrl &dirUrl) const;

    // Redirections, renames and removals.
    void renameDirTree(const QUrl &oldUrl, const QUrl &newUrl);
    void redirectListers(const QUrl &oldUrl, const QUrl &newUrl);
    void evictFromCache(const QUrl &url);
    void removeDirTree(const QUrl &url);
    void removeUrls(const QList<QUrl> &urls);
    // Turns a running first listing into an update: its entries are compared at its end.
    void makeUpdateJob(Tovo::ListJob *job);

    Tovo::ListJob *runningJobFor(const QUrl &url, Tovo::ListJob *except = nullptr) const;
    static QUrl effectiveJobUrl(Tovo::ListJob *job);
    void killListingJob(const QUrl &url, bool silent);
    void dropJob(Tovo::ListJob *job);
    // The names a folder's ".hidden" file lists; empty when it has none that may be read.
    QSet<QString> hiddenNamesFor(const QString &dirPath);
    // Hides the item when its folder's ".hidden" names it; the names are read on the first call.
    void markHidden(MFileItem &item, bool &namesRead, QSet<QString> &names);
    CachedDir *newCachedDir(const QUrl &url, const QString &resolvedPath);
    void dirDeleted(CachedDir *dir);
    // Runs a lister's pending delivery of url now, without completion signals.
    static void deliverNow(MCoreDirLister *lister, const QUrl &url);

    // Every running list job the cache started, first listings and updates alike; an update
    // collects its entries here, a first listing keeps an empty list.
    QMap<Tovo::ListJob *, RunningListing> listJobs;
    // Folders that a lister lists or holds; owns them.
    QHash<QUrl, CachedDir *> itemsInUse;
    // Complete folders no lister uses, at most ten; owns them.
    QCache<QUrl, CachedDir> idleDirCache;
    // Parsed ".hidden" files by the file's full path, at most ten.
    QCache<QString, HiddenNames> hiddenFileCache;
    QHash<QUrl, DirectoryData> directoryData;
    // A canonical local folder URL to the URLs, through links, under which listers opened it;
    // each alias once, until its folder leaves the cache.
    QHash<QUrl, QList<QUrl>> symlinkAliases;
    // Local files waiting to be refreshed and folders waiting to be listed again.
    std::set<QString> pendingFiles;
    std::set<QString> pendingDirs;
    QTimer updateTimer;
    // Changed items on other URLs by URL, waiting for the update listing of their folder.
    QHash<QUrl, MFileItem> remoteChanges;
};

// The calling thread's cache, made on first use.
TOVOCORE_TESTS_EXPORT MCoreDirListerCache *threadListerCache();
// Whether the calling thread has a cache (without making one).
TOVOCORE_TESTS_EXPORT bool hasThreadListerCache();
