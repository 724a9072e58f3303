/*
 * Keeps the listed folders of a thread in memory and shares one copy of each among the listers
 * that show it. A folder sits in itemsInUse while listers use it and moves to idleDirCache when
 * the last one leaves; directoryData records which listers still wait for a listing and which just
 * hold the folder. Opening a folder starts a worker job, joins a running one or delivers from
 * memory. Reported changes refresh single items or start an update job, whose result is compared
 * with the stored items. Signals may run slots that stop, reopen or delete listers, hence the
 * guarded pointers and repeated look-ups.
 */
#include "mcoredirlistercache_p.h"

#include "listjob.h"
#include "mdirwatch.h"
#include "mjobuidelegate.h"
#include "tovocorelogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadStorage>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Made at load; each thread's cache is made on first use and deleted when the thread ends.
QThreadStorage<MCoreDirListerCache *> threadCaches;

// Counted in folders, because each one is inserted into the cache with a cost of 1. The same holds
// for the hidden file lists below.
constexpr int MaxIdleDirs = 10;
constexpr int MaxHiddenFiles = 10;
// A ".hidden" file is a short list of names; anything larger is not read.
constexpr qint64 MaxHiddenFileSize = 1024 * 1024;
// Entry details that add the MIME type to the default set.
const QString DetailsWithMimeType = QStringLiteral("159");

QUrl withoutTrailingSlash(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash);
}

// Needs a URL without a trailing slash: "/a/b" gives "/a", but "/a/b/" would give "/a/b". The root
// is its own parent, which updateDirectory tests for before it climbs.
QUrl parentOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

// Repeated slashes and dot segments resolved, no trailing slash. The encoded path is cleaned,
// so an encoded "/" inside a name stays part of the name and no byte of a name is reinterpreted.
QUrl normalisedDirUrl(const QUrl &url)
{
    QUrl result = url;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty()) {
        // As an example, the path "/a//b/../c/" becomes "/a/c", so differently written URLs of one
        // folder share one entry in the maps.
        result.setPath(QDir::cleanPath(path), QUrl::TolerantMode);
    }
    return withoutTrailingSlash(result);
}

// Such a name would make an item outside its folder: dropped with a log line.
bool isUnsafeName(const QString &name, const QUrl &dirUrl)
{
    // A name such as "../x" would resolve to something beside the folder, and a NUL would cut the
    // path short as soon as it reaches a C call such as stat.
    if (!name.contains(QLatin1Char('/')) && !name.contains(QChar(0))) {
        return false;
    }
    qCWarning(logCategoryCore) << "Dropping the entry" << name << "of" << dirUrl << "whose name holds a \"/\" or a NUL";
    return true;
}

// The cast lets the look-ups that take a const lister use the same accessor as the rest; they just
// read the folder list.
MCoreDirListerPrivate *dOf(const MCoreDirLister *lister)
{
    return MCoreDirListerPrivate::get(const_cast<MCoreDirLister *>(lister));
}

// Nothing runs for the lister any more: no job it follows and no delivery due.
bool isIdle(const MCoreDirListerPrivate *d)
{
    // A finished job or delivery has to be taken off the lister before this is asked, which is why
    // the result handlers call forgetJob ahead of endCanceled and endCompleted. Otherwise the
    // lister's closing signal would be held back by work that is already over.
    return d->jobProgress.isEmpty() && d->m_cachedItemsJobs.isEmpty();
}

// A listing of url ended for the lister: the cancel signals (none when silent), and the
// lister's end once nothing else runs for it.
void endCanceled(MCoreDirLister *lister, const QUrl &url, bool silent)
{
    const QPointer<MCoreDirLister> guard(lister);
    if (!silent) {
        Q_EMIT lister->listingDirCanceled(url);
        if (!guard) {
            return;
        }
    }
    // Fetched and tested after the signal: a slot may have opened another folder, and then the
    // lister is busy again and its own canceled() has to wait for that work.
    MCoreDirListerPrivate *d = dOf(lister);
    if (isIdle(d)) {
        // Set for a silent end too, so the lister's state is right even though no signal tells of
        // it.
        d->complete = true;
        if (!silent) {
            Q_EMIT lister->canceled();
        }
    }
}

// The same for a listing that succeeded.
void endCompleted(MCoreDirLister *lister, const QUrl &url)
{
    const QPointer<MCoreDirLister> guard(lister);
    Q_EMIT lister->listingDirCompleted(url);
    // With two folders being listed, the first to end gives just listingDirCompleted, since the
    // lister is not idle yet; the second gives that signal and then completed().
    if (guard && isIdle(dOf(lister))) {
        dOf(lister)->complete = true;
        Q_EMIT lister->completed();
    }
}
} // namespace

MCoreDirListerCache *threadListerCache()
{
    if (!threadCaches.hasLocalData() || !threadCaches.localData()) {
        // The thread storage takes ownership of the new cache. Each thread therefore works on
        // folders and listers of its own, and nothing in the cache is locked.
        threadCaches.setLocalData(new MCoreDirListerCache);
    }
    return threadCaches.localData();
}

// Makes no cache, unlike threadListerCache, so a caller that has nothing to do without one can ask
// first.
bool hasThreadListerCache()
{
    return threadCaches.hasLocalData() && threadCaches.localData();
}

void DirectoryData::moveFinishedToHolding(const QUrl &url)
{
    // The index moves on just for listers that stay, because a removal shifts the next one into
    // place. Take A, B and C with a delivery pending for B: A goes, B is stepped over, C goes, and
    // B alone is still listing. Its delivery moves it later, through releaseCachedItemsJob.
    for (qsizetype i = 0; i < listersCurrentlyListing.size();) {
        MCoreDirLister *lister = listersCurrentlyListing.at(i);
        if (MCoreDirListerPrivate::get(lister)->pendingDeliveryFor(url)) {
            ++i;
            continue;
        }
        // A lister entered twice would get each signal twice, as the signal loops run over copies
        // of these lists.
        if (!listersCurrentlyHolding.contains(lister)) {
            listersCurrentlyHolding.append(lister);
        }
        listersCurrentlyListing.removeAt(i);
    }
}

MCoreDirListerCache::MCoreDirListerCache()
    : idleDirCache(MaxIdleDirs),
      hiddenFileCache(MaxHiddenFiles)
{
    // The timer is started just when it is not already running, so a burst of reports is handled
    // about 200 ms after its first report instead of being put off again by each further one.
    updateTimer.setSingleShot(true);
    connect(&updateTimer, &QTimer::timeout, this, &MCoreDirListerCache::processPendingUpdates);
    MDirWatch *watcher = MDirWatch::self();
    connect(watcher, &MDirWatch::dirty, this, &MCoreDirListerCache::slotFileDirty);
    connect(watcher, &MDirWatch::created, this, &MCoreDirListerCache::slotFileCreated);
    connect(watcher, &MDirWatch::deleted, this, &MCoreDirListerCache::slotFileDeleted);
}

MCoreDirListerCache::~MCoreDirListerCache()
{
    // Here, not in the members' destructors: deleting a folder reaches back into the aliases.
    qDeleteAll(std::exchange(itemsInUse, {}));
    idleDirCache.clear();
    directoryData.clear();
    hiddenFileCache.clear();
    if (MDirWatch::exists()) {
        MDirWatch::self()->disconnect(this);
    }
}

// Take such a copy before emitting anything to several listers. A lister deleted by a slot turns
// null in it, and the loop is not disturbed when a slot changes the lists in directoryData.
MCoreDirListerCache::GuardedListers MCoreDirListerCache::guarded(const QList<MCoreDirLister *> &listers)
{
    GuardedListers result;
    result.reserve(listers.size());
    for (MCoreDirLister *lister : listers) {
        result.append(lister);
    }
    return result;
}

// The callback ties the deletion of a folder, eviction from idleDirCache included, to dirDeleted.
// It captures this, so no folder may outlive the cache. The caller owns the result until it is put
// into itemsInUse.
CachedDir *MCoreDirListerCache::newCachedDir(const QUrl &url, const QString &resolvedPath)
{
    return new CachedDir(url, resolvedPath, [this](CachedDir *dir) { dirDeleted(dir); });
}

// Also called directly when a folder is about to change its URL. It reads dir->url, so it has to
// run before moveTo; afterwards the old alias record could no longer be found.
void MCoreDirListerCache::dirDeleted(CachedDir *dir)
{
    if (!remoteChanges.isEmpty()) {
        // Nothing will list the folder to consume them.
        remoteChanges.removeIf(
            [dir](const QHash<QUrl, MFileItem>::iterator it) { return parentOf(it.key()) == dir->url; });
    }
    if (dir->resolvedPath.isEmpty()) {
        return;
    }
    const auto aliases = symlinkAliases.find(QUrl::fromLocalFile(dir->resolvedPath));
    if (aliases == symlinkAliases.end()) {
        return;
    }
    aliases->removeAll(dir->url);
    // An empty list is taken out of the map, so the map holds just targets that still have a
    // folder open under another name.
    if (aliases->isEmpty()) {
        symlinkAliases.erase(aliases);
    }
}

// Remembers under which other names a local folder was opened. If "/home/link" leads to
// "/data/real", the record for "/data/real" gets "/home/link", and aliasesOf later passes a
// watcher report on the real folder to the linked one as well.
QString MCoreDirListerCache::resolveAndRecordAlias(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return QString();
    }
    const QString localPath = url.toLocalFile();
    // Empty for a path that does not exist or cannot be resolved; nothing is recorded then.
    const QString resolvedPath = QFileInfo(localPath).canonicalFilePath();
    if (!resolvedPath.isEmpty() && resolvedPath != localPath) {
        QList<QUrl> &aliases = symlinkAliases[QUrl::fromLocalFile(resolvedPath)];
        if (!aliases.contains(url)) {
            aliases.append(url);
        }
    }
    return resolvedPath;
}

// ---- Opening a folder

bool MCoreDirListerCache::listDir(MCoreDirLister *lister, const QUrl &dirUrl, bool keep, bool reload)
{
    // Three ways lead on from here: join a listing that is under way, serve a folder held or
    // cached in memory, or start a worker. In each of them the lister goes into
    // listersCurrentlyListing, and the end of the job or of the delivery moves it to the holders.
    MCoreDirListerPrivate *d = dOf(lister);
    const QPointer<MCoreDirLister> guard(lister);
    const QUrl url = normalisedDirUrl(dirUrl);

    const QString resolvedPath = resolveAndRecordAlias(url);

    if (!keep) {
        // Stopping comes first because forgetDirs takes the lister off the holders alone. A lister
        // still entered as listing would keep its old folders in use. It is silent, since the
        // lister is just moving on to another folder.
        stop(lister, true);
        forgetDirs(lister);
        if (!guard) {
            return true;
        }
        d->rootItem = MFileItem();
    } else if (d->dirs.contains(url)) {
        // The lister already shows this folder: it alone is stopped, released and announced with
        // clearDir, and the lister's other folders stay untouched.
        stopListingDir(lister, url, true);
        d->dirs.removeAll(url);
        forgetDirs(lister, url, true, MMountPoint::possibleMountPoints(MMountPoint::NeedMountOptions));
        if (!guard) {
            return true;
        }
        if (d->topUrl == url) {
            d->rootItem = MFileItem();
        }
    }

    d->complete = false;
    d->dirs.append(url);
    // When folders are added with keep, the first one opened remains the top folder, the one whose
    // own item becomes the lister's rootItem.
    if (d->topUrl.isEmpty() || !keep) {
        d->topUrl = url;
    }

    CachedDir *dir = itemsInUse.value(url);
    if (!directoryData[url].listersCurrentlyListing.isEmpty()) {
        // A listing is under way: join it.
        Q_EMIT lister->started(url);
        // Slots of started() may have deleted the lister or made it drop the folder. Here it is
        // entered as listing after this test, so nothing has to be undone.
        if (!guard || !d->dirs.contains(url)) {
            return true;
        }
        directoryData[url].listersCurrentlyListing.append(lister);
        // Looked up again because those slots may also have released or replaced the folder.
        dir = itemsInUse.value(url);
        if (dir && d->autoUpdate) {
            dir->addWatcher();
        }
        Tovo::ListJob *job = runningJobFor(url);
        if (job) {
            lister->jobStarted(job);
            d->forwardJobProgress(job);
        }
        auto *delivery = new CachedItemsJob(lister, url, reload);
        // The delivery brings the items received so far, while the worker still has more to come.
        // Its result gives the completion signals; without this the lister would be told twice,
        // and the first time too early.
        if (job) {
            delivery->suppressCompletion();
        }
        return true;
    }

    directoryData[url].listersCurrentlyListing.append(lister);
    bool fromCache = false;
    // A reload passes over the idle copy but not over a folder other listers hold. That one is
    // shown from memory first and updated after the delivery, so the listers keep sharing one
    // copy.
    if (!dir && !reload) {
        dir = idleDirCache.take(url);
        fromCache = dir != nullptr;
    }
    if (dir) {
        // Held by another lister, or kept after the last one left: no worker needed.
        if (fromCache) {
            itemsInUse.insert(url, dir);
        }
        if (d->autoUpdate) {
            dir->addWatcher();
        }
        // The cache's own watch request ends after the lister's has been added, so a folder that
        // both want watched has no gap in which a change could be missed.
        if (fromCache && dir->cacheHoldsWatch) {
            dir->cacheHoldsWatch = false;
            dir->removeWatcher();
        }
        Q_EMIT lister->started(url);
        if (!guard || !d->dirs.contains(url)) {
            return true;
        }
        // A folder that went stale in the cache needs no reload flag: deliverCachedItems sees that
        // it is not complete and asks for the update itself.
        new CachedItemsJob(lister, url, reload);
        return true;
    }

    if (reload) {
        // Otherwise the cache would go on holding an old copy under a URL that itemsInUse is about
        // to own.
        idleDirCache.remove(url);
    }
    dir = newCachedDir(url, resolvedPath);
    itemsInUse.insert(url, dir);
    if (d->autoUpdate) {
        dir->addWatcher();
    }
    // Hidden entries are fetched whatever this lister shows, since the folder is shared and
    // another lister may show them. Each lister picks its items from the full set.
    Tovo::ListJob *job = Tovo::listDir(url, Tovo::HideProgressInfo, Tovo::ListJob::IncludeHidden);
    if (d->requestMimeTypeWhileListing) {
        job->addMetaData(QStringLiteral("details"), DetailsWithMimeType);
    }
    // Registered before anyone hears of the job, because runningJobFor searches here and the names
    // removed during the listing are kept here.
    listJobs.insert(job, RunningListing());
    lister->jobStarted(job);
    d->forwardJobProgress(job);
    connect(job, &Tovo::ListJob::entries, this, &MCoreDirListerCache::slotEntries);
    connect(job, &MJob::result, this, &MCoreDirListerCache::slotResult);
    connect(job, &Tovo::ListJob::redirection, this, &MCoreDirListerCache::slotRedirection);
    // Comes last, so a slot that stops the lister finds a job that is registered and connected;
    // killing it then runs slotResult as usual.
    Q_EMIT lister->started(url);
    return true;
}

// ---- Entries and results of first listings

void MCoreDirListerCache::slotEntries(Tovo::Job *job, const Tovo::UDSEntryList &entries)
{
    auto *listJob = qobject_cast<Tovo::ListJob *>(job);
    if (!listJob) {
        return;
    }
    // After a redirection the folder is filed under the new URL, so the job's original URL would
    // no longer find it.
    const QUrl url = withoutTrailingSlash(effectiveJobUrl(listJob));
    CachedDir *dir = itemsInUse.value(url);
    if (!dir) {
        qCWarning(logCategoryCore) << "Internal error: job is listing" << url << "but itemsInUse only knows about"
                                   << itemsInUse.keys();
        return;
    }
    const auto data = directoryData.constFind(url);
    if (data == directoryData.cend()) {
        qCWarning(logCategoryCore) << "Internal error: job is listing" << url
                                   << "but directoryData doesn't know about that url, only about:"
                                   << directoryData.keys();
        return;
    }
    if (data->listersCurrentlyListing.isEmpty()) {
        qCWarning(logCategoryCore) << "Internal error: job is listing" << url
                                   << "but directoryData says no listers are currently listing " << url;
        return;
    }
    const QList<MCoreDirLister *> listers = data->listersCurrentlyListing;
    // The items are shared, so a single lister that does not accept delayed MIME types is enough
    // to switch the delay off for this batch.
    const bool delayedMimeTypes = std::all_of(listers.cbegin(), listers.cend(),
                                              [](MCoreDirLister *lister) { return dOf(lister)->delayedMimeTypes; });

    // Entries the worker read before a removal was reported must not bring the file back.
    const QSet<QString> removedNames = listJobs.value(listJob).removedNames;
    QList<MFileItem> newItems;
    newItems.reserve(entries.size());
    bool hiddenNamesRead = false;
    QSet<QString> hiddenNames;
    for (const Tovo::UDSEntry &entry : entries) {
        const QString name = entry.stringValue(Tovo::UDSEntry::UDS_NAME);
        if (name.isEmpty() || name == QLatin1String("..") || (!removedNames.isEmpty() && removedNames.contains(name))) {
            continue;
        }
        if (name == QLatin1String(".")) {
            // When the parent folder is in memory too, its item for this folder is reused, so both
            // places show the same one.
            MFileItem root = findByUrl(nullptr, url);
            if (root.isNull()) {
                root = MFileItem(entry, url, delayedMimeTypes, true);
            }
            dir->rootItem = root;
            for (MCoreDirLister *lister : listers) {
                MCoreDirListerPrivate *d = dOf(lister);
                // A lister with several folders takes its root item from its top folder alone, and
                // one that already has a root item keeps it.
                if (d->rootItem.isNull() && d->topUrl == url) {
                    d->rootItem = root;
                }
            }
            continue;
        }
        if (isUnsafeName(name, url)) {
            continue;
        }
        MFileItem item(entry, url, delayedMimeTypes, true);
        markHidden(item, hiddenNamesRead, hiddenNames);
        newItems.append(std::move(item));
    }

    dir->addItems(newItems);
    // From here on a slot may change anything: the folder is not touched again.

    const GuardedListers targets = guarded(listers);
    for (const QPointer<MCoreDirLister> &lister : targets) {
        if (!lister) {
            continue;
        }
        MCoreDirListerPrivate *d = dOf(lister);
        // A lister that joined gets these items with its delivery from memory, so it gets each
        // item once; one that stopped or moved on meanwhile gets nothing.
        if (d->pendingDeliveryFor(url) || !directoryData.value(url).listersCurrentlyListing.contains(lister.data())) {
            continue;
        }
        d->queueNewItems(url, newItems);
        d->flushPendingItems();
    }
}

// Runs a waiting delivery at once instead of leaving it to its turn. Completion is suppressed
// because both callers go on with a job result or an update that ends with those signals. Slots
// run by deliver may delete the job, hence the guard; deleting a null pointer does nothing.
void MCoreDirListerCache::deliverNow(MCoreDirLister *lister, const QUrl &url)
{
    CachedItemsJob *job = dOf(lister)->pendingDeliveryFor(url);
    if (!job) {
        return;
    }
    const QPointer<CachedItemsJob> guard(job);
    job->suppressCompletion();
    job->deliver();
    delete guard.data();
}

void MCoreDirListerCache::slotResult(MJob *finished)
{
    auto *job = static_cast<Tovo::ListJob *>(finished);
    // Deregistered first: as long as runningJobFor finds the job, releaseCachedItemsJob takes the
    // folder for one still being listed and leaves the joined listers where they are.
    listJobs.remove(job);
    const QUrl url = withoutTrailingSlash(effectiveJobUrl(job));
    auto data = directoryData.find(url);
    if (data == directoryData.end()) {
        qCWarning(logCategoryCore) << "Nothing found in directoryData for URL" << url;
        return;
    }
    if (data->listersCurrentlyListing.isEmpty()) {
        qCWarning(logCategoryCore) << "OOOOPS, nothing in directoryData.listersCurrentlyListing for" << url;
    }
    const GuardedListers listers = guarded(data->listersCurrentlyListing);
    // A lister that joined while the job ran gets its items before its end.
    for (const QPointer<MCoreDirLister> &lister : listers) {
        if (lister) {
            deliverNow(lister, url);
        }
    }
    // Before any signal: a slot that reopens the folder must find consistent state.
    data = directoryData.find(url);
    // Searched afresh, since the deliveries above ran slots that may have dropped the entry or
    // made the old iterator invalid.
    if (data != directoryData.end()) {
        data->moveFinishedToHolding(url);
    }

    const bool silent = job->property("_mdlc_silent").toBool();
    if (job->error()) {
        bool errorShown = false;
        for (const QPointer<MCoreDirLister> &lister : listers) {
            if (!lister) {
                continue;
            }
            MCoreDirListerPrivate *d = dOf(lister);
            d->forgetJob(job);
            // A job killed through stopListingDir also ends up here. It is a cancellation and not
            // an error, so it gives no jobError and no message.
            if (job->error() != MJob::KilledJobError) {
                Q_EMIT lister->jobError(job);
                if (!lister) {
                    continue;
                }
                if (d->autoErrorHandlingEnabled && !errorShown) {
                    // Once per job, however many listers follow it.
                    errorShown = true;
                    if (MJobUiDelegate *delegate = job->uiDelegate()) {
                        delegate->showErrorMessage();
                    }
                }
            }
            endCanceled(lister, url, silent);
        }
        // The folder keeps the items received so far and stays incomplete, so it is never cached.
    } else {
        // Marked before the signals: if a slot makes the last lister leave, forgetDirs sends a
        // complete folder to the cache but deletes an incomplete one.
        if (CachedDir *dir = itemsInUse.value(url)) {
            dir->complete = true;
            dir->settle();
        } else {
            qCWarning(logCategoryCore) << "Internal error: itemsInUse did not contain" << url;
        }
        for (const QPointer<MCoreDirLister> &lister : listers) {
            if (!lister) {
                continue;
            }
            MCoreDirListerPrivate *d = dOf(lister);
            d->forgetJob(job);
            endCompleted(lister, url);
        }
    }

    processPendingUpdates();
    // Set when a change was reported while the job ran. The worker may have read that part of the
    // folder earlier, so the folder is listed once more now that no job stands in the way.
    if (job->property("need_another_update").toBool()) {
        updateDirectory(url);
    }
}

// ---- Hidden names

void MCoreDirListerCache::markHidden(MFileItem &item, bool &namesRead, QSet<QString> &names)
{
    if (!namesRead) {
        // Read once per batch, for the folder holding its first item.
        namesRead = true;
        const QString localPath = item.localPath();
        // A batch without a local path leaves the set empty, and namesRead keeps the rest of the
        // batch from trying again.
        if (!localPath.isEmpty()) {
            names = hiddenNamesFor(QFileInfo(localPath).absolutePath());
        }
    }
    if (!names.isEmpty() && names.contains(item.name())) {
        item.setHidden();
    }
}

// Reads one name per line and caches the set under the file's path, valid as long as the
// modification time is the same to the millisecond. A file that is missing, not regular, too large
// or impossible to open gives an empty set and adds nothing to the cache.
QSet<QString> MCoreDirListerCache::hiddenNamesFor(const QString &dirPath)
{
    const QString path = dirPath + QLatin1String("/.hidden");
    const QByteArray encoded = QFile::encodeName(path);
    // Looked at before it is opened: a FIFO or a device must never block or be touched.
    struct stat info;
    if (::stat(encoded.constData(), &info) != 0) {
        return {};
    }
    if (!S_ISREG(info.st_mode) || info.st_size > MaxHiddenFileSize) {
        qCDebug(logCategoryDirLister) << "Not reading" << path << "which is no regular file or too large";
        return {};
    }
    // The wider type keeps the seconds from overflowing when multiplied. For example, 12 s and
    // 345678901 ns give 12345 ms.
    const QDateTime mtime =
        QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
    if (const HiddenNames *cached = hiddenFileCache.object(path); cached && cached->mtime == mtime) {
        return cached->names;
    }
    // O_NONBLOCK makes the call return at once should a FIFO have taken the file's place since the
    // look, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {};
    }
    QByteArray content;
    // Checked again on what was opened, which may have been swapped since the look.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxHiddenFileSize) {
        content.resize(qsizetype(info.st_size));
        qsizetype done = 0;
        // A read may bring fewer bytes than asked for, so it goes on until the buffer is full, the
        // file ends or an error occurs; an interrupted call is repeated.
        while (done < content.size()) {
            const ssize_t got = ::read(fd, content.data() + done, size_t(content.size() - done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += got;
        }
        // A file that shrank after fstat fills just part of the buffer. With 10 bytes expected and
        // 6 read, the last 4 are cut off instead of being taken for names.
        content.truncate(done);
    } else {
        ::close(fd);
        return {};
    }
    ::close(fd);

    auto *names = new HiddenNames;
    names->mtime = mtime;
    // The text "a\r\nb\n" splits into "a\r", "b" and an empty piece, which gives the names "a" and
    // "b". Blanks inside or around a name are kept.
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            names->names.insert(QString::fromUtf8(line));
        }
    }
    // Copied before the insertion, which hands the object to the cache; from then on the cache may
    // delete it whenever it makes room.
    const QSet<QString> result = names->names;
    hiddenFileCache.insert(path, names, 1);
    return result;
}

// ---- Stopping

void MCoreDirListerCache::stop(MCoreDirLister *lister, bool silent)
{
    const QPointer<MCoreDirLister> guard(lister);
    // A copy, because the signals below may run slots that change the lister's own list.
    const QList<QUrl> dirs = dOf(lister)->dirs;
    for (const QUrl &url : dirs) {
        if (!guard) {
            return;
        }
        stopListingDir(lister, url, silent);
    }
}

// Ends two kinds of work the lister may have for a folder: deliveries from memory, then its part
// in a worker job. The folder stays in dirs with the items received so far; releasing it is left
// to forgetDirs.
void MCoreDirListerCache::stopListingDir(MCoreDirLister *lister, const QUrl &dirUrl, bool silent)
{
    const QUrl url = withoutTrailingSlash(dirUrl);
    MCoreDirListerPrivate *d = dOf(lister);
    const QPointer<MCoreDirLister> guard(lister);

    bool canceledAlready = false;
    const QList<CachedItemsJob *> deliveries = d->m_cachedItemsJobs;
    for (CachedItemsJob *delivery : deliveries) {
        if (delivery->url() != url) {
            continue;
        }
        if (silent) {
            delivery->setProperty("_mdlc_silent", true);
        }
        delivery->kill(MJob::Quietly);
        // A delivery killed without silence counts as having given the cancel signals, so they are
        // not repeated at the end.
        canceledAlready = !silent;
        if (!guard) {
            return;
        }
    }

    const auto data = directoryData.find(url);
    if (data == directoryData.end() || !data->listersCurrentlyListing.contains(lister)) {
        return;
    }
    Tovo::ListJob *job = runningJobFor(url);
    // The job is killed just for its last lister. With A and B listing, stopping A moves A to the
    // holders and the job runs on; stopping B then finds one lister left and kills it.
    if (job && data->listersCurrentlyListing.size() == 1) {
        // The result handling does the signalling; a killed job gives no jobError.
        killListingJob(url, silent);
        return;
    }
    // The job runs on for the other listers; this one keeps what it has received.
    data->listersCurrentlyListing.removeAll(lister);
    if (!data->listersCurrentlyHolding.contains(lister)) {
        data->listersCurrentlyHolding.append(lister);
    }
    // The job has to be forgotten before isIdle is asked, or the lister would still look busy with
    // a job it no longer follows.
    if (job) {
        d->forgetJob(job);
    }
    if (isIdle(d)) {
        d->complete = true;
    }
    if (!silent && !canceledAlready) {
        Q_EMIT lister->canceled();
        if (guard) {
            Q_EMIT lister->listingDirCanceled(url);
        }
    }
}

void MCoreDirListerCache::killListingJob(const QUrl &url, bool silent)
{
    Tovo::ListJob *job = runningJobFor(url);
    if (!job) {
        return;
    }
    // The mark must be on the job before the kill, because the result handler run by the kill
    // reads it to decide whether to signal.
    if (silent) {
        job->setProperty("_mdlc_silent", true);
    }
    job->kill(MJob::EmitResult);
}

// Ends a job without a result, unlike killListingJob. It is deregistered and disconnected first,
// so no handler here runs for it, and the caller has to make the listers forget it.
void MCoreDirListerCache::dropJob(Tovo::ListJob *job)
{
    listJobs.remove(job);
    disconnect(job, nullptr, this, nullptr);
    job->kill(MJob::Quietly);
}

// Compares where each job is listing now, redirections included. The except argument serves
// slotRedirection: the redirected job may already answer to the target's URL and must not be taken
// for the target's older job.
Tovo::ListJob *MCoreDirListerCache::runningJobFor(const QUrl &url, Tovo::ListJob *except) const
{
    for (auto it = listJobs.cbegin(); it != listJobs.cend(); ++it) {
        Tovo::ListJob *job = it.key();
        if (job != except && withoutTrailingSlash(effectiveJobUrl(job)) == url) {
            return job;
        }
    }
    return nullptr;
}

// The job's own url() goes on naming the folder it was started for, which slotRedirection relies
// on to find the old state.
QUrl MCoreDirListerCache::effectiveJobUrl(Tovo::ListJob *job)
{
    const QUrl &redirected = job->redirectionUrl();
    return redirected.isValid() ? redirected : job->url();
}

// ---- Releasing folders

void MCoreDirListerCache::forgetDirs(MCoreDirLister *lister)
{
    MCoreDirListerPrivate *d = dOf(lister);
    const QPointer<MCoreDirLister> guard(lister);
    // One clear() covers all the folders, which is why the calls per folder below are made without
    // notification.
    Q_EMIT lister->clear();
    if (!guard) {
        return;
    }
    // Emptied first: during the signals below dirs never names a folder that is gone.
    const QList<QUrl> dirs = std::exchange(d->dirs, {});
    // Read once and handed on, so that a lister with many folders does not look up the mount table
    // for each of them.
    const MMountPoint::List mountPoints = MMountPoint::possibleMountPoints(MMountPoint::NeedMountOptions);
    for (const QUrl &url : dirs) {
        if (!guard) {
            return;
        }
        forgetDirs(lister, url, false, mountPoints);
    }
}

// Takes the lister off one folder and, if nobody else uses that folder, retires it: an incomplete
// one is deleted, a complete one goes to the idle cache. The lister must have been stopped before,
// since an entry in listersCurrentlyListing keeps the folder in use.
void MCoreDirListerCache::forgetDirs(MCoreDirLister *lister, const QUrl &dirUrl, bool notify,
                                     const MMountPoint::List &possibleMountPoints)
{
    const QUrl url = withoutTrailingSlash(dirUrl);
    MCoreDirListerPrivate *d = dOf(lister);
    const auto data = directoryData.find(url);
    if (data == directoryData.end()) {
        return;
    }
    data->listersCurrentlyHolding.removeAll(lister);
    Tovo::ListJob *job = runningJobFor(url);
    if (job) {
        d->forgetJob(job);
    }

    CachedDir *dir = itemsInUse.value(url);
    if (!data->listersCurrentlyListing.isEmpty() || !data->listersCurrentlyHolding.isEmpty()) {
        // Gives back just this lister's watch request; those of the remaining listers stay.
        if (dir && d->autoUpdate) {
            dir->removeWatcher();
        }
        return;
    }

    // Nobody uses the folder any more.
    directoryData.erase(data);
    itemsInUse.remove(url);
    if (job) {
        // An update nobody needs now.
        dropJob(job);
        if (isIdle(d)) {
            d->complete = true;
        }
    }
    if (dir && !dir->complete) {
        // Incomplete folders are never cached.
        delete dir;
        dir = nullptr;
    }
    if (dir) {
        bool manuallyMounted = false;
        if (url.isLocalFile()) {
            manuallyMounted = needsManualMount(url.toLocalFile(), possibleMountPoints);
            // The folder may be ordinary and still hold mount points among its subfolders, so
            // these are checked as well. An empty mount list spares the walk over the items.
            if (!manuallyMounted && !possibleMountPoints.isEmpty()) {
                for (const MFileItem &item : dir->items()) {
                    if (item.isDir() && needsManualMount(item.localPath(), possibleMountPoints)) {
                        manuallyMounted = true;
                        break;
                    }
                }
            }
        }
        if (manuallyMounted) {
            // Cached as stale, without a watch that would keep its file system busy.
            dir->complete = false;
        } else {
            // The cache asks for its own watch before the lister's is given back below, so the
            // folder remains watched throughout. The flag records that request, which ends when
            // the folder is taken back or goes stale.
            dir->addWatcher();
            dir->cacheHoldsWatch = true;
        }
        if (d->autoUpdate) {
            dir->removeWatcher();
        }
        // The insertion may evict, and delete, the least recently used folders.
        idleDirCache.insert(url, dir, 1);
    }
    // Last, so that a slot reopening the folder finds it where it now belongs.
    if (notify) {
        // Taken off first, so a slot of clearDir no longer finds the folder in the lister's list.
        d->dirs.removeAll(url);
        Q_EMIT lister->clearDir(url);
    }
}

// Leans towards treating a path as mounted by hand: with a mount list at hand, a path that matches
// no entry gives true, as does one whose entry carries "noauto". Without a list there is nothing
// to judge by, and the answer is false.
bool MCoreDirListerCache::needsManualMount(const QString &path, const MMountPoint::List &possibleMountPoints)
{
    if (possibleMountPoints.isEmpty()) {
        return false;
    }
    const MMountPoint::Ptr mountPoint = possibleMountPoints.findByPath(path);
    if (!mountPoint) {
        return true;
    }
    return mountPoint->mountOptions().contains(QLatin1String("noauto"));
}

// Adds or takes back one watch request for each folder of the lister, and does not touch its
// autoUpdate setting. Call it just when the setting really changes, since opening and releasing a
// folder count on one request per lister that has it on.
void MCoreDirListerCache::setAutoUpdate(MCoreDirLister *lister, bool enable)
{
    for (const QUrl &url : std::as_const(dOf(lister)->dirs)) {
        CachedDir *dir = itemsInUse.value(url);
        if (!dir) {
            continue;
        }
        if (enable) {
            dir->addWatcher();
        } else {
            dir->removeWatcher();
        }
    }
}

// ---- Delivering from memory

void MCoreDirListerCache::deliverCachedItems(CachedItemsJob *job, MCoreDirLister *lister, const QUrl &url, bool reload,
                                             bool givesCompletion)
{
    MCoreDirListerPrivate *d = dOf(lister);
    const QPointer<MCoreDirLister> guard(lister);
    d->complete = false;
    const CachedDir *dir = itemsInUse.value(url);
    // A lister with plain filters takes the shown items straight from the folder's records.
    const bool shownOnly = d->filters.isPlain();
    QList<MFileItem> items;
    bool hasItems = false;
    MFileItem root;
    if (!dir) {
        qCWarning(logCategoryCore) << "Can't find item for directory" << url << "anymore";
    } else {
        // Everything needed is copied out here. Later slots may release the folder, so from then
        // on dir serves as a mere flag and is not followed any more.
        hasItems = dir->count() > 0;
        items = shownOnly ? dir->itemsShownWithoutFilters(d->filters.showHiddenFiles) : dir->items();
        root = dir->rootItem;
        // An incomplete folder, such as a cached one that was marked stale, is shown as it is and
        // then listed again, even if the caller asked for no reload.
        reload = reload || !dir->complete;
    }
    // Released before the items go out, so that a slot that stops the lister finds no
    // delivery left to cancel.
    releaseCachedItemsJob(job, lister, url);
    if (dir) {
        if (d->rootItem.isNull() && !root.isNull() && d->topUrl == url) {
            d->rootItem = root;
        }
        if (hasItems) {
            if (shownOnly) {
                d->queueShownItems(url, items);
            } else {
                d->queueNewItems(url, items);
            }
            // On false neither the lister nor d may be touched again, so nothing more is
            // signalled.
            if (!d->flushPendingItems()) {
                return;
            }
        }
    }
    if (givesCompletion) {
        Q_EMIT lister->listingDirCompleted(url);
        if (!guard) {
            return;
        }
        if (isIdle(d)) {
            d->complete = true;
            Q_EMIT lister->completed();
            if (!guard) {
                return;
            }
        }
        // The update starts after the completion signals, so the lister shows the remembered items
        // first and then gets just the differences.
        if (reload) {
            updateDirectory(url);
        }
    }
}

// Must run before isIdle is asked, as a delivery still on the list would itself keep the lister
// busy. With no worker on the folder, the lister becomes a holder here.
void MCoreDirListerCache::releaseCachedItemsJob(CachedItemsJob *job, MCoreDirLister *lister, const QUrl &url)
{
    dOf(lister)->m_cachedItemsJobs.removeAll(job);
    const auto data = directoryData.find(url);
    if (data == directoryData.end() || runningJobFor(url)) {
        // While a job runs, its end moves the lister.
        return;
    }
    if (!data->listersCurrentlyHolding.contains(lister)) {
        data->listersCurrentlyHolding.append(lister);
    }
    data->listersCurrentlyListing.removeAll(lister);
}

// ---- Look-ups

CachedDir *MCoreDirListerCache::dirItemFor(const QUrl &dirUrl)
{
    const QUrl url = withoutTrailingSlash(dirUrl);
    if (CachedDir *dir = itemsInUse.value(url)) {
        return dir;
    }
    // Asking the cache for a folder also makes it the most recently used one, so look-ups
    // influence which folder is evicted next.
    return idleDirCache.object(url);
}

// Searches the items of the parent folder first, then the own item of a folder opened at that URL.
// With just "/a/b" open, "/a/b" is found the second way. With a lister its own folders alone
// count; with null any folder in use or idle does.
MFileItem MCoreDirListerCache::findByUrl(const MCoreDirLister *lister, const QUrl &itemUrl)
{
    const QUrl url = withoutTrailingSlash(itemUrl);
    const QUrl parent = parentOf(url);
    if (const CachedDir *dir = dirItemFor(parent); dir && (!lister || dOf(lister)->dirs.contains(parent))) {
        const MFileItem item = dir->findByUrl(url);
        if (!item.isNull()) {
            return item;
        }
    }
    if (const CachedDir *dir = dirItemFor(url);
        dir && !dir->rootItem.isNull() && dir->rootItem.url() == url && (!lister || dOf(lister)->dirs.contains(url))) {
        return dir->rootItem;
    }
    return MFileItem();
}

// When two folders of the lister hold the same name, the folder earlier in dirs wins.
MFileItem MCoreDirListerCache::findByName(const MCoreDirLister *lister, const QString &name)
{
    for (const QUrl &url : std::as_const(dOf(lister)->dirs)) {
        if (const CachedDir *dir = itemsInUse.value(url)) {
            const MFileItem item = dir->findByName(name);
            if (!item.isNull()) {
                return item;
            }
        }
    }
    return MFileItem();
}

// ---- Updates

namespace {
// Must match the text slotResult reads, since a first listing can be marked through this constant
// as well.
const char NeedAnotherUpdate[] = "need_another_update";
constexpr int UpdateDelayMs = 200;

// A folder URL with one more path segment, the name taken as it is on disk.
QUrl childUrl(const QUrl &dirUrl, const QString &name)
{
    // Works on the decoded path, so a file really named "x%20y" keeps that name and does not turn
    // into "x y". Under the root no second slash is added.
    QUrl url = dirUrl;
    QString path = dirUrl.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    url.setPath(path + name, QUrl::DecodedMode);
    return url;
}

// A URL text of a change notification, or an empty URL when it names no absolute URL.
QUrl notifiedUrl(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative()) {
        qCDebug(logCategoryDirLister) << "Ignoring the notification for" << text << "which names no URL";
        return QUrl();
    }
    return withoutTrailingSlash(url);
}
} // namespace

// m_seen makes the test for duplicates quick, while m_listers keeps the order and guarded
// pointers, so flush can pass over a lister deleted in the meantime. A null pointer is ignored,
// which the merge below relies on.
void MCoreDirListerCache::ListerSet::add(MCoreDirLister *lister)
{
    if (lister && !m_seen.contains(lister)) {
        m_seen.insert(lister);
        m_listers.append(lister);
    }
}

void MCoreDirListerCache::ListerSet::add(const ListerSet &other)
{
    for (const QPointer<MCoreDirLister> &lister : other.m_listers) {
        add(lister);
    }
}

// Flushing once at the end lets several queued changes reach a lister together instead of one by
// one.
void MCoreDirListerCache::ListerSet::flush() const
{
    for (const QPointer<MCoreDirLister> &lister : m_listers) {
        if (lister) {
            dOf(lister)->flushPendingItems();
        }
    }
}

// Looks the URL up as it stands, so it must come without a trailing slash. Listers that are still
// listing are included, because they may have shown some of the items already.
MCoreDirListerCache::GuardedListers MCoreDirListerCache::listersOf(const QUrl &dirUrl) const
{
    const auto data = directoryData.constFind(dirUrl);
    if (data == directoryData.cend()) {
        return {};
    }
    return guarded(data->listersCurrentlyHolding + data->listersCurrentlyListing);
}

// True means the folder is in use and deserves an update now. An idle folder is just marked, to be
// listed again when it is next opened, and the answer is false, as it is for an unknown one.
bool MCoreDirListerCache::markDirStale(const QUrl &url)
{
    if (itemsInUse.contains(url)) {
        return true;
    }
    if (CachedDir *dir = idleDirCache.object(url); dir && dir->complete) {
        // Listed again when it is taken back; unwatched until then.
        dir->complete = false;
        if (dir->cacheHoldsWatch) {
            dir->cacheHoldsWatch = false;
            dir->removeWatcher();
        }
    }
    return false;
}

bool MCoreDirListerCache::markRunningJobOutdated(const QUrl &url)
{
    Tovo::ListJob *job = runningJobFor(url);
    if (job) {
        // The worker may have read the folder before the change: list it once more after.
        job->setProperty(NeedAnotherUpdate, true);
    }
    return job;
}

// The name is kept with the job itself, so slotUpdateResult still treats the entry as possibly
// outdated when the timer has emptied pendingFiles before the job ends.
void MCoreDirListerCache::noteChangedDuringListing(const QUrl &fileUrl)
{
    if (Tovo::ListJob *job = runningJobFor(parentOf(fileUrl))) {
        listJobs[job].changedNames.insert(fileUrl.fileName(QUrl::FullyDecoded));
    }
}

void MCoreDirListerCache::updateDirectory(const QUrl &dirUrl)
{
    QUrl url = normalisedDirUrl(dirUrl);
    if (url.isEmpty() || !url.isValid()) {
        qCDebug(logCategoryDirLister) << "Not updating" << dirUrl << "which is no folder URL";
        return;
    }
    // The URL may name a file or a folder nobody shows; then its parent's listing covers it. With
    // just "/a" open, an update of "/a/b" lists "/a". If the parent is not in use either, no job
    // is started.
    if (!markDirStale(url)) {
        const QUrl parent = parentOf(url);
        if (parent == url || !markDirStale(parent)) {
            return;
        }
        url = parent;
    }

    const DirectoryData &data = directoryData[url];
    const GuardedListers listers = guarded(data.listersCurrentlyListing);
    const GuardedListers holders = guarded(data.listersCurrentlyHolding);
    if (Tovo::ListJob *job = runningJobFor(url)) {
        // Never killed for an update: its end starts the next one.
        job->setProperty(NeedAnotherUpdate, true);
        return;
    }

    bool killed = false;
    for (const QPointer<MCoreDirLister> &lister : listers) {
        // A lister still waiting for its items from memory gets them now. Otherwise the update
        // would report changes to items it has not been given yet.
        if (lister && dOf(lister)->pendingDeliveryFor(url)) {
            deliverNow(lister, url);
            killed = true;
        }
    }
    if (!listers.isEmpty() && !killed) {
        qCWarning(logCategoryCore) << "The unexpected happened.";
        qCWarning(logCategoryCore) << "listers for" << url << "=" << data.listersCurrentlyListing;
        qCWarning(logCategoryCore) << "job=" << static_cast<Tovo::ListJob *>(nullptr);
        for (const QPointer<MCoreDirLister> &lister : listers) {
            if (lister) {
                qCDebug(logCategoryDirLister)
                    << "lister" << lister.data() << "m_cachedItemsJobs=" << dOf(lister)->m_cachedItemsJobs;
            }
        }
    }
    // A delivery's slots may have released the folder or started its update.
    if (!itemsInUse.contains(url)) {
        return;
    }
    if (Tovo::ListJob *job = runningJobFor(url)) {
        job->setProperty(NeedAnotherUpdate, true);
        return;
    }

    Tovo::ListJob *job = Tovo::listDir(url, Tovo::HideProgressInfo, Tovo::ListJob::IncludeHidden);
    // One lister that wants MIME types is enough, since the entries of the one job serve all
    // listers of the folder.
    const auto wantsMimeTypes = [](const QPointer<MCoreDirLister> &lister) {
        return lister && dOf(lister)->requestMimeTypeWhileListing;
    };
    if (std::any_of(listers.cbegin(), listers.cend(), wantsMimeTypes)
        || std::any_of(holders.cbegin(), holders.cend(), wantsMimeTypes)) {
        job->addMetaData(QStringLiteral("details"), DetailsWithMimeType);
    }
    listJobs.insert(job, RunningListing());
    connect(job, &Tovo::ListJob::entries, this, &MCoreDirListerCache::slotUpdateEntries);
    connect(job, &MJob::result, this, &MCoreDirListerCache::slotUpdateResult);
    for (const QPointer<MCoreDirLister> &lister : listers) {
        if (lister) {
            lister->jobStarted(job);
        }
    }
    // A slot of started() may stop or drop the job while the holders are being told, so it is
    // watched along with them.
    const QPointer<Tovo::ListJob> guard(job);
    for (const QPointer<MCoreDirLister> &holder : holders) {
        if (!holder || !guard) {
            continue;
        }
        holder->jobStarted(job);
        if (!killed) {
            Q_EMIT holder->started(url);
        }
    }
}

// Just collects. A name missing from one batch may still come in the next, so nothing can be
// called deleted until the whole listing is there.
void MCoreDirListerCache::slotUpdateEntries(Tovo::Job *job, const Tovo::UDSEntryList &entries)
{
    if (auto *listJob = qobject_cast<Tovo::ListJob *>(job)) {
        listJobs[listJob].entries += entries;
    }
}

// Compares the finished listing with the stored items and gives each lister the refreshed, new and
// vanished ones. The folder is brought up to date completely before the first signal goes out.
void MCoreDirListerCache::slotUpdateResult(MJob *finished)
{
    auto *job = static_cast<Tovo::ListJob *>(finished);
    // Out of the running jobs before any signal: an update asked for from a slot starts anew.
    const RunningListing listing = listJobs.take(job);
    const QUrl url = withoutTrailingSlash(effectiveJobUrl(job));
    DirectoryData &data = directoryData[url];
    data.moveFinishedToHolding(url);
    const GuardedListers listers = guarded(data.listersCurrentlyHolding + data.listersCurrentlyListing);
    const bool silent = job->property("_mdlc_silent").toBool();

    if (job->error()) {
        // The listers keep what they had; no error is shown for an update.
        for (const QPointer<MCoreDirLister> &lister : listers) {
            if (!lister) {
                continue;
            }
            MCoreDirListerPrivate *d = dOf(lister);
            d->forgetJob(job);
            endCanceled(lister, url, silent);
        }
        processPendingUpdates();
        return;
    }

    CachedDir *dir = itemsInUse.value(url);
    if (!dir) {
        qCWarning(logCategoryCore) << "Internal error: itemsInUse did not contain" << url;
    } else {
        // This also clears the stale mark of a folder that came back from the cache, so it can be
        // cached again later.
        dir->complete = true;
        const bool delayedMimeTypes =
            std::all_of(listers.cbegin(), listers.cend(), [](const QPointer<MCoreDirLister> &lister) {
                return !lister || dOf(lister)->delayedMimeTypes;
            });

        // Matched by name through the folder's index; each old item is matched at most once,
        // and what no entry matched has vanished.
        std::vector<bool> seen(size_t(dir->count()), false);
        MCoreDirLister::ItemPairs changed;
        QList<MFileItem> newItems;
        // Changed items whose URL moved (an entry's own UDS_URL): put in place after the pass.
        MCoreDirLister::ItemPairs moved;
        bool hiddenNamesRead = false;
        QSet<QString> hiddenNames;
        // With a, b and c stored and entries for b, c and d, the marks end as false, true, true: d
        // has no stored item and becomes new, and a, left unmarked, is removed as vanished after
        // the loop.
        for (const Tovo::UDSEntry &entry : listing.entries) {
            const QString name = entry.stringValue(Tovo::UDSEntry::UDS_NAME);
            if (name.isEmpty() || name == QLatin1String("..")) {
                continue;
            }
            if (name == QLatin1String(".")) {
                if (dir->rootItem.isNull()) {
                    dir->rootItem = MFileItem(entry, url, delayedMimeTypes, true);
                    for (const QPointer<MCoreDirLister> &lister : listers) {
                        if (lister && dOf(lister)->rootItem.isNull() && dOf(lister)->topUrl == url) {
                            dOf(lister)->rootItem = dir->rootItem;
                        }
                    }
                }
                continue;
            }
            if (isUnsafeName(name, url)) {
                continue;
            }
            // Positions stay valid through the whole loop because items are replaced in place at
            // most. Adding, moving and removing wait until it is over, or the marks would point at
            // other items.
            const qsizetype index = dir->indexOfName(name);
            MFileItem old;
            bool reported = false;
            if (index >= 0 && !seen[size_t(index)]) {
                seen[size_t(index)] = true;
                old = dir->items().at(index);
                if (!listing.changedNames.isEmpty() && old.isLocalFile() && listing.changedNames.contains(name)) {
                    // Reported while the job ran, so maybe after the worker read it: read
                    // again once this update is in, whether or not the timer did meanwhile.
                    reported = true;
                    pendingFiles.insert(old.localPath());
                } else if (!pendingFiles.empty() && old.isLocalFile()) {
                    // The report came before this job, so the entry is the newer information. It
                    // takes over the file's own refresh, and the item counts as changed even when
                    // cmp sees no difference.
                    reported = pendingFiles.erase(old.localPath()) > 0;
                } else if (!remoteChanges.isEmpty() && !old.isLocalFile()) {
                    reported = remoteChanges.remove(old.url());
                }
                // The entry the old item was made from, unchanged: no item to build or
                // compare. A name hidden by ".hidden" now or then takes the full way.
                if (!reported && hiddenNamesRead && !old.isHidden()
                    && (hiddenNames.isEmpty() || !hiddenNames.contains(name)) && old.entry() == entry) {
                    // Not reached by the first named entry that gets this far: hiddenNamesRead is
                    // still false then, and that entry goes on to markHidden, which loads the
                    // names used here.
                    continue;
                }
            }
            MFileItem item(entry, url, delayedMimeTypes, true);
            markHidden(item, hiddenNamesRead, hiddenNames);
            if (old.isNull()) {
                // A file removed while the job ran stays removed.
                if (listing.removedNames.isEmpty() || !listing.removedNames.contains(name)) {
                    newItems.append(std::move(item));
                }
                continue;
            }
            if (!reported && old.cmp(item)) {
                continue;
            }
            if (item.url() == old.url()) {
                dir->replaceAt(index, item);
            } else {
                moved.append(qMakePair(old, item));
            }
            changed.append(qMakePair(old, std::move(item)));
        }

        MFileItemList vanished;
        if (std::find(seen.cbegin(), seen.cend(), false) != seen.cend()) {
            qsizetype index = 0;
            // The running index relies on the items being visited in order, each of them once.
            // Moved and new items are put in after this, as they would shift the positions the
            // marks refer to.
            dir->removeIf([&](const MFileItem &item) {
                const bool gone = !seen[size_t(index++)];
                if (gone) {
                    vanished.append(item);
                }
                return gone;
            });
        }
        for (const auto &pair : std::as_const(moved)) {
            repositionItem(pair.second, pair.first.url());
        }
        dir->addItems(newItems);
        dir->settle();
        // From here on a slot may change anything: the folder is not touched again.

        for (const QPointer<MCoreDirLister> &lister : listers) {
            if (!lister) {
                continue;
            }
            MCoreDirListerPrivate *d = dOf(lister);
            for (const auto &pair : std::as_const(changed)) {
                d->queueRefreshItem(url, pair.first, pair.second);
            }
            d->queueNewItems(url, newItems);
        }
        if (!vanished.isEmpty()) {
            if (logCategoryDirLister().isDebugEnabled()) {
                for (const MFileItem &item : std::as_const(vanished)) {
                    qCDebug(logCategoryDirLister) << "deleted:" << item.name();
                }
            }
            announceDeleted(listers, vanished);
        }
    }

    for (const QPointer<MCoreDirLister> &lister : listers) {
        if (!lister) {
            continue;
        }
        MCoreDirListerPrivate *d = dOf(lister);
        if (!d->flushPendingItems()) {
            continue;
        }
        // Forgotten before endCompleted, so that the lister can count as idle and get its
        // completed().
        d->forgetJob(job);
        endCompleted(lister, url);
    }

    processPendingUpdates();
    if (job->property(NeedAnotherUpdate).toBool()) {
        updateDirectory(url);
    }
}

// The listers of the folder hear of the lost items first. A lost folder may itself be open
// somewhere, or have open folders below it, and these are then ended as well.
void MCoreDirListerCache::announceDeleted(const GuardedListers &listers, const MFileItemList &deleted)
{
    for (const QPointer<MCoreDirLister> &lister : listers) {
        if (lister) {
            dOf(lister)->reportDeleted(deleted);
        }
    }
    for (const MFileItem &item : deleted) {
        if (item.isDir()) {
            removeDirTree(item.url());
        }
    }
}

// Items are kept in URL order, so a new URL means a new place: in a folder with a and m, renaming
// a to z takes a out and inserts z after m. An item with the same URL is replaced on the spot.
void MCoreDirListerCache::repositionItem(const MFileItem &item, const QUrl &oldUrl)
{
    if (CachedDir *own = itemsInUse.value(withoutTrailingSlash(oldUrl));
        own && !own->rootItem.isNull() && own->rootItem.url() == oldUrl && item.url() == oldUrl) {
        // A shown folder's own item, refreshed: listers opening it later get the new one.
        own->rootItem = item;
    }
    const QUrl folder = parentOf(oldUrl);
    CachedDir *dir = dirItemFor(folder);
    if (!dir) {
        return;
    }
    const qsizetype index = dir->lowerBound(oldUrl);
    // lowerBound gives the place where the URL belongs, which may be the end or hold another item,
    // so the match has to be checked.
    const bool found = index < dir->count() && dir->items().at(index).url() == oldUrl;
    if (found && item.url() == oldUrl) {
        dir->replaceAt(index, item);
        return;
    }
    if (found) {
        dir->removeAt(index);
    }
    // An item that moved to another folder is that folder's listing's business.
    if (parentOf(item.url()) == folder) {
        dir->insertSorted(item);
    }
}

void MCoreDirListerCache::dropItem(const QUrl &url)
{
    CachedDir *dir = dirItemFor(parentOf(url));
    if (!dir) {
        return;
    }
    const qsizetype index = dir->lowerBound(url);
    if (index < dir->count() && dir->items().at(index).url() == url) {
        dir->removeAt(index);
    }
}

// The listers of the parent folder show the item in their list, and those of the folder itself, if
// it is one, have it as their root. The set keeps a lister showing both from getting it twice. The
// result goes back to the caller, who flushes it once everything is queued.
MCoreDirListerCache::ListerSet MCoreDirListerCache::queueRefresh(const MFileItem &oldItem, const MFileItem &newItem)
{
    const QUrl parent = parentOf(oldItem.url());
    const QUrl ownUrl = withoutTrailingSlash(oldItem.url());
    ListerSet result;
    for (MCoreDirLister *lister : listersOf(parent)) {
        result.add(lister);
    }
    if (oldItem.isDir()) {
        for (MCoreDirLister *lister : listersOf(ownUrl)) {
            result.add(lister);
        }
    }
    for (const QPointer<MCoreDirLister> &lister : result.listers()) {
        if (!lister) {
            continue;
        }
        MCoreDirListerPrivate *d = dOf(lister);
        if (oldItem.isDir() && !d->rootItem.isNull() && oldItem == d->rootItem) {
            // The pair given to this lister starts from the root item it actually had, which may
            // be another copy than oldItem.
            const MFileItem previousRoot = std::exchange(d->rootItem, newItem);
            d->queueRefreshItem(oldItem.url(), previousRoot, newItem);
        } else {
            d->queueRefreshItem(parent, oldItem, newItem);
        }
    }
    return result;
}

// ---- The change queue

void MCoreDirListerCache::processPendingUpdates()
{
    // Taken out as a whole, so files reported by slots during this run land in a fresh set and
    // wait for the next one.
    const std::set<QString> files = std::exchange(pendingFiles, {});
    ListerSet toFlush;
    QList<QUrl> gone;
    for (const QString &path : files) {
        MFileItem item = findByUrl(nullptr, QUrl::fromLocalFile(path));
        if (item.isNull()) {
            continue;
        }
        const MFileItem old = item;
        item.refresh();
        // A report without a visible difference, seen after reading the file again, gives no
        // signal.
        if (old.cmp(item)) {
            continue;
        }
        if (item.exists()) {
            repositionItem(item, old.url());
        } else {
            gone.append(old.url());
        }
        toFlush.add(queueRefresh(old, item));
    }
    toFlush.flush();
    // A vanished file reached the listers as a pair whose new item does not exist.
    for (const QUrl &url : std::as_const(gone)) {
        dropItem(url);
    }
    // Taken after the flush, so folders queued by its slots are still handled in this run.
    const std::set<QString> dirs = std::exchange(pendingDirs, {});
    for (const QString &path : dirs) {
        updateDirectory(QUrl::fromLocalFile(path));
    }
}

void MCoreDirListerCache::queueFileUpdate(const QUrl &url)
{
    const QUrl folder = parentOf(url);
    if (findByUrl(nullptr, url).isNull()) {
        // Maybe a new file: its folder's listing will show it.
        queueDirUpdate(folder);
        return;
    }
    noteChangedDuringListing(url);
    // The order of the tests matters: for an idle folder the stale mark is all that is needed, so
    // nothing is queued, and the timer starts just for a path that was not waiting already.
    if (markDirStale(folder) && pendingFiles.insert(url.toLocalFile()).second && !updateTimer.isActive()) {
        updateTimer.start(UpdateDelayMs);
    }
}

void MCoreDirListerCache::queueDirUpdate(const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty()) {
        return;
    }
    // The folder's listing covers its direct entries: their own refreshes go. They are one
    // range of the ordered set, deeper paths among them kept.
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    // For "/a" with "/a/x", "/a/x/y" and "/ab" waiting, the search starts at the prefix "/a/":
    // "/a/x" is erased, "/a/x/y" has a further slash and stays, and "/ab" ends the loop.
    for (auto it = pendingFiles.lower_bound(prefix); it != pendingFiles.end() && it->startsWith(prefix);) {
        if (it->indexOf(QLatin1Char('/'), prefix.size()) < 0) {
            it = pendingFiles.erase(it);
        } else {
            ++it;
        }
    }
    if (markRunningJobOutdated(url)) {
        // Its end lists the folder again.
        return;
    }
    if (markDirStale(url) && pendingDirs.insert(path).second && !updateTimer.isActive()) {
        updateTimer.start(UpdateDelayMs);
    }
}

// The URL itself comes first, followed by the symlinked names it was opened under, so the result
// has at least one element. It is a copy, because handling an alias may change the records.
QList<QUrl> MCoreDirListerCache::aliasesOf(const QUrl &url) const
{
    QList<QUrl> result{url};
    const auto aliases = symlinkAliases.constFind(url);
    if (aliases == symlinkAliases.cend()) {
        return result;
    }
    QList<QUrl> known = *aliases;
    if (known.size() > 1) {
        std::sort(known.begin(), known.end());
        known.erase(std::unique(known.begin(), known.end()), known.end());
    }
    result += known;
    qCDebug(logCategoryDirLister) << url << "known as" << known;
    return result;
}

void MCoreDirListerCache::updateDirAndAliases(const QUrl &url)
{
    for (const QUrl &alias : aliasesOf(url)) {
        updateDirectory(alias);
    }
}

// ---- Watcher reports

void MCoreDirListerCache::slotFileDirty(const QString &path)
{
    // A changed folder can mean two things, so both are queued: its contents through
    // queueDirUpdate, and its own item as an entry of its parent through queueFileUpdate.
    if (!QDir::isAbsolutePath(path)) {
        qCDebug(logCategoryDirLister) << "Ignoring a report for" << path << "which is no absolute path";
        return;
    }
    const QUrl url = withoutTrailingSlash(QUrl::fromLocalFile(path));
    bool isDir = false;
    // A known item answers without a disk access; stat is asked just for a path no folder in
    // memory holds.
    if (const MFileItem item = findByUrl(nullptr, url); !item.isNull()) {
        isDir = item.isDir();
    } else {
        struct stat info;
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            return;
        }
        isDir = S_ISDIR(info.st_mode);
    }
    if (isDir) {
        for (const QUrl &alias : aliasesOf(url)) {
            queueDirUpdate(alias);
        }
    }
    // A folder's own item (its permissions, its times) is shown in its parent's listers too.
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty()) {
        return;
    }
    // If "/data/real" is also open as "/home/link", a report on "/data/real/f" queues both
    // "/data/real/f" and "/home/link/f".
    for (const QUrl &alias : aliasesOf(parentOf(url))) {
        queueFileUpdate(childUrl(alias, name));
    }
}

void MCoreDirListerCache::slotFileCreated(const QString &path)
{
    if (!QDir::isAbsolutePath(path)) {
        qCDebug(logCategoryDirLister) << "Ignoring a report for" << path << "which is no absolute path";
        return;
    }
    // Starts the listing without the timer's wait. Further files created while it runs just mark
    // the job, so a burst leads to one more listing and not to one for each file.
    updateDirAndAliases(parentOf(QUrl::fromLocalFile(path)));
}

void MCoreDirListerCache::slotFileDeleted(const QString &path)
{
    if (!QDir::isAbsolutePath(path)) {
        qCDebug(logCategoryDirLister) << "Ignoring a report for" << path << "which is no absolute path";
        return;
    }
    const QUrl url = withoutTrailingSlash(QUrl::fromLocalFile(path));
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty()) {
        return;
    }
    QList<QUrl> removed;
    for (const QUrl &alias : aliasesOf(parentOf(url))) {
        removed.append(childUrl(alias, name));
    }
    removeUrls(removed);
}

// ---- Change notifications

void MCoreDirListerCache::slotFilesAdded(const QString &urlDirectory)
{
    const QUrl url = notifiedUrl(urlDirectory);
    if (!url.isEmpty()) {
        updateDirAndAliases(url);
    }
}

void MCoreDirListerCache::slotFilesRemoved(const QStringList &fileList)
{
    QList<QUrl> urls;
    urls.reserve(fileList.size());
    for (const QString &text : fileList) {
        const QUrl url = notifiedUrl(text);
        if (!url.isEmpty()) {
            urls.append(url);
        }
    }
    removeUrls(urls);
}

void MCoreDirListerCache::slotFilesChanged(const QStringList &fileList)
{
    QList<QUrl> dirsToUpdate;
    for (const QString &text : fileList) {
        const QUrl url = notifiedUrl(text);
        if (url.isEmpty()) {
            continue;
        }
        const MFileItem item = findByUrl(nullptr, url);
        if (item.isNull()) {
            qCDebug(logCategoryDirLister) << "item not found for" << url;
            continue;
        }
        if (url.isLocalFile()) {
            noteChangedDuringListing(url);
            pendingFiles.insert(url.toLocalFile());
        } else {
            // Compared when the folder's update listing ends, whatever cmp says.
            remoteChanges.insert(url, item);
            const QUrl parent = parentOf(url);
            if (!dirsToUpdate.contains(parent)) {
                dirsToUpdate.prepend(parent);
            }
        }
    }
    // Each parent is listed once, however many of its remote files were named.
    for (const QUrl &dir : std::as_const(dirsToUpdate)) {
        updateDirectory(dir);
    }
    // Local files are refreshed at once, without the timer's wait.
    processPendingUpdates();
}

// Renames the stored item in place instead of listing the folder again and, for a folder, carries
// along the open folders below it. Names that are not in memory are ignored.
void MCoreDirListerCache::slotFileRenamed(const QString &srcUrl, const QString &dstUrl, const QString &dstPath)
{
    const QUrl oldUrl = notifiedUrl(srcUrl);
    const QUrl newUrl = notifiedUrl(dstUrl);
    if (oldUrl.isEmpty() || newUrl.isEmpty()) {
        return;
    }
    if (oldUrl == newUrl || oldUrl.isParentOf(newUrl)) {
        qCDebug(logCategoryDirLister) << "Ignoring the rename of" << oldUrl << "onto itself or into itself:" << newUrl;
        return;
    }
    MFileItem item = findByUrl(nullptr, oldUrl);
    if (item.isNull()) {
        qCDebug(logCategoryDirLister) << "Item not found:" << oldUrl;
        return;
    }
    const MFileItem oldItem = item;
    if (!findByUrl(nullptr, newUrl).isNull()) {
        // Gone before the rename, so that no later update takes the renamed item for it.
        qCDebug(logCategoryDirLister) << newUrl << "already existed, let's delete it";
        removeUrls({newUrl});
    }
    // An entry with a UDS_URL of its own points somewhere else than its folder path suggests. A
    // rename within the folder then changes the shown name and leaves that URL alone.
    const bool nameOnly =
        !item.entry().stringValue(Tovo::UDSEntry::UDS_URL).isEmpty() && parentOf(oldUrl) == parentOf(newUrl);
    if (!nameOnly && item.isDir()) {
        renameDirTree(oldUrl, newUrl);
        // Searched again, since renameDirTree has run slots and re-filed folders, and the item may
        // have changed or gone.
        item = findByUrl(nullptr, oldUrl);
        if (item.isNull()) {
            // Known only as the root item of the renamed folder, which has moved with it.
            return;
        }
    }
    if (!oldItem.isLocalFile() && !oldItem.localPath().isEmpty() && dstPath.isEmpty()) {
        // The new local path is unknown.
        slotFilesChanged({srcUrl});
        return;
    }
    // The URL under which the item is stored at this moment; repositionItem needs it to find the
    // old place once the item carries the new one.
    const QUrl rememberedUrl = item.url();
    if (nameOnly) {
        item.setName(newUrl.fileName());
    } else {
        item.setUrl(newUrl);
    }
    if (!dstPath.isEmpty()) {
        item.setLocalPath(dstPath);
    }
    // A new name may mean a new type, as when "a.txt" becomes "a.png", so the remembered type is
    // renewed before the listers see the item.
    item.refreshMimeType();
    item.determineMimeType();
    repositionItem(item, rememberedUrl);
    queueRefresh(oldItem, item).flush();
}

// ---- Redirections, renames and removals

void MCoreDirListerCache::makeUpdateJob(Tovo::ListJob *job)
{
    // The old connections are cut first, or slotEntries would add the same entries that the update
    // collects for comparison at its end.
    disconnect(job, nullptr, this, nullptr);
    connect(job, &Tovo::ListJob::entries, this, &MCoreDirListerCache::slotUpdateEntries);
    connect(job, &MJob::result, this, &MCoreDirListerCache::slotUpdateResult);
}

// Moves folder and listers from the old URL to the new one. If the target is in use or idle, its
// folder is kept, the old one deleted and the job turned into an update of the target. If it is
// unknown, the old folder is emptied and takes the new URL.
void MCoreDirListerCache::slotRedirection(Tovo::Job *job, const QUrl &url)
{
    auto *listJob = qobject_cast<Tovo::ListJob *>(job);
    if (!listJob) {
        return;
    }
    const QUrl oldUrl = withoutTrailingSlash(listJob->url());
    const QUrl newUrl = withoutTrailingSlash(url);
    if (newUrl == oldUrl) {
        qCDebug(logCategoryDirLister) << "New redirection url same as old, giving up.";
        return;
    }
    if (newUrl.isEmpty() || !newUrl.isValid()) {
        qCDebug(logCategoryDirLister) << "New redirection url is empty, giving up.";
        return;
    }

    // The state moves first; the signals follow, so a slot finds the folder where it now is.
    CachedDir *oldDir = itemsInUse.take(oldUrl);
    const DirectoryData oldData = directoryData.take(oldUrl);
    const QList<MCoreDirLister *> listers = oldData.listersCurrentlyListing;
    const QList<MCoreDirLister *> holders = oldData.listersCurrentlyHolding;
    const QList<MCoreDirLister *> redirected = listers + holders;
    GuardedListers startedOnTarget;
    bool deliverTarget = true;
    bool update = true;

    CachedDir *target = itemsInUse.value(newUrl);
    if (target) {
        delete oldDir;
        Tovo::ListJob *oldJob = runningJobFor(newUrl, listJob);
        DirectoryData &data = directoryData[newUrl];
        // The redirected job lists the same folder as the target's older job, so the older one is
        // given up and its listers follow this one instead.
        for (MCoreDirLister *lister : std::as_const(data.listersCurrentlyListing)) {
            MCoreDirListerPrivate *d = dOf(lister);
            if (oldJob) {
                d->forgetJob(oldJob);
            }
            lister->jobStarted(listJob);
            d->forwardJobProgress(listJob);
        }
        // Joined after the loop, because the redirected listers already follow this job and must
        // not be given it a second time.
        data.listersCurrentlyListing += listers;
        if (oldJob) {
            dropJob(oldJob);
        }
        for (MCoreDirLister *holder : std::as_const(data.listersCurrentlyHolding)) {
            holder->jobStarted(listJob);
        }
        // Noted before the redirected holders join; those get started() for their old URL below,
        // these for the new one.
        startedOnTarget = guarded(data.listersCurrentlyHolding);
        data.listersCurrentlyHolding += holders;
    } else if ((target = idleDirCache.take(newUrl))) {
        delete oldDir;
        itemsInUse.insert(newUrl, target);
        DirectoryData &data = directoryData[newUrl];
        data.listersCurrentlyListing = listers;
        data.listersCurrentlyHolding = holders;
    } else {
        target = oldDir ? oldDir : newCachedDir(oldUrl, QString());
        // The old URL's alias record goes with it; the new one's is made below.
        dirDeleted(target);
        target->rootItem = MFileItem();
        target->clearItems();
        target->moveTo(newUrl);
        resolveAndRecordAlias(newUrl);
        itemsInUse.insert(newUrl, target);
        DirectoryData &data = directoryData[newUrl];
        data.listersCurrentlyListing = listers;
        data.listersCurrentlyHolding = holders;
        deliverTarget = false;
        // Without holders the job stays a first listing of the new URL.
        update = !holders.isEmpty();
    }
    if (target != oldDir) {
        // The watch requests follow the listers: the old folder's went with it.
        for (MCoreDirLister *lister : redirected) {
            if (dOf(lister)->autoUpdate) {
                target->addWatcher();
            }
        }
    }
    if (target->cacheHoldsWatch) {
        // Taken from the cache as listDir takes a folder: the cache's own request ends.
        target->cacheHoldsWatch = false;
        target->removeWatcher();
    }
    if (update) {
        makeUpdateJob(listJob);
    }

    const GuardedListers redirectedListers = guarded(listers);
    const GuardedListers redirectedHolders = guarded(holders);
    for (const QPointer<MCoreDirLister> &lister : redirectedListers) {
        if (lister) {
            dOf(lister)->applyRedirection(oldUrl, newUrl, false);
        }
    }
    for (const QPointer<MCoreDirLister> &holder : redirectedHolders) {
        if (!holder) {
            continue;
        }
        holder->jobStarted(listJob);
        Q_EMIT holder->started(oldUrl);
        if (holder) {
            dOf(holder)->applyRedirection(oldUrl, newUrl, false);
        }
    }
    for (const QPointer<MCoreDirLister> &holder : std::as_const(startedOnTarget)) {
        if (holder) {
            Q_EMIT holder->started(newUrl);
        }
    }
    // A folder that was merely moved has been emptied, so there is nothing in memory to hand out
    // and the items come from the job.
    if (!deliverTarget) {
        return;
    }
    // The target's items at once; the job's entries are compared with them at its end.
    const CachedDir *dir = itemsInUse.value(newUrl);
    if (!dir) {
        return;
    }
    const QList<MFileItem> items = dir->items();
    const MFileItem root = dir->rootItem;
    for (const QPointer<MCoreDirLister> &lister : redirectedListers + redirectedHolders) {
        if (!lister) {
            continue;
        }
        MCoreDirListerPrivate *d = dOf(lister);
        if (d->rootItem.isNull() && d->topUrl == newUrl) {
            d->rootItem = root;
        }
        d->queueNewItems(newUrl, items);
        d->flushPendingItems();
    }
}

// Works in passes over the open folders at or below the old URL: their items are rewritten and
// announced, then the folders are filed under the new keys, then the listers follow. Idle folders
// under the old name are dropped at the end.
void MCoreDirListerCache::renameDirTree(const QUrl &oldDirUrl, const QUrl &newDirUrl)
{
    const QUrl oldUrl = withoutTrailingSlash(oldDirUrl);
    const QUrl newUrl = withoutTrailingSlash(newDirUrl);
    // The new keys are worked out in advance, since itemsInUse must not be changed while it is
    // being walked.
    struct Change
    {
        QUrl oldKey;
        QUrl newKey;
        CachedDir *dir;
    };
    QList<Change> changes;
    ListerSet toFlush;
    const QString oldPath = oldUrl.path();
    for (auto it = itemsInUse.cbegin(); it != itemsInUse.cend(); ++it) {
        if (it.key() != oldUrl && !oldUrl.isParentOf(it.key())) {
            continue;
        }
        // For the old path "/a/b" and the folder "/a/b/c/d", skipping 4 + 1 characters leaves
        // "c/d", which is put behind the new path. For the renamed folder itself nothing is left,
        // and it takes the new URL as it is.
        const QString relative = it.key().path().mid(oldPath.size() + 1);
        QUrl folderUrl = newUrl;
        if (!relative.isEmpty()) {
            QString path = newUrl.path();
            if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) {
                path += QLatin1Char('/');
            }
            folderUrl.setPath(path + relative);
        }
        changes.append({it.key(), withoutTrailingSlash(folderUrl), it.value()});
    }
    for (const Change &change : std::as_const(changes)) {
        CachedDir *dir = change.dir;
        // Alias records follow the folder's URL.
        dirDeleted(dir);
        dir->moveTo(change.newKey);
        resolveAndRecordAlias(change.newKey);
        // Every item changes the same prefix, so the order holds.
        for (qsizetype i = 0; i < dir->count(); ++i) {
            const MFileItem old = dir->items().at(i);
            MFileItem renamed = old;
            renamed.setUrl(childUrl(change.newKey, old.url().fileName(QUrl::FullyDecoded)));
            toFlush.add(queueRefresh(old, renamed));
            dir->replaceAt(i, renamed);
        }
    }
    toFlush.flush();
    for (const Change &change : std::as_const(changes)) {
        // The slots run by the flush may have changed the map, so the key is removed just if it
        // still names this folder.
        if (itemsInUse.value(change.oldKey) == change.dir) {
            itemsInUse.remove(change.oldKey);
        }
        if (CachedDir *existing = itemsInUse.value(change.newKey); existing && existing != change.dir) {
            qCWarning(logCategoryCore) << "Renamed folder" << change.newKey << "replaces the one listed there";
            delete existing;
        }
        itemsInUse.insert(change.newKey, change.dir);
    }
    // A separate pass, once all folders sit under their new keys: redirectListers starts updates
    // and emits signals, and both lead to look-ups by URL.
    for (const Change &change : std::as_const(changes)) {
        redirectListers(change.oldKey, change.newKey);
    }
    evictFromCache(oldUrl);
}

void MCoreDirListerCache::redirectListers(const QUrl &oldDirUrl, const QUrl &newDirUrl)
{
    const QUrl oldUrl = withoutTrailingSlash(oldDirUrl);
    const QUrl newUrl = withoutTrailingSlash(newDirUrl);
    Tovo::ListJob *dropped = runningJobFor(oldUrl);
    if (dropped) {
        // It listed the old name.
        dropJob(dropped);
    }
    const auto data = directoryData.find(oldUrl);
    if (data == directoryData.end()) {
        return;
    }
    const QList<MCoreDirLister *> listers = data->listersCurrentlyListing;
    const QList<MCoreDirLister *> holders = data->listersCurrentlyHolding;
    directoryData.erase(data);
    // The new URL may have listers of its own already, so the moved ones are added to them.
    DirectoryData &target = directoryData[newUrl];
    target.listersCurrentlyListing += listers;
    target.listersCurrentlyHolding += holders;
    for (MCoreDirLister *lister : listers + holders) {
        if (dropped) {
            dOf(lister)->forgetJob(dropped);
        }
    }
    const GuardedListers guardedListers = guarded(listers);
    const GuardedListers guardedHolders = guarded(holders);
    for (const QPointer<MCoreDirLister> &lister : guardedListers) {
        if (lister) {
            Q_EMIT lister->listingDirCanceled(oldUrl);
        }
    }
    // Holders have their items and need no new listing. Those that were still listing lost their
    // job or delivery under the old name, so the folder is updated for them.
    if (!listers.isEmpty()) {
        updateDirectory(newUrl);
        for (const QPointer<MCoreDirLister> &lister : guardedListers) {
            if (lister) {
                Q_EMIT lister->started(newUrl);
            }
        }
    }
    // Listers too: their folder list must name the folder they now list.
    for (const QPointer<MCoreDirLister> &lister : guardedHolders + guardedListers) {
        if (lister) {
            dOf(lister)->applyRedirection(oldUrl, newUrl, true);
        }
    }
}

// An idle copy under a name that was renamed or removed would otherwise be shown if a folder of
// that name is opened later. The keys are copied because removing changes the cache.
void MCoreDirListerCache::evictFromCache(const QUrl &url)
{
    const QList<QUrl> keys = idleDirCache.keys();
    for (const QUrl &key : keys) {
        if (key == url || url.isParentOf(key)) {
            idleDirCache.remove(key);
        }
    }
}

// Ends, for all listers, the folder at this URL and the open ones below it. The URLs are collected
// first, because releasing a folder changes itemsInUse.
void MCoreDirListerCache::removeDirTree(const QUrl &dirUrl)
{
    const QUrl url = withoutTrailingSlash(dirUrl);
    QList<QUrl> affected;
    for (auto it = itemsInUse.cbegin(); it != itemsInUse.cend(); ++it) {
        if (it.key() == url || url.isParentOf(it.key())) {
            affected.append(it.key());
        }
    }
    if (affected.isEmpty()) {
        evictFromCache(url);
        return;
    }
    const MMountPoint::List mountPoints = MMountPoint::possibleMountPoints(MMountPoint::NeedMountOptions);
    for (const QUrl &folder : std::as_const(affected)) {
        if (CachedDir *dir = itemsInUse.value(folder)) {
            // Gone: released, never cached.
            dir->complete = false;
        }
        if (directoryData.contains(folder)) {
            const GuardedListers listers = guarded(directoryData.value(folder).listersCurrentlyListing);
            for (const QPointer<MCoreDirLister> &lister : listers) {
                if (lister) {
                    stopListingDir(lister, folder, false);
                }
            }
            // Read just now, as stopListingDir has turned the listers stopped above into holders;
            // one loop then releases them all.
            const GuardedListers holders = guarded(directoryData.value(folder).listersCurrentlyHolding);
            for (const QPointer<MCoreDirLister> &holder : holders) {
                if (!holder) {
                    continue;
                }
                MCoreDirListerPrivate *d = dOf(holder);
                if (d->topUrl == folder) {
                    // Views learn about the folder before its items go.
                    if (!d->rootItem.isNull()) {
                        Q_EMIT holder->itemsDeleted(MFileItemList{d->rootItem});
                        if (!holder) {
                            continue;
                        }
                    }
                    // Losing its top folder ends everything the lister shows, so its other folders
                    // are released too.
                    forgetDirs(holder);
                    if (holder) {
                        d->rootItem = MFileItem();
                    }
                    continue;
                }
                // A lister with other folders left loses this one and gets clearDir for it; for a
                // lister that had this one alone, clear() says it all and the release stays quiet.
                const bool several = d->dirs.size() >= 2;
                if (several) {
                    d->dirs.removeAll(folder);
                } else {
                    Q_EMIT holder->clear();
                    if (!holder) {
                        continue;
                    }
                    d->dirs.clear();
                }
                forgetDirs(holder, folder, several, mountPoints);
            }
        }
        // Usually null by now, since releasing the last holder removed the folder. One that no
        // lister held is deleted here; deleting a null pointer does nothing.
        delete itemsInUse.take(folder);
    }
    evictFromCache(url);
}

// Works in three stages: the items are taken out of the folders and collected, then the listers
// are told, then the removed folders themselves are ended. Slots therefore run after every named
// item has left its folder.
void MCoreDirListerCache::removeUrls(const QList<QUrl> &urls)
{
    qCDebug(logCategoryDirLister) << urls.size() << "removed";
    // Removed items grouped by the folder that showed them, in URL order.
    QMap<QUrl, MFileItemList> removed;
    QList<QUrl> deletedFolders;
    const auto rememberFolder = [&deletedFolders](const QUrl &url) {
        if (!deletedFolders.contains(url)) {
            deletedFolders.append(url);
        }
    };
    for (const QUrl &removedUrl : urls) {
        const QUrl url = withoutTrailingSlash(removedUrl);
        // The removed URL may itself be an open folder, perhaps under a symlinked name. Its
        // listers are told with its root item.
        for (const QUrl &alias : aliasesOf(url)) {
            if (const CachedDir *dir = dirItemFor(alias)) {
                rememberFolder(alias);
                if (!dir->rootItem.isNull()) {
                    removed[alias].append(dir->rootItem);
                }
            }
        }
        const QString name = url.fileName(QUrl::FullyDecoded);
        if (name.isEmpty()) {
            continue;
        }
        for (const QUrl &alias : aliasesOf(parentOf(url))) {
            CachedDir *dir = dirItemFor(alias);
            if (!dir) {
                continue;
            }
            if (Tovo::ListJob *job = runningJobFor(alias)) {
                // The job may have read the file before it went: neither its entries nor its
                // end may bring it back (a file made again is reported again).
                listJobs[job].removedNames.insert(name);
            }
            const qsizetype index = dir->indexOfName(name);
            if (index < 0) {
                continue;
            }
            const MFileItem item = dir->items().at(index);
            removed[alias].append(item);
            if (item.isDir()) {
                // Both spellings are kept, because the item's own URL may differ from the one
                // named, through an alias or a UDS_URL.
                rememberFolder(url);
                rememberFolder(withoutTrailingSlash(item.url()));
            }
            dir->removeAt(index);
        }
    }
    for (auto it = removed.cbegin(); it != removed.cend(); ++it) {
        // An idle folder has lost the item as well, but it has no entry here and nobody to tell.
        if (directoryData.contains(it.key())) {
            // Listers still listing the folder showed those items too.
            announceDeleted(listersOf(it.key()), it.value());
        }
    }
    // Comes after the items were announced. A folder that announceDeleted has already ended is no
    // longer in use, and then just idle copies are looked for.
    for (const QUrl &folder : std::as_const(deletedFolders)) {
        removeDirTree(folder);
    }
}
