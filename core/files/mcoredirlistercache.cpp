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
        result.setPath(QDir::cleanPath(path), QUrl::TolerantMode);
    }
    return withoutTrailingSlash(result);
}

bool isUnsafeName(const QString &name)
{
    return name.contains(QLatin1Char('/')) || name.contains(QChar(0));
}

MCoreDirListerPrivate *dOf(const MCoreDirLister *lister)
{
    return MCoreDirListerPrivate::get(const_cast<MCoreDirLister *>(lister));
}

// Nothing runs for the lister any more: no job it follows and no delivery due.
bool isIdle(const MCoreDirListerPrivate *d)
{
    return d->jobProgress.isEmpty() && d->m_cachedItemsJobs.isEmpty();
}
} // namespace

MCoreDirListerCache *threadListerCache()
{
    if (!threadCaches.hasLocalData() || !threadCaches.localData()) {
        threadCaches.setLocalData(new MCoreDirListerCache);
    }
    return threadCaches.localData();
}

bool hasThreadListerCache()
{
    return threadCaches.hasLocalData() && threadCaches.localData();
}

void DirectoryData::moveFinishedToHolding(const QUrl &url)
{
    for (qsizetype i = 0; i < listersCurrentlyListing.size();) {
        MCoreDirLister *lister = listersCurrentlyListing.at(i);
        if (MCoreDirListerPrivate::get(lister)->pendingDeliveryFor(url)) {
            ++i;
            continue;
        }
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

MCoreDirListerCache::GuardedListers MCoreDirListerCache::guarded(const QList<MCoreDirLister *> &listers)
{
    GuardedListers result;
    result.reserve(listers.size());
    for (MCoreDirLister *lister : listers) {
        result.append(lister);
    }
    return result;
}

CachedDir *MCoreDirListerCache::newCachedDir(const QUrl &url, const QString &resolvedPath)
{
    return new CachedDir(url, resolvedPath, [this](CachedDir *dir) { dirDeleted(dir); });
}

void MCoreDirListerCache::dirDeleted(CachedDir *dir)
{
    if (dir->resolvedPath.isEmpty()) {
        return;
    }
    const auto aliases = symlinkAliases.find(QUrl::fromLocalFile(dir->resolvedPath));
    if (aliases == symlinkAliases.end()) {
        return;
    }
    aliases->removeAll(dir->url);
    if (aliases->isEmpty()) {
        symlinkAliases.erase(aliases);
    }
}

// ---- Opening a folder

bool MCoreDirListerCache::listDir(MCoreDirLister *lister, const QUrl &dirUrl, bool keep, bool reload)
{
    MCoreDirListerPrivate *d = dOf(lister);
    const QPointer<MCoreDirLister> guard(lister);
    const QUrl url = normalisedDirUrl(dirUrl);

    QString resolvedPath;
    if (url.isLocalFile()) {
        const QString localPath = url.toLocalFile();
        resolvedPath = QFileInfo(localPath).canonicalFilePath();
        if (!resolvedPath.isEmpty() && resolvedPath != localPath) {
            QList<QUrl> &aliases = symlinkAliases[QUrl::fromLocalFile(resolvedPath)];
            if (!aliases.contains(url)) {
                aliases.append(url);
            }
        }
    }

    if (!keep) {
        stop(lister, true);
        forgetDirs(lister);
        if (!guard) {
            return true;
        }
        d->rootItem = MFileItem();
    } else if (d->dirs.contains(url)) {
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
    if (d->topUrl.isEmpty() || !keep) {
        d->topUrl = url;
    }

    CachedDir *dir = itemsInUse.value(url);
    if (!directoryData[url].listersCurrentlyListing.isEmpty()) {
        // A listing is under way: join it.
        Q_EMIT lister->started(url);
        if (!guard || !d->dirs.contains(url)) {
            return true;
        }
        directoryData[url].listersCurrentlyListing.append(lister);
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
        if (job) {
            delivery->suppressCompletion();
        }
        return true;
    }

    directoryData[url].listersCurrentlyListing.append(lister);
    bool fromCache = false;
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
        if (fromCache && dir->cacheHoldsWatch) {
            dir->cacheHoldsWatch = false;
            dir->removeWatcher();
        }
        Q_EMIT lister->started(url);
        if (!guard || !d->dirs.contains(url)) {
            return true;
        }
        new CachedItemsJob(lister, url, reload);
        return true;
    }

    if (reload) {
        idleDirCache.remove(url);
    }
    dir = newCachedDir(url, resolvedPath);
    itemsInUse.insert(url, dir);
    if (d->autoUpdate) {
        dir->addWatcher();
    }
    Tovo::ListJob *job = Tovo::listDir(url, Tovo::HideProgressInfo, Tovo::ListJob::IncludeHidden);
    if (d->requestMimeTypeWhileListing) {
        job->addMetaData(QStringLiteral("details"), DetailsWithMimeType);
    }
    listJobs.insert(job, Tovo::UDSEntryList());
    lister->jobStarted(job);
    d->forwardJobProgress(job);
    connect(job, &Tovo::ListJob::entries, this, &MCoreDirListerCache::slotEntries);
    connect(job, &MJob::result, this, &MCoreDirListerCache::slotResult);
    connect(job, &Tovo::ListJob::redirection, this, &MCoreDirListerCache::slotRedirection);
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
    const bool delayedMimeTypes = std::all_of(listers.cbegin(), listers.cend(),
                                              [](MCoreDirLister *lister) { return dOf(lister)->delayedMimeTypes; });

    QList<MFileItem> newItems;
    newItems.reserve(entries.size());
    bool hiddenNamesRead = false;
    QSet<QString> hiddenNames;
    for (const Tovo::UDSEntry &entry : entries) {
        const QString name = entry.stringValue(Tovo::UDSEntry::UDS_NAME);
        if (name.isEmpty() || name == QLatin1String("..")) {
            continue;
        }
        if (name == QLatin1String(".")) {
            MFileItem root = findByUrl(nullptr, url);
            if (root.isNull()) {
                root = MFileItem(entry, url, delayedMimeTypes, true);
            }
            dir->rootItem = root;
            for (MCoreDirLister *lister : listers) {
                MCoreDirListerPrivate *d = dOf(lister);
                if (d->rootItem.isNull() && d->topUrl == url) {
                    d->rootItem = root;
                }
            }
            continue;
        }
        if (isUnsafeName(name)) {
            // Such a name would make an item outside its folder.
            qCWarning(logCategoryCore) << "Dropping the entry" << name << "of" << url
                                       << "whose name holds a \"/\" or a NUL";
            continue;
        }
        MFileItem item(entry, url, delayedMimeTypes, true);
        if (!hiddenNamesRead) {
            hiddenNamesRead = true;
            const QString localPath = item.localPath();
            if (!localPath.isEmpty()) {
                hiddenNames = hiddenNamesFor(QFileInfo(localPath).absolutePath());
            }
        }
        if (!hiddenNames.isEmpty() && hiddenNames.contains(name)) {
            item.setHidden();
        }
        newItems.append(std::move(item));
    }

    std::stable_sort(newItems.begin(), newItems.end());
    dir->mergeSorted(newItems);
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
        for (const MFileItem &item : std::as_const(newItems)) {
            d->queueNewItem(url, item);
        }
        d->flushPendingItems();
    }
}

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
            if (!silent) {
                Q_EMIT lister->listingDirCanceled(url);
                if (!lister) {
                    continue;
                }
            }
            if (isIdle(d)) {
                d->complete = true;
                if (!silent) {
                    Q_EMIT lister->canceled();
                }
            }
        }
        // The folder keeps the items received so far and stays incomplete, so it is never cached.
    } else {
        if (CachedDir *dir = itemsInUse.value(url)) {
            dir->complete = true;
        } else {
            qCWarning(logCategoryCore) << "Internal error: itemsInUse did not contain" << url;
        }
        for (const QPointer<MCoreDirLister> &lister : listers) {
            if (!lister) {
                continue;
            }
            MCoreDirListerPrivate *d = dOf(lister);
            d->forgetJob(job);
            Q_EMIT lister->listingDirCompleted(url);
            if (lister && isIdle(d)) {
                d->complete = true;
                Q_EMIT lister->completed();
            }
        }
    }

    processPendingUpdates();
    if (job->property("need_another_update").toBool()) {
        updateDirectory(url);
    }
}

void MCoreDirListerCache::slotRedirection(Tovo::Job *job, const QUrl &url)
{
    Q_UNUSED(job)
    qCDebug(logCategoryDirLister) << "redirection to" << url << "not followed by the cache";
}

// ---- Hidden names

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
    const QDateTime mtime =
        QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
    if (const HiddenNames *cached = hiddenFileCache.object(path); cached && cached->mtime == mtime) {
        return cached->names;
    }
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {};
    }
    QByteArray content;
    // Checked again on what was opened, which may have been swapped since the look.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxHiddenFileSize) {
        content.resize(qsizetype(info.st_size));
        qsizetype done = 0;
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
        content.truncate(done);
    } else {
        ::close(fd);
        return {};
    }
    ::close(fd);

    auto *names = new HiddenNames;
    names->mtime = mtime;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            names->names.insert(QString::fromUtf8(line));
        }
    }
    const QSet<QString> result = names->names;
    hiddenFileCache.insert(path, names, 1);
    return result;
}

// ---- Stopping

void MCoreDirListerCache::stop(MCoreDirLister *lister, bool silent)
{
    const QPointer<MCoreDirLister> guard(lister);
    const QList<QUrl> dirs = dOf(lister)->dirs;
    for (const QUrl &url : dirs) {
        if (!guard) {
            return;
        }
        stopListingDir(lister, url, silent);
    }
}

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
    if (silent) {
        job->setProperty("_mdlc_silent", true);
    }
    job->kill(MJob::EmitResult);
}

void MCoreDirListerCache::dropJob(Tovo::ListJob *job)
{
    listJobs.remove(job);
    disconnect(job, nullptr, this, nullptr);
    job->kill(MJob::Quietly);
}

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
    Q_EMIT lister->clear();
    if (!guard) {
        return;
    }
    // Emptied first: during the signals below dirs never names a folder that is gone.
    const QList<QUrl> dirs = std::exchange(d->dirs, {});
    const MMountPoint::List mountPoints = MMountPoint::possibleMountPoints(MMountPoint::NeedMountOptions);
    for (const QUrl &url : dirs) {
        if (!guard) {
            return;
        }
        forgetDirs(lister, url, false, mountPoints);
    }
}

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
        d->dirs.removeAll(url);
        Q_EMIT lister->clearDir(url);
    }
}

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
    QList<MFileItem> items;
    MFileItem root;
    if (!dir) {
        qCWarning(logCategoryCore) << "Can't find item for directory" << url << "anymore";
    } else {
        items = dir->items();
        root = dir->rootItem;
        reload = reload || !dir->complete;
    }
    // Released before the items go out, so that a slot that stops the lister finds no
    // delivery left to cancel.
    releaseCachedItemsJob(job, lister, url);
    if (dir) {
        if (d->rootItem.isNull() && !root.isNull() && d->topUrl == url) {
            d->rootItem = root;
        }
        if (!items.isEmpty()) {
            for (const MFileItem &item : std::as_const(items)) {
                d->queueNewItem(url, item);
            }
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
        if (reload) {
            updateDirectory(url);
        }
    }
}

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
    return idleDirCache.object(url);
}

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

// ---- Updates, watcher reports and change notifications
//
// The state they work on (the pending sets, the timer, the aliases, the remote changes and the
// entry lists of update jobs) is kept above; the reactions are not there yet.

void MCoreDirListerCache::updateDirectory(const QUrl &url)
{
    qCDebug(logCategoryDirLister) << "update of" << url << "not run";
}

void MCoreDirListerCache::slotFilesAdded(const QString &urlDirectory)
{
    qCDebug(logCategoryDirLister) << "files added in" << urlDirectory;
}

void MCoreDirListerCache::slotFilesRemoved(const QStringList &fileList)
{
    qCDebug(logCategoryDirLister) << "files removed:" << fileList.size();
}

void MCoreDirListerCache::slotFilesChanged(const QStringList &fileList)
{
    qCDebug(logCategoryDirLister) << "files changed:" << fileList.size();
}

void MCoreDirListerCache::slotFileRenamed(const QString &srcUrl, const QString &dstUrl, const QString &dstPath)
{
    qCDebug(logCategoryDirLister) << "renamed" << srcUrl << "to" << dstUrl << dstPath;
}

void MCoreDirListerCache::slotFileDirty(const QString &path)
{
    qCDebug(logCategoryDirLister) << "dirty:" << path;
}

void MCoreDirListerCache::slotFileCreated(const QString &path)
{
    qCDebug(logCategoryDirLister) << "created:" << path;
}

void MCoreDirListerCache::slotFileDeleted(const QString &path)
{
    qCDebug(logCategoryDirLister) << "deleted:" << path;
}

void MCoreDirListerCache::slotUpdateEntries(Tovo::Job *job, const Tovo::UDSEntryList &entries)
{
    auto *listJob = qobject_cast<Tovo::ListJob *>(job);
    if (listJob) {
        listJobs[listJob] += entries;
    }
}

void MCoreDirListerCache::slotUpdateResult(MJob *job)
{
    listJobs.remove(static_cast<Tovo::ListJob *>(job));
}

void MCoreDirListerCache::processPendingUpdates()
{
    pendingFiles.clear();
    pendingDirs.clear();
}
