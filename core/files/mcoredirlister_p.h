#pragma once
// The lister's private part: its filters, the item signals it has yet to emit, the progress of
// the jobs it follows, and the job that delivers a folder from memory. The thread's cache
// (mcoredirlistercache_p.h) drives it.
#include "mcoredirlister.h"
#include "mjob.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

class MCoreDirListerCache;

struct TOVOCORE_TESTS_EXPORT ListerFilters
{
    bool showHiddenFiles = false;
    bool dirOnlyMode = false;
    QList<QRegularExpression> namePatterns;
    QStringList mimeFilter;
    QStringList mimeExcludeFilter;

    bool passesNameFilter(const MFileItem &item) const;
    bool isVisible(const MFileItem &item) const;
    // Looks at the item's MIME type only when a MIME list is set.
    bool passesMimeFilter(const MFileItem &item) const;
    bool isShown(const MFileItem &item) const { return isVisible(item) && passesMimeFilter(item); }
    // No filter but the hidden-files switch: what is shown follows from each item's hidden
    // flag and text alone, which the folder cache records beside its items.
    bool isPlain() const
    {
        return !dirOnlyMode && namePatterns.isEmpty() && mimeFilter.isEmpty() && mimeExcludeFilter.isEmpty();
    }
};

struct JobProgress
{
    quint32 percent = 0;
    quint32 speed = 0;
    quint64 processedSize = 0;
    quint64 totalSize = 0;
};

class TOVOCORE_TESTS_EXPORT MCoreDirListerPrivate
{
public:
    class CachedItemsJob;

    explicit MCoreDirListerPrivate(MCoreDirLister *q);
    static MCoreDirListerPrivate *get(MCoreDirLister *lister) { return lister->d_func(); }

    void queueNewItem(const QUrl &dirUrl, const MFileItem &item);
    void queueNewItems(const QUrl &dirUrl, const QList<MFileItem> &items);
    // Items the filters already passed, in list order.
    void queueShownItems(const QUrl &dirUrl, const QList<MFileItem> &items);
    void queueRefreshItem(const QUrl &dirUrl, const MFileItem &oldItem, const MFileItem &newItem);
    // Emits what is queued, in the fixed order: per folder itemsAdded and newItems, then
    // itemsFilteredByMime, refreshItems, itemsDeleted. Returns false when a slot deleted the
    // lister, which the caller must then leave alone.
    bool flushPendingItems();
    void reportDeleted(const MFileItemList &items);
    void applyRedirection(const QUrl &oldUrl, const QUrl &newUrl, bool keepItems);

    void saveFiltersBeforeChange();
    void applyFilterChanges();

    void jobStarted(MJob *job);
    void forwardJobProgress(MJob *job);
    void forgetJob(MJob *job);
    int runningJobCount() const { return int(jobProgress.size()); }
    CachedItemsJob *pendingDeliveryFor(const QUrl &url) const;

    // The combined progress of the followed jobs: percent weighted by total size.
    static int combinedPercent(const QMap<MJob *, JobProgress> &jobs);

    MCoreDirLister *const q;
    QList<QUrl> dirs;
    QUrl topUrl;
    bool complete = true;
    // Off until the constructor switches it on through the cache.
    bool autoUpdate = false;
    bool delayedMimeTypes = false;
    bool filtersChanged = false;
    bool autoErrorHandlingEnabled = true;
    bool requestMimeTypeWhileListing = false;
    QMap<MJob *, JobProgress> jobProgress;
    MFileItem rootItem;
    QHash<QUrl, MFileItemList> pendingNewItems;
    MCoreDirLister::ItemPairs pendingRefreshItems;
    MFileItemList pendingMimeFilteredItems;
    MFileItemList pendingDeletedItems;
    QList<CachedItemsJob *> m_cachedItemsJobs;
    QString nameFilter;
    ListerFilters filters;
    ListerFilters previousFilters;

private:
    // Whether the filters show a new item; one that only its MIME type hides goes to the
    // MIME-filtered ones.
    bool takesNewItem(const MFileItem &item);
    void onJobPercent(MJob *job, unsigned long percent);
    void onJobTotalSize(MJob *job, qulonglong size);
    void onJobProcessedSize(MJob *job, qulonglong size);
    void onJobSpeed(MJob *job, unsigned long speed);
    JobProgress *progressOf(MJob *job);
};

// Delivers a folder's items from memory on the next turn of the event loop, and with them the
// completion signals unless suppressCompletion() was called (a list job then gives them). A
// child of its lister; deletes itself after its result.
class TOVOCORE_TESTS_EXPORT MCoreDirListerPrivate::CachedItemsJob : public MJob
{
    Q_OBJECT
public:
    CachedItemsJob(MCoreDirLister *lister, const QUrl &url, bool reload);

    void start() override;
    void suppressCompletion() { m_givesCompletion = false; }
    // Delivers now; later calls, and the queued one, do nothing.
    void deliver();

    QUrl url() const { return m_url; }

protected:
    bool doKill() override;

private:
    MCoreDirLister *m_lister;
    const QUrl m_url;
    const bool m_reload;
    bool m_givesCompletion = true;
};
