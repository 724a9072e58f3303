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

    // Change notifications, reachable by name through the meta-object. Their handling, and that
    // of the watcher's reports and of update listings, builds on the state below; for now they
    // are accepted and not acted on.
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

    Tovo::ListJob *runningJobFor(const QUrl &url, Tovo::ListJob *except = nullptr) const;
    static QUrl effectiveJobUrl(Tovo::ListJob *job);
    void killListingJob(const QUrl &url, bool silent);
    void dropJob(Tovo::ListJob *job);
    // The names a folder's ".hidden" file lists; empty when it has none that may be read.
    QSet<QString> hiddenNamesFor(const QString &dirPath);
    CachedDir *newCachedDir(const QUrl &url, const QString &resolvedPath);
    void dirDeleted(CachedDir *dir);
    // Runs a lister's pending delivery of url now, without completion signals.
    static void deliverNow(MCoreDirLister *lister, const QUrl &url);

    // Every running list job the cache started, first listings and updates alike; an update
    // collects its entries here, a first listing keeps an empty list.
    QMap<Tovo::ListJob *, Tovo::UDSEntryList> listJobs;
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
    // Changed items on other URLs, waiting for the update listing of their folder.
    std::set<MFileItem> remoteChanges;
};

// The calling thread's cache, made on first use.
TOVOCORE_TESTS_EXPORT MCoreDirListerCache *threadListerCache();
// Whether the calling thread has a cache (without making one).
TOVOCORE_TESTS_EXPORT bool hasThreadListerCache();
