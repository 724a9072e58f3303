/*
 * Deletes a list of URLs as one job, in three phases held in m_state. The first examines the
 * sources one after another and sorts what it finds into files, links and folders, with listings
 * of folder contents running alongside. Once no sub-job is left, files and links go first and then
 * folders, deepest first, one removal at a time. A local path is tried on a worker thread and
 * handed to a sub-job if that fails; other URLs go straight to a sub-job. Results return through
 * the event loop to the handler that starts the next step, and m_ended makes late ones harmless.
 */
#include "deletejob.h"
#include "deletejob_p.h"

#include "deletejobioworker_p.h"
#include "errorcodes.h"
#include "filecopyjob.h"
#include "fileoperationnames_p.h"
#include "jobtracker.h"
#include "jobuidelegateextension.h"
#include "jobuidelegatefactory.h"
#include "listjob.h"
#include "mcoredirlister.h"
#include "mdirwatch.h"
#include "mfileitem.h"
#include "mprotocolmanager.h"
#include "statjob.h"
#include "storedtransferjob.h"
#include "tovocorelogging.h"
#include "urlpath_p.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>

// When true, a local source missing from the lister's cache is examined by a StatJob like a remote
// one. When false, statNextSource reads it in place with QFileInfo, which blocks the calling
// thread but saves a job.
bool tovo_resolve_local_urls = true;

namespace Tovo {

namespace {
// How often the progress display hears from the job.
constexpr int ReportIntervalMs = 200;

// Gives the key used in m_recorded and m_unlistedFolders, so "/a/b/" and "/a/./b" both count as
// "/a/b". Lookups in either set must go through here.
QUrl normalized(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
}

// Matching by prefix also covers the "webdavs" and "https" schemes.
bool isHttpLike(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme.startsWith(QLatin1String("webdav"), Qt::CaseInsensitive)
           || scheme.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

// Counts slashes in the normalized path, so "/a/b/" has depth 2. The path stays encoded so that a
// %2F inside a name is not counted as a separator.
int depthOf(const QUrl &url)
{
    return int(normalized(url).path(QUrl::FullyEncoded).count(QLatin1Char('/')));
}
} // namespace

DeleteJobPrivate::DeleteJobPrivate(const QList<QUrl> &sources)
    : m_sources(sources)
{ }

DeleteJobPrivate::~DeleteJobPrivate()
{
    // The thread ends and deletes itself once its removal, if any, returns: a removal stuck on
    // a dead file system must not hang whoever deletes the job.
    if (m_ioThread) {
        if (m_ioWorker) {
            // The result handlers capture this object, so a removal that returns late must no
            // longer reach them.
            QObject::disconnect(m_ioWorker, nullptr, q_ptr, nullptr);
        }
        m_ioThread->quit();
    }
}

// The setup here runs before any source is looked at, because the constructor only schedules the
// examination for the next turn of the event loop.
DeleteJob *DeleteJobPrivate::newJob(const QList<QUrl> &sources, JobFlags flags)
{
    auto *job = new DeleteJob(*new DeleteJobPrivate(sources));
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        getJobTracker()->registerJob(job);
    }
    if (!(flags & NoPrivilegeExecution)) {
        DeleteJobPrivate *d = job->d_func();
        d->m_privilegeExecutionEnabled = true;
        d->m_operationType = PrivilegeOperationKind::DeleteFiles;
    }
    if (JobUiDelegateExtension *extension = job->uiDelegateExtension()) {
        extension->createClipboardUpdater(job, JobUiDelegateExtension::RemoveContent);
    }
    return job;
}

// Examines sources from m_sourceIndex on, until one needs a StatJob or none is left. It is entered
// again from slotResult after each successful stat and after the last running listing.
void DeleteJobPrivate::statNextSource()
{
    Q_Q(DeleteJob);
    if (m_ended) {
        return;
    }
    // The whole list is checked before the first source is recorded, so one malformed URL ends the
    // job with nothing deleted. The password is kept out of the error text.
    if (m_sourceIndex == 0) {
        for (const QUrl &url : std::as_const(m_sources)) {
            if (!url.isValid() || url.scheme().isEmpty()) {
                fail(ERR_MALFORMED_URL, url.toString(QUrl::RemovePassword));
                return;
            }
        }
    }
    if (m_sourceIndex >= m_sources.size()) {
        // Listings may still run; the last of them ends the examination.
        if (!q->hasSubjobs()) {
            finishExamination();
        }
        return;
    }
    m_currentUrl = m_sources.at(m_sourceIndex);
    if (!MProtocolManager::supportsDeleting(m_currentUrl)) {
        ++m_sourceIndex;
        // A slot connected to the warning may delete the job, and this object with it, so only the
        // local guard may be read until it proves the job alive.
        const QPointer<DeleteJob> guard(q);
        Q_EMIT q->warning(q, buildErrorString(ERR_CANNOT_DELETE, m_currentUrl.toDisplayString()));
        if (guard) {
            statNextSource();
        }
        return;
    }

    // Sources a folder view shows already need no stat.
    while (m_sourceIndex < m_sources.size()) {
        m_currentUrl = m_sources.at(m_sourceIndex);
        const MFileItem item = MCoreDirLister::cachedItemForUrl(m_currentUrl);
        if (item.isNull()) {
            break;
        }
        recordSource(m_currentUrl, item.isDir(), item.isLink() || isLinkEntry(item.entry()));
        if (m_ended) {
            return;
        }
        ++m_sourceIndex;
    }

    if (!tovo_resolve_local_urls) {
        while (m_sourceIndex < m_sources.size() && isDirectlyLocal(m_sources.at(m_sourceIndex))) {
            m_currentUrl = m_sources.at(m_sourceIndex);
            const QFileInfo info(QFile::decodeName(nativePathOf(m_currentUrl)));
            // exists() follows links and is false for a dangling one, which can still be deleted;
            // hence the second test.
            if (!info.exists() && !info.isSymLink()) {
                fail(ERR_DOES_NOT_EXIST, m_currentUrl.toDisplayString(QUrl::PreferLocalFile));
                return;
            }
            // A link to a folder is a link.
            recordSource(m_currentUrl, info.isDir(), info.isSymLink());
            if (m_ended) {
                return;
            }
            ++m_sourceIndex;
        }
    }
    // The loops above used up the remaining sources. Entering again takes the branch that waits
    // for listings or ends the examination.
    if (m_sourceIndex >= m_sources.size()) {
        statNextSource();
        return;
    }

    m_currentUrl = m_sources.at(m_sourceIndex);
    // Only one stat runs at a time. slotResult records its answer and moves m_sourceIndex on, so
    // the index still points at this source until then.
    StatJob *job = Tovo::stat(m_currentUrl, StatJob::SourceSide, StatBasic, HideProgressInfo);
    q->addSubjob(job);
}

// Puts a source into exactly one of the three lists, once, even if it was given twice or already
// turned up in a listing. The link test comes before the folder test, so a link to a folder is
// removed like a file and its target is left alone.
void DeleteJobPrivate::recordSource(const QUrl &url, bool isDir, bool isLink)
{
    const QUrl key = normalized(url);
    if (m_recorded.contains(key)) {
        return;
    }
    m_recorded.insert(key);
    if (isDirectlyLocal(url)) {
        // This path is merely noted and gets paused in finishExamination, whereas a folder
        // source's path below is paused at once.
        m_pausedWatchFolders.insert(watchPathOf(url, true));
    }
    if (isLink) {
        m_symlinks.append(url);
    } else if (isDir) {
        m_folders.append(url);
        if (isDirectlyLocal(url)) {
            const QString path = watchPathOf(url, false);
            m_pausedWatchFolders.insert(path);
            m_watches.pause(path);
        }
        // A folder that can be removed recursively is not listed. It counts as one item in the
        // totals however much it holds, and its key in m_unlistedFolders later permits a recursive
        // removal.
        if (MProtocolManager::canDeleteRecursive(url)) {
            m_unlistedFolders.insert(key);
        } else {
            listFolder(url);
        }
    } else {
        m_files.append(url);
    }
}

// Starts a listing without waiting for it, so several may run while further sources are examined.
// Entries arrive in onEntries and the end of the listing in slotResult.
void DeleteJobPrivate::listFolder(const QUrl &url)
{
    Q_Q(DeleteJob);
    ListJob *job = Tovo::listRecursive(url, HideProgressInfo, ListJob::IncludeHidden);
    job->addMetaData(QStringLiteral("details"), QStringLiteral("1"));
    job->setUnrestricted(true);
    QObject::connect(job, &ListJob::entries, q,
                     [this, job](Job *, const UDSEntryList &entries) { onEntries(job, entries); });
    q->addSubjob(job);
}

// Adds the contents of a listed folder to the same lists the sources use. Deletion starts only
// after the last listing has ended, so a refused entry fails the job before anything is removed.
void DeleteJobPrivate::onEntries(ListJob *job, const UDSEntryList &entries)
{
    if (m_ended) {
        return;
    }
    const QUrl folder = job->url();
    for (const UDSEntry &entry : entries) {
        const QString name = entry.stringValue(UDSEntry::UDS_NAME);
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        const QString urlText = entry.stringValue(UDSEntry::UDS_URL);
        QUrl url;
        // A URL given by the entry takes precedence over its name. If there is none and the name
        // is refused, url stays empty and therefore invalid, and the check below ends the job.
        if (!urlText.isEmpty()) {
            url = QUrl(urlText, QUrl::TolerantMode);
        } else if (isSafeRelativeName(name)) {
            url = folder;
            appendPathSegment(url, name);
        }
        // Nothing outside the listed folder is ever deleted on a worker's word.
        if (!url.isValid() || !isStrictlyBelow(url, folder)) {
            qCWarning(logCategoryCore) << "Refusing to delete" << (urlText.isEmpty() ? name : urlText) << "listed in"
                                       << folder.toDisplayString();
            fail(ERR_WORKER_DEFINED, unsafeEntryMessage(folder, urlText.isEmpty() ? name : urlText));
            return;
        }
        const QUrl key = normalized(url);
        // Sources may overlap: with "/a" and "/a/b" both given, "/a/b" is found twice but must be
        // deleted and counted once.
        if (m_recorded.contains(key)) {
            continue;
        }
        m_recorded.insert(key);
        if (isLinkEntry(entry)) {
            m_symlinks.append(url);
        } else if (entry.isDir()) {
            m_folders.append(url);
        } else {
            m_files.append(url);
        }
    }
}

void DeleteJobPrivate::finishExamination()
{
    // The total is fixed here because the lists shrink as deletion goes on, and later percentages
    // need the original count.
    m_totalFilesAndFolders = int(m_files.size() + m_symlinks.size() + m_folders.size());
    // Parents before their children, whatever the order of the sources: folders are taken
    // from the back, so the deepest go first.
    std::stable_sort(m_folders.begin(), m_folders.end(),
                     [](const QUrl &a, const QUrl &b) { return depthOf(a) < depthOf(b); });
    // This must come before m_state changes, since report() publishes the totals only while the
    // state is DeleteStating.
    report();
    // A slot of the report may have killed the job.
    if (m_ended) {
        return;
    }
    for (const QString &path : std::as_const(m_pausedWatchFolders)) {
        m_watches.pause(path);
    }
    m_state = DeleteFiles;
    deleteNextFile();
}

// Starts one removal and returns; its result leads back here. Links follow once m_files is empty,
// and folders once both lists are.
void DeleteJobPrivate::deleteNextFile()
{
    if (m_ended) {
        return;
    }
    if (m_files.isEmpty() && m_symlinks.isEmpty()) {
        m_state = DeleteFolders;
        deleteNextFolder();
        return;
    }
    const bool isLink = m_files.isEmpty();
    // The worker's result does not carry the URL, so onFileRemoved relies on m_currentUrl staying
    // unchanged until it arrives.
    m_currentUrl = isLink ? m_symlinks.first() : m_files.first();
    if (isDirectlyLocal(m_currentUrl)) {
        QMetaObject::invokeMethod(ioWorker(), "rmfile", Qt::QueuedConnection, Q_ARG(QUrl, m_currentUrl),
                                  Q_ARG(bool, isLink));
    } else {
        deleteFileWithSubJob(m_currentUrl, isLink);
    }
}

// On success the entry leaves its list and is counted here. On failure it is still first in its
// list, and deleteFileWithSubJob takes it out while slotResult does the counting, so neither
// happens twice.
void DeleteJobPrivate::onFileRemoved(bool succeeded, bool isLink)
{
    if (m_ended) {
        return;
    }
    if (!succeeded) {
        // The worker says why, in its own words.
        deleteFileWithSubJob(m_currentUrl, isLink);
        return;
    }
    ++m_processedFiles;
    (isLink ? m_symlinks : m_files).removeFirst();
    deleteNextFile();
}

// Expects url to be the first entry of the list that isLink selects, and drops that entry before
// the result is known. The callers pass m_currentUrl, not the list element, so the reference
// outlives the removal.
void DeleteJobPrivate::deleteFileWithSubJob(const QUrl &url, bool isLink)
{
    Q_Q(DeleteJob);
    Job *job = nullptr;
    if (isHttpLike(url)) {
        job = Tovo::http_delete(url, HideProgressInfo);
    } else {
        job = Tovo::file_delete(url, HideProgressInfo);
        job->setParentJob(q);
    }
    (isLink ? m_symlinks : m_files).removeFirst();
    q->addSubjob(job);
}

void DeleteJobPrivate::deleteNextFolder()
{
    Q_Q(DeleteJob);
    if (m_ended) {
        return;
    }
    if (m_folders.isEmpty()) {
        m_watches.restartAll();
        if (m_reportTimer) {
            m_reportTimer->stop();
        }
        // The timer may have last reported up to one interval ago, so the final amounts are set
        // explicitly before the job ends.
        q->setProcessedAmount(MJob::Folders, qulonglong(m_processedFolders));
        q->setProcessedAmount(MJob::Files, qulonglong(m_processedFiles));
        q->emitPercent(qulonglong(m_processedFiles + m_processedFolders), qulonglong(m_totalFilesAndFolders));
        finish();
        return;
    }
    m_currentUrl = m_folders.last();
    if (isDirectlyLocal(m_currentUrl)) {
        QMetaObject::invokeMethod(ioWorker(), "rmdir", Qt::QueuedConnection, Q_ARG(QUrl, m_currentUrl));
    } else {
        // A listed folder should be empty by now and gets a plain removal. Only one that was never
        // listed is removed with its contents.
        deleteFolderWithSubJob(m_currentUrl, m_unlistedFolders.contains(normalized(m_currentUrl)));
    }
}

void DeleteJobPrivate::onFolderRemoved(bool succeeded, int errorCode)
{
    if (m_ended) {
        return;
    }
    if (succeeded) {
        ++m_processedFolders;
        m_folders.removeLast();
        deleteNextFolder();
        return;
    }
    // Only a folder nobody listed may still hold something, and only "not empty" says so. Any
    // other failure (the folder became a link since it was examined) goes to a plain removal,
    // whose error ends the job and leaves a link's target alone.
    const bool notEmpty = errorCode == ENOTEMPTY || errorCode == EEXIST;
    deleteFolderWithSubJob(m_currentUrl, notEmpty && m_unlistedFolders.contains(normalized(m_currentUrl)));
}

// Takes the folder off the back of m_folders at once; slotResult counts it when the sub-job
// succeeds.
void DeleteJobPrivate::deleteFolderWithSubJob(const QUrl &url, bool recursive)
{
    Q_Q(DeleteJob);
    SimpleJob *job = Tovo::rmdir(url);
    job->setParentJob(q);
    if (recursive) {
        job->addMetaData(QStringLiteral("recurse"), QStringLiteral("true"));
    }
    m_folders.removeLast();
    q->addSubjob(job);
}

// Creates the thread and worker on first use, so a job without local items never starts a thread.
// With the job as context object, the handlers run in the job's thread and need no locking.
DeleteJobIOWorker *DeleteJobPrivate::ioWorker()
{
    Q_Q(DeleteJob);
    if (!m_ioWorker) {
        // It has no parent because it may have to outlive the job while a removal is still
        // blocking.
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("DeleteJob"));
        auto *worker = new DeleteJobIOWorker;
        worker->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        QObject::connect(worker, &DeleteJobIOWorker::rmfileResult, q,
                         [this](bool succeeded, bool isLink) { onFileRemoved(succeeded, isLink); });
        QObject::connect(worker, &DeleteJobIOWorker::rmddirResult, q,
                         [this](bool succeeded, int errorCode) { onFolderRemoved(succeeded, errorCode); });
        thread->start(QThread::InheritPriority);
        m_ioWorker = worker;
        m_ioThread = thread;
    }
    return m_ioWorker;
}

// Runs on each timer tick and once from finishExamination. Percentages cover files and folders
// together: with 6 files and 4 folders, finishing the files gives 60, and the folders add the
// rest.
void DeleteJobPrivate::report()
{
    Q_Q(DeleteJob);
    Q_EMIT q->deleting(q, m_currentUrl);
    emitDeleting(q, m_currentUrl);
    switch (m_state) {
    case DeleteStating:
        q->setTotalAmount(MJob::Files, qulonglong(m_files.size() + m_symlinks.size()));
        q->setTotalAmount(MJob::Folders, qulonglong(m_folders.size()));
        break;
    case DeleteFiles:
        q->setProcessedAmount(MJob::Files, qulonglong(m_processedFiles));
        q->emitPercent(qulonglong(m_processedFiles), qulonglong(m_totalFilesAndFolders));
        break;
    case DeleteFolders:
        q->setProcessedAmount(MJob::Folders, qulonglong(m_processedFolders));
        q->emitPercent(qulonglong(m_processedFiles + m_processedFolders), qulonglong(m_totalFilesAndFolders));
        break;
    }
}

// The error must be set before finish(), which emits the result. Callers return right afterwards.
void DeleteJobPrivate::fail(int error, const QString &text)
{
    Q_Q(DeleteJob);
    abandonSubjobs();
    q->setError(error);
    q->setErrorText(text);
    finish();
}

void DeleteJobPrivate::finish()
{
    Q_Q(DeleteJob);
    m_watches.restartAll();
    // Set before the result is emitted, so that anything a connected slot sets off finds the job
    // already ended.
    m_ended = true;
    if (m_reportTimer) {
        m_reportTimer->stop();
    }
    q->emitResult();
}

DeleteJob::DeleteJob(DeleteJobPrivate &dd)
    : Job(dd)
{
    Q_D(DeleteJob);
    d->m_reportTimer = new QTimer(this);
    connect(d->m_reportTimer, &QTimer::timeout, this, [d] { d->report(); });
    d->m_reportTimer->start(ReportIntervalMs);
    // Killed or ended: nothing posted to the input/output thread may go on deleting.
    connect(this, &MJob::finished, this, [d] {
        d->m_ended = true;
        d->m_watches.restartAll();
    });
    // Starting from the event loop gives the caller time to connect signals and finish its setup.
    QTimer::singleShot(0, this, [d] { d->statNextSource(); });
}

DeleteJob::~DeleteJob()
{
    // Killed, or deleted before its end: what it paused is watched again.
    d_func()->m_watches.restartAll();
}

// Returns the sources as they were given, including duplicates and ones that were skipped.
QList<QUrl> DeleteJob::urls() const
{
    Q_D(const DeleteJob);
    return d->m_sources;
}

// Takes the result of every kind of sub-job and uses m_state to tell what it was for. While
// examining, a stat and several listings may be pending; while deleting, there is one at a time.
void DeleteJob::slotResult(MJob *job)
{
    Q_D(DeleteJob);
    if (d->m_ended) {
        removeSubjob(job);
        return;
    }
    switch (d->m_state) {
    case DeleteJobPrivate::DeleteStating:
        removeSubjob(job);
        if (auto *statJob = qobject_cast<StatJob *>(job)) {
            if (job->error()) {
                d->fail(job->error(), job->errorText());
                return;
            }
            const UDSEntry &entry = statJob->statResult();
            d->recordSource(statJob->url(), entry.isDir(), isLinkEntry(entry));
            if (d->m_ended) {
                return;
            }
            ++d->m_sourceIndex;
            d->statNextSource();
            return;
        }
        // A failed listing is no reason to stop: the folder may be empty and still go.
        if (!hasSubjobs()) {
            d->statNextSource();
        }
        return;
    case DeleteJobPrivate::DeleteFiles:
        // Copied before the error check, so the metadata of a failed removal is kept too.
        if (auto *subJob = qobject_cast<Job *>(job)) {
            d->m_incomingMetaData = subJob->metaData();
        }
        if (job->error()) {
            removeSubjob(job);
            // The first failed removal ends the whole job; what was deleted before it is not
            // restored.
            d->fail(job->error(), job->errorText());
            return;
        }
        removeSubjob(job);
        ++d->m_processedFiles;
        d->deleteNextFile();
        return;
    case DeleteJobPrivate::DeleteFolders:
        removeSubjob(job);
        if (job->error()) {
            d->fail(job->error(), job->errorText());
            return;
        }
        ++d->m_processedFolders;
        d->deleteNextFolder();
        return;
    }
}

DeleteJob *del(const QUrl &url, JobFlags flags)
{
    return DeleteJobPrivate::newJob({url}, flags);
}

// An empty list is accepted: the job passes through its phases with nothing to remove and finishes
// without setting an error.
DeleteJob *del(const QList<QUrl> &urls, JobFlags flags)
{
    return DeleteJobPrivate::newJob(urls, flags);
}

} // namespace Tovo
