/*
 * Turns what the thread's folder cache learns into the signals of one lister, after passing items
 * through that lister's own filters. Opening, stopping, releasing and looking up folders is handed
 * to threadListerCache(); the private part keeps the per-lister state: filters, shown folders, job
 * progress and the queues of items still to report. The queue methods sort items into those
 * queues, and flushPendingItems() sends them out in one pass. A filter setter only records the
 * change and the filters as they were; applyFilterChanges() later compares both states item by
 * item. Since a slot may delete the lister, flushPendingItems() returns false in that case and its
 * caller must stop touching it.
 */
#include "mcoredirlister.h"
#include "mcoredirlister_p.h"
#include "mcoredirlistercache_p.h"

#include "listjob.h"
#include "tovocorelogging.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QPointer>

namespace {
const QString DotDot = QStringLiteral("..");

// An empty list sets no restriction, while a name the MIME database does not know passes no list
// that has entries. A sub-type counts as its parent: with "text/plain" in the list, "text/x-csrc"
// passes.
bool mimeInheritsAny(const QString &name, const QStringList &list)
{
    if (list.isEmpty()) {
        return true;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    if (!type.isValid()) {
        return false;
    }
    for (const QString &wanted : list) {
        if (type.inherits(wanted)) {
            return true;
        }
    }
    return false;
}

// Unlike mimeInheritsAny(), this compares plain names without sub-types: excluding "text/plain"
// still shows "text/x-csrc".
bool mimeNotExcluded(const QString &name, const QStringList &list)
{
    return !list.contains(name);
}
} // namespace

// ---- Filters

bool ListerFilters::passesNameFilter(const MFileItem &item) const
{
    const QString text = item.text();
    // The entry for the parent folder is refused even when hidden files are shown.
    if (text == DotDot) {
        return false;
    }
    if (!showHiddenFiles && item.isHidden()) {
        return false;
    }
    // Folders skip the patterns but not the hidden check above, so a hidden folder stays out
    // however the patterns read.
    if (item.isDir() || namePatterns.isEmpty()) {
        return true;
    }
    for (const QRegularExpression &pattern : namePatterns) {
        if (pattern.match(text).hasMatch()) {
            return true;
        }
    }
    return false;
}

// The part of the filters that needs no MIME type, so callers can run it first and drop most of
// the cost for items it refuses.
bool ListerFilters::isVisible(const MFileItem &item) const
{
    return (!dirOnlyMode || item.isDir()) && passesNameFilter(item);
}

bool ListerFilters::passesMimeFilter(const MFileItem &item) const
{
    if (mimeFilter.isEmpty() && mimeExcludeFilter.isEmpty()) {
        return true;
    }
    const QString type = item.mimetype();
    // Both lists must agree: a type that mimeFilter lets in is still refused when
    // mimeExcludeFilter names it.
    return mimeInheritsAny(type, mimeFilter) && mimeNotExcluded(type, mimeExcludeFilter);
}

// ---- Private part

MCoreDirListerPrivate::MCoreDirListerPrivate(MCoreDirLister *q)
    : q(q)
{ }

bool MCoreDirListerPrivate::takesNewItem(const MFileItem &item)
{
    // Invisible items never cost a MIME-type determination.
    if (!filters.isVisible(item)) {
        return false;
    }
    // Reached only by items the other filters accept, so itemsFilteredByMime() reports what the
    // MIME type alone hides.
    if (!filters.passesMimeFilter(item)) {
        pendingMimeFilteredItems.append(item);
        return false;
    }
    return true;
}

void MCoreDirListerPrivate::queueNewItem(const QUrl &dirUrl, const MFileItem &item)
{
    if (takesNewItem(item)) {
        pendingNewItems[dirUrl].append(item);
    }
}

void MCoreDirListerPrivate::queueNewItems(const QUrl &dirUrl, const QList<MFileItem> &items)
{
    // The folder's entry is looked up once, not per item: hashing a URL costs more than the
    // filters.
    MFileItemList *pending = nullptr;
    for (const MFileItem &item : items) {
        if (!takesNewItem(item)) {
            continue;
        }
        // The entry is made at the first accepted item, so a batch that is filtered out whole
        // leaves no empty list to be announced. The pointer stays good through the loop because
        // takesNewItem() never inserts into pendingNewItems.
        if (!pending) {
            pending = &pendingNewItems[dirUrl];
        }
        pending->append(item);
    }
}

void MCoreDirListerPrivate::queueShownItems(const QUrl &dirUrl, const QList<MFileItem> &items)
{
    // Without this return, operator[] below would create an empty entry, and flushPendingItems()
    // emits itemsAdded() and newItems() for every key it finds.
    if (items.isEmpty()) {
        return;
    }
    MFileItemList &pending = pendingNewItems[dirUrl];
    if (pending.isEmpty()) {
        // Shares the list: a held folder goes out without a copy.
        pending = MFileItemList(items);
    } else {
        pending.append(items);
    }
}

void MCoreDirListerPrivate::queueRefreshItem(const QUrl &dirUrl, const MFileItem &oldItem, const MFileItem &newItem)
{
    if (dirUrl == newItem.url()) {
        // A shown folder's own item: filters do not apply.
        pendingRefreshItems.append(qMakePair(oldItem, newItem));
        return;
    }
    const bool wasShown = filters.isShown(oldItem);
    if (newItem.exists() && filters.isShown(newItem)) {
        if (wasShown) {
            pendingRefreshItems.append(qMakePair(oldItem, newItem));
        } else {
            pendingNewItems[dirUrl].append(newItem);
        }
    } else if (wasShown) {
        // The old item is reported, since that is the one the view holds; this also covers a new
        // item that no longer exists.
        pendingDeletedItems.append(oldItem);
    }
}

bool MCoreDirListerPrivate::flushPendingItems()
{
    const QPointer<MCoreDirLister> guard(q);
    // Taken before emitting: a slot may queue more (through openUrl or emitChanges).
    const QHash<QUrl, MFileItemList> added = std::exchange(pendingNewItems, {});
    // The folders come in the hash's order, which is unspecified. New items that a slot queues
    // during this loop are not part of it and wait for another flush.
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        Q_EMIT q->itemsAdded(it.key(), it.value());
        if (!guard) {
            return false;
        }
        Q_EMIT q->newItems(it.value());
        if (!guard) {
            return false;
        }
    }
    if (!pendingMimeFilteredItems.isEmpty()) {
        // The member is emptied before the signal goes out, so a slot that causes another flush
        // cannot send the same items twice. The two lists below work the same way.
        Q_EMIT q->itemsFilteredByMime(std::exchange(pendingMimeFilteredItems, {}));
        if (!guard) {
            return false;
        }
    }
    if (!pendingRefreshItems.isEmpty()) {
        Q_EMIT q->refreshItems(std::exchange(pendingRefreshItems, {}));
        if (!guard) {
            return false;
        }
    }
    if (!pendingDeletedItems.isEmpty()) {
        Q_EMIT q->itemsDeleted(std::exchange(pendingDeletedItems, {}));
        if (!guard) {
            return false;
        }
    }
    return true;
}

// Emits at once instead of queueing. The signal is the last step, so no guard is needed against a
// slot that deletes the lister.
void MCoreDirListerPrivate::reportDeleted(const MFileItemList &items)
{
    // Only what the lister showed: a view never hears of an item it was not given.
    MFileItemList shown;
    for (const MFileItem &item : items) {
        if (filters.isShown(item)) {
            shown.append(item);
        }
    }
    if (!shown.isEmpty()) {
        Q_EMIT q->itemsDeleted(shown);
    }
}

// The lister's own state is brought up to date before any signal, so a slot that asks for url() or
// directories() already gets the new address. The signals still name the old one, by which the
// view knows the folder.
void MCoreDirListerPrivate::applyRedirection(const QUrl &oldUrl, const QUrl &newUrl, bool keepItems)
{
    // A trailing slash makes no difference here. With keepItems the root item only changes its
    // address; otherwise it is emptied, as it described the old folder.
    if (topUrl.adjusted(QUrl::StripTrailingSlash) == oldUrl.adjusted(QUrl::StripTrailingSlash)) {
        if (keepItems) {
            rootItem.setUrl(newUrl);
        } else {
            rootItem = MFileItem();
        }
        topUrl = newUrl;
    }
    const qsizetype index = dirs.indexOf(oldUrl);
    if (index >= 0) {
        // Replaced in place, so the folder keeps its position among the shown ones.
        dirs[index] = newUrl;
    } else {
        qCWarning(logCategoryCore) << "Unexpected redirection from" << oldUrl << "to" << newUrl
                                   << "but this dirlister is currently listing/holding" << dirs;
    }
    const QPointer<MCoreDirLister> guard(q);
    if (!keepItems) {
        // With a single folder the whole view is emptied; in a tree only the redirected folder is,
        // and the others keep their items.
        if (dirs.size() == 1) {
            Q_EMIT q->clear();
        } else {
            Q_EMIT q->clearDir(oldUrl);
        }
        if (!guard) {
            return;
        }
    }
    Q_EMIT q->redirection(oldUrl, newUrl);
}

// Must run before a filter is changed. Only the first change since the last application saves the
// filters: if hidden files are switched on and a name filter is set next, previousFilters still
// holds the state before both. Saving again at the second step would make the hidden files look as
// if they had been shown already.
void MCoreDirListerPrivate::saveFiltersBeforeChange()
{
    if (filtersChanged) {
        return;
    }
    filtersChanged = true;
    previousFilters = filters;
}

void MCoreDirListerPrivate::applyFilterChanges()
{
    if (!filtersChanged) {
        return;
    }
    // Cleared first: a slot that re-enters must not repeat the work.
    filtersChanged = false;
    MCoreDirListerCache *cache = threadListerCache();
    const QPointer<MCoreDirLister> guard(q);
    // Copies of the old filters and of the folder list, because slots called in the loop may
    // change filters or open and release folders.
    const ListerFilters before = previousFilters;
    const QList<QUrl> folders = dirs;
    for (const QUrl &dirUrl : folders) {
        // Looked up afresh in each round: a slot of an earlier round may have released the folder,
        // which is then skipped.
        CachedDir *dir = cache->dirItemFor(dirUrl);
        if (!dir) {
            continue;
        }
        // Each item against its own earlier state: an item of one folder never stands for an
        // item of the same name in another.
        MFileItemList deleted;
        const QList<MFileItem> items = dir->items();
        for (const MFileItem &item : items) {
            const QString text = item.text();
            if (text == QLatin1String(".") || text == DotDot) {
                continue;
            }
            const bool shownBefore = before.isShown(item);
            const bool shownNow = filters.isShown(item);
            if (shownNow && !shownBefore) {
                queueNewItem(dirUrl, item);
            } else if (shownBefore && !shownNow) {
                // An item that its MIME type now hides is reported twice on purpose of the two
                // signals: as filtered by MIME and as deleted.
                if (!filters.passesMimeFilter(item)) {
                    pendingMimeFilteredItems.append(item);
                }
                deleted.append(item);
            }
        }
        if (!deleted.isEmpty()) {
            // Sent ahead of the queue, so for each folder the view drops the old items before it
            // receives the new ones.
            Q_EMIT q->itemsDeleted(deleted);
            if (!guard) {
                return;
            }
        }
        if (!flushPendingItems()) {
            return;
        }
    }
    previousFilters = filters;
}

void MCoreDirListerPrivate::jobStarted(MJob *job)
{
    // Starts with all figures at zero; a job that is already in the map has its earlier figures
    // replaced.
    jobProgress.insert(job, JobProgress());
    complete = false;
}

// The lister is the context of every connection, so they end with it, and forgetJob() can cut them
// all in one call.
void MCoreDirListerPrivate::forwardJobProgress(MJob *job)
{
    QObject::connect(job, &MJob::infoMessage, q, [this](MJob *, const QString &text) { Q_EMIT q->infoMessage(text); });
    QObject::connect(job, &MJob::percentChanged, q,
                     [this](MJob *job, unsigned long value) { onJobPercent(job, value); });
    QObject::connect(job, &MJob::totalSize, q, [this](MJob *job, qulonglong size) { onJobTotalSize(job, size); });
    QObject::connect(job, &MJob::processedSize, q,
                     [this](MJob *job, qulonglong size) { onJobProcessedSize(job, size); });
    QObject::connect(job, &MJob::speed, q, [this](MJob *job, unsigned long value) { onJobSpeed(job, value); });
}

void MCoreDirListerPrivate::forgetJob(MJob *job)
{
    jobProgress.remove(job);
    // A forgotten job that goes on for other listers no longer moves this one's figures.
    QObject::disconnect(job, nullptr, q, nullptr);
}

// Returns null when no delivery is waiting. The address must match exactly, trailing slash
// included.
MCoreDirListerPrivate::CachedItemsJob *MCoreDirListerPrivate::pendingDeliveryFor(const QUrl &url) const
{
    for (CachedItemsJob *job : m_cachedItemsJobs) {
        if (job->url() == url) {
            return job;
        }
    }
    return nullptr;
}

// A job at 50 percent of 300 bytes and one at 100 percent of 100 bytes give (15000 + 10000) / 400,
// cut down to 62. A job that has not told its size weighs nothing, and while none has, the result
// is 100 instead of a division by zero.
int MCoreDirListerPrivate::combinedPercent(const QMap<MJob *, JobProgress> &jobs)
{
    // 64 bits: a percent times a size in bytes overflows 32 bits from 43 MB on.
    quint64 weighted = 0;
    quint64 total = 0;
    for (const JobProgress &progress : jobs) {
        weighted += quint64(progress.percent) * progress.totalSize;
        total += progress.totalSize;
    }
    return total == 0 ? 100 : int(weighted / total);
}

// Null for a job the lister does not follow, whose signals the handlers then ignore. The pointer
// leads into the map and must not be kept past a removal of the entry.
JobProgress *MCoreDirListerPrivate::progressOf(MJob *job)
{
    const auto it = jobProgress.find(job);
    return it == jobProgress.end() ? nullptr : &it.value();
}

void MCoreDirListerPrivate::onJobPercent(MJob *job, unsigned long percent)
{
    if (JobProgress *progress = progressOf(job)) {
        progress->percent = quint32(percent);
        Q_EMIT q->percent(combinedPercent(jobProgress));
    }
}

void MCoreDirListerPrivate::onJobTotalSize(MJob *job, qulonglong size)
{
    if (JobProgress *progress = progressOf(job)) {
        progress->totalSize = size;
        // Summed anew each time, because a job's signal replaces its earlier figure rather than
        // adding to it.
        Tovo::filesize_t sum = 0;
        for (const JobProgress &each : std::as_const(jobProgress)) {
            sum += each.totalSize;
        }
        Q_EMIT q->totalSize(sum);
    }
}

void MCoreDirListerPrivate::onJobProcessedSize(MJob *job, qulonglong size)
{
    if (JobProgress *progress = progressOf(job)) {
        progress->processedSize = size;
        Tovo::filesize_t sum = 0;
        for (const JobProgress &each : std::as_const(jobProgress)) {
            sum += each.processedSize;
        }
        Q_EMIT q->processedSize(sum);
    }
}

void MCoreDirListerPrivate::onJobSpeed(MJob *job, unsigned long speed)
{
    if (JobProgress *progress = progressOf(job)) {
        progress->speed = quint32(speed);
        quint64 sum = 0;
        for (const JobProgress &each : std::as_const(jobProgress)) {
            sum += each.speed;
        }
        // The signal carries an int: two jobs at 1500000000 bytes per second add up to 3000000000,
        // which goes out as 2147483647.
        Q_EMIT q->speed(int(qMin<quint64>(sum, INT_MAX)));
    }
}

// ---- Delivery from memory

MCoreDirListerPrivate::CachedItemsJob::CachedItemsJob(MCoreDirLister *lister, const QUrl &url, bool reload)
    : MJob(lister),
      m_lister(lister),
      m_url(url),
      m_reload(reload)
{
    MCoreDirListerPrivate *d = MCoreDirListerPrivate::get(lister);
    if (d->pendingDeliveryFor(url)) {
        qCWarning(logCategoryCore) << "Lister" << lister << "has a cached items job already for" << url;
    }
    // Registered before it starts, so pendingDeliveryFor() finds it while the delivery waits in
    // the event loop.
    d->m_cachedItemsJobs.append(this);
    setAutoDelete(true);
    start();
}

// The queued call is dropped if the job is destroyed first. Whether it gives the completion
// signals is read only on delivery, so suppressCompletion() works until then.
void MCoreDirListerPrivate::CachedItemsJob::start()
{
    // Always after the caller has returned.
    QMetaObject::invokeMethod(this, &CachedItemsJob::deliver, Qt::QueuedConnection);
}

// A set m_lister means that the delivery is still due. It is cleared before the cache is called,
// so a slot that delivers or kills this job again finds nothing left to do.
void MCoreDirListerPrivate::CachedItemsJob::deliver()
{
    if (!m_lister) {
        return;
    }
    MCoreDirLister *lister = std::exchange(m_lister, nullptr);
    const QPointer<CachedItemsJob> guard(this);
    threadListerCache()->deliverCachedItems(this, lister, m_url, m_reload, m_givesCompletion);
    // A slot may have deleted the lister, and this job with it.
    if (guard) {
        emitResult();
    }
}

bool MCoreDirListerPrivate::CachedItemsJob::doKill()
{
    // Already delivered, or being delivered right now: there is nothing to cancel, and the kill
    // counts as done.
    if (!m_lister) {
        return true;
    }
    MCoreDirLister *lister = std::exchange(m_lister, nullptr);
    // The cache lets go of the job before the signals, so a slot that opens the same folder again
    // does not run into this one.
    threadListerCache()->releaseCachedItemsJob(this, lister, m_url);
    // Without this property the value is invalid and reads as false, so the cancel signals are the
    // default; setting it to true ends the job without them.
    if (!property("_mdlc_silent").toBool()) {
        const QPointer<MCoreDirLister> guard(lister);
        Q_EMIT lister->listingDirCanceled(m_url);
        if (guard) {
            Q_EMIT lister->canceled();
        }
    }
    return true;
}

// ---- The lister

MCoreDirLister::MCoreDirLister(QObject *parent)
    : QObject(parent),
      d_ptr(new MCoreDirListerPrivate(this))
{
    // Registered so that signals with these types can also go through queued connections.
    qRegisterMetaType<MFileItemList>();
    qRegisterMetaType<ItemPairs>();
    Q_D(MCoreDirLister);
    d->complete = true;
    setAutoUpdate(true);
    // This and the next call match the defaults of ListerFilters and return early, so a new lister
    // starts with no filter change pending.
    setDirOnlyMode(false);
    setShowHiddenFiles(false);
}

MCoreDirLister::~MCoreDirLister()
{
    // While the application object is being destroyed, the cache is not called and no cancel
    // signals go out.
    if (!QCoreApplication::closingDown()) {
        // Stopped before the folders are released. This runs in the destructor's body, where the
        // private part still exists and slots can still be told.
        stop();
        threadListerCache()->forgetDirs(this);
    }
}

bool MCoreDirLister::openUrl(const QUrl &url, OpenUrlFlags flags)
{
    Q_D(MCoreDirLister);
    // A tree view stays consistent before it grows.
    if (d->filtersChanged && (flags & KeepShown)) {
        emitChanges();
    }
    // When the shown folders are replaced, the new listing goes through the new filters anyway. A
    // flag left set would make a later emitChanges() compare with outdated filters and, after
    // hidden files were switched on, announce the hidden items a second time.
    d->filtersChanged = false;
    return threadListerCache()->listDir(this, url, flags & KeepShown, flags & ReloadDir);
}

void MCoreDirLister::stop()
{
    threadListerCache()->stop(this, false);
}

void MCoreDirLister::stop(const QUrl &url)
{
    threadListerCache()->stopListingDir(this, url, false);
}

void MCoreDirLister::forgetDirs(const QUrl &url)
{
    threadListerCache()->forgetDirs(this, url, true, MMountPoint::possibleMountPoints(MMountPoint::NeedMountOptions));
}

void MCoreDirLister::updateDirectory(const QUrl &url)
{
    // The lister is not passed along: the request concerns the folder in the shared cache, not
    // this view of it.
    threadListerCache()->updateDirectory(url);
}

bool MCoreDirLister::autoUpdate() const
{
    return d_func()->autoUpdate;
}

void MCoreDirLister::setAutoUpdate(bool enable)
{
    Q_D(MCoreDirLister);
    if (d->autoUpdate == enable) {
        return;
    }
    d->autoUpdate = enable;
    threadListerCache()->setAutoUpdate(this, enable);
}

bool MCoreDirLister::showHiddenFiles() const
{
    return d_func()->filters.showHiddenFiles;
}

void MCoreDirLister::setShowHiddenFiles(bool show)
{
    Q_D(MCoreDirLister);
    if (d->filters.showHiddenFiles == show) {
        return;
    }
    // Switching on and back off before emitChanges() leaves the change flagged, but the comparison
    // then finds the same items shown and reports nothing.
    d->saveFiltersBeforeChange();
    d->filters.showHiddenFiles = show;
}

bool MCoreDirLister::dirOnlyMode() const
{
    return d_func()->filters.dirOnlyMode;
}

void MCoreDirLister::setDirOnlyMode(bool dirsOnly)
{
    Q_D(MCoreDirLister);
    if (d->filters.dirOnlyMode == dirsOnly) {
        return;
    }
    d->saveFiltersBeforeChange();
    d->filters.dirOnlyMode = dirsOnly;
}

QString MCoreDirLister::nameFilter() const
{
    return d_func()->nameFilter;
}

void MCoreDirLister::setNameFilter(const QString &filter)
{
    Q_D(MCoreDirLister);
    if (d->nameFilter == filter) {
        return;
    }
    d->saveFiltersBeforeChange();
    d->filters.namePatterns.clear();
    d->nameFilter = filter;
    // Repeated blanks are skipped, so "*.cpp  *.h" gives two patterns, and an empty filter gives
    // none, which lets every name pass. A pattern cannot contain a blank itself.
    const QStringList patterns = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &pattern : patterns) {
        // The converted expression is anchored at both ends: "*.h" matches a.h and A.H but not
        // a.html.
        d->filters.namePatterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                                          QRegularExpression::CaseInsensitiveOption));
    }
}

QStringList MCoreDirLister::mimeFilters() const
{
    return d_func()->filters.mimeFilter;
}

void MCoreDirLister::setMimeFilter(const QStringList &mimeList)
{
    Q_D(MCoreDirLister);
    if (d->filters.mimeFilter == mimeList) {
        return;
    }
    d->saveFiltersBeforeChange();
    // One of these names is enough to lift the restriction, whatever else the list holds.
    // mimeFilters() then returns an empty list, not the one passed in.
    if (mimeList.contains(QLatin1String("application/octet-stream"))
        || mimeList.contains(QLatin1String("all/allfiles"))) {
        d->filters.mimeFilter.clear();
    } else {
        d->filters.mimeFilter = mimeList;
    }
}

void MCoreDirLister::setMimeExcludeFilter(const QStringList &mimeList)
{
    Q_D(MCoreDirLister);
    if (d->filters.mimeExcludeFilter == mimeList) {
        return;
    }
    d->saveFiltersBeforeChange();
    d->filters.mimeExcludeFilter = mimeList;
}

void MCoreDirLister::clearMimeFilter()
{
    Q_D(MCoreDirLister);
    // Saved even when both lists are empty already; the comparison later finds no difference.
    d->saveFiltersBeforeChange();
    d->filters.mimeFilter.clear();
    d->filters.mimeExcludeFilter.clear();
}

void MCoreDirLister::emitChanges()
{
    d_func()->applyFilterChanges();
}

bool MCoreDirLister::delayedMimeTypes() const
{
    return d_func()->delayedMimeTypes;
}

void MCoreDirLister::setDelayedMimeTypes(bool delayed)
{
    d_func()->delayedMimeTypes = delayed;
}

bool MCoreDirLister::autoErrorHandlingEnabled() const
{
    return d_func()->autoErrorHandlingEnabled;
}

void MCoreDirLister::setAutoErrorHandlingEnabled(bool enable)
{
    d_func()->autoErrorHandlingEnabled = enable;
}

bool MCoreDirLister::requestMimeTypeWhileListing() const
{
    return d_func()->requestMimeTypeWhileListing;
}

void MCoreDirLister::setRequestMimeTypeWhileListing(bool request)
{
    Q_D(MCoreDirLister);
    if (d->requestMimeTypeWhileListing == request) {
        return;
    }
    d->requestMimeTypeWhileListing = request;
    if (request) {
        // Items listed without MIME types must not be reused.
        threadListerCache()->forgetDirs(this);
    }
}

QUrl MCoreDirLister::url() const
{
    return d_func()->topUrl;
}

QList<QUrl> MCoreDirLister::directories() const
{
    return d_func()->dirs;
}

bool MCoreDirLister::isFinished() const
{
    return d_func()->complete;
}

MFileItem MCoreDirLister::rootItem() const
{
    return d_func()->rootItem;
}

MFileItem MCoreDirLister::findByUrl(const QUrl &url) const
{
    return threadListerCache()->findByUrl(this, url);
}

MFileItem MCoreDirLister::findByName(const QString &name) const
{
    return threadListerCache()->findByName(this, name);
}

MFileItemList MCoreDirLister::items(WhichItems which) const
{
    // Covers only the folder in topUrl; for the others of a tree view, call itemsForDir().
    return itemsForDir(d_func()->topUrl, which);
}

MFileItemList MCoreDirLister::itemsForDir(const QUrl &dir, WhichItems which) const
{
    Q_D(const MCoreDirLister);
    // Asked of the thread's cache without naming this lister, so a folder found there gives its
    // items even if this lister does not show it.
    const CachedDir *cached = threadListerCache()->dirItemFor(dir);
    if (!cached) {
        return MFileItemList();
    }
    if (which == AllItems) {
        return cached->items();
    }
    // With no filter but the hidden-files switch, the cache can answer from what it recorded,
    // without testing each item here.
    if (d->filters.isPlain()) {
        return cached->itemsShownWithoutFilters(d->filters.showHiddenFiles);
    }
    MFileItemList shown;
    for (const MFileItem &item : cached->items()) {
        if (d->filters.isShown(item)) {
            shown.append(item);
        }
    }
    return shown;
}

MFileItem MCoreDirLister::cachedItemForUrl(const QUrl &url)
{
    // Checked first, so that a mere lookup does not set up a cache in a thread that has none.
    if (!hasThreadListerCache()) {
        return MFileItem();
    }
    return threadListerCache()->findByUrl(nullptr, url);
}

void MCoreDirLister::jobStarted(Tovo::ListJob *job)
{
    // Gives the job its progress entry and marks the lister as unfinished; an override that does
    // not call this one skips both steps.
    d_func()->jobStarted(job);
}
