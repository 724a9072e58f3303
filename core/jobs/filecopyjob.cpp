/*
 * Copies or moves one file by up to three methods in turn: a rename for moves, a copy done by one
 * worker, and a get that feeds a put. begin() runs from a zero timer, so a caller can set the
 * source size and time before returning to the event loop. slotResult() drives the rest: it
 * replaces an unsupported method with the next, adds the chmod and source delete, and finishes
 * when no subjob is left. With get and put, the put starts first, its canResume offer settles the
 * offset, and the two then take turns around m_buffer.
 */
#include "filecopyjob.h"
#include "filecopyjob_p.h"

#include "askuseractioninterface_p.h"
#include "directcopyjob_p.h"
#include "errorcodes.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "mlocalizedstring.h"
#include "mprotocolmanager.h"
#include "packing_p.h"
#include "scheduler_p.h"
#include "simplejob_p.h"
#include "storedtransferjob.h"
#include "tovocorelogging.h"
#include "tovohelpers.h"
#include "transferjob_p.h"
#include "worker.h"
#include "workercommands.h"

#include <QTimer>

namespace Tovo {

namespace {
const QString ModifiedKey = QStringLiteral("modified");

// The same URL, spelt alike: copying a file onto itself would destroy it.
bool isSameUrl(const QUrl &a, const QUrl &b)
{
    // Only the text is compared: /a/../b/ equals /b, while a symbolic link to the same file counts
    // as a different URL.
    constexpr QUrl::FormattingOptions normalized = QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;
    return a.adjusted(normalized) == b.adjusted(normalized);
}

// Null when the job is null, is not a SimpleJob, or has no worker at the moment, so callers test
// the result each time.
Worker *workerOf(Job *job)
{
    auto *simple = qobject_cast<SimpleJob *>(job);
    return simple ? SimpleJobPrivate::get(simple)->m_worker.data() : nullptr;
}
} // namespace

FileCopyJobPrivate::FileCopyJobPrivate(const QUrl &src, const QUrl &dest, int permissions, bool move, JobFlags flags)
    : m_src(src),
      m_dest(dest),
      m_permissions(permissions),
      m_move(move),
      m_flags(flags)
{ }

FileCopyJobPrivate::~FileCopyJobPrivate() = default;

FileCopyJob *FileCopyJobPrivate::newJob(const QUrl &src, const QUrl &dest, int permissions, bool move, JobFlags flags)
{
    // Nothing has to start the job: its constructor queues begin().
    auto *job = new FileCopyJob(*new FileCopyJobPrivate(src, dest, permissions, move, flags));
    // Progress displays show it; a password has no place there.
    job->setProperty("destUrl", dest.toString(QUrl::RemovePassword));
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        getJobTracker()->registerJob(job);
    }
    if (!(flags & NoPrivilegeExecution)) {
        FileCopyJobPrivate *d = job->d_func();
        d->m_privilegeExecutionEnabled = true;
        d->m_operationType = move ? MoveItems : CopyFiles;
    }
    return job;
}

bool FileCopyJobPrivate::sameWorker(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host(QUrl::FullyDecoded) == b.host(QUrl::FullyDecoded) && a.port() == b.port()
           && a.userName(QUrl::FullyDecoded) == b.userName(QUrl::FullyDecoded)
           && a.password(QUrl::FullyDecoded) == b.password(QUrl::FullyDecoded);
}

void FileCopyJobPrivate::begin()
{
    Q_Q(FileCopyJob);
    // The job may have been killed between its creation and the timer.
    if (m_ended) {
        return;
    }
    if (m_move) {
        emitMoving(q, m_src, m_dest);
    } else {
        emitCopying(q, m_src, m_dest);
    }
    // Every method would read the source while replacing it; a worker may not notice when the
    // two are one, so this is refused here for all of them.
    if (isSameUrl(m_src, m_dest)) {
        fail(ERR_IDENTICAL_FILES, m_dest.toDisplayString(QUrl::PreferLocalFile));
        return;
    }
    // A rename needs a single worker that reaches both ends. If the two URLs do not share one, the
    // local side is left to the other side's worker, provided its protocol can rename from or to
    // local files. A move that fits none of these cases becomes a copy, followed by the source
    // delete in slotResult().
    if (m_move) {
        if (sameWorker(m_src, m_dest)) {
            startRename(m_src);
            return;
        }
        if (m_src.isLocalFile() && MProtocolManager::canRenameFromFile(m_dest)) {
            startRename(m_dest);
            return;
        }
        if (m_dest.isLocalFile() && MProtocolManager::canRenameToFile(m_src)) {
            startRename(m_src);
            return;
        }
    }
    chooseCopyMethod();
}

void FileCopyJobPrivate::startRename(const QUrl &workerUrl)
{
    Q_Q(FileCopyJob);
    // The rename command carries no permissions, so slotResult() applies them with a chmod. The
    // flag outlives a refused rename, so the copy that replaces it gets the chmod too.
    m_mustChmod = true;
    SimpleJob *job = SimpleJobPrivate::newJob(workerUrl, CMD_RENAME,
                                              pack(m_src, m_dest, qint8(m_flags & Overwrite ? Overwrite : 0)));
    m_moveJob = job;
    job->setParentJob(q);
    // Qt::ISODate has no fraction of a second: a time of 12:00:00.750 is sent as 12:00:00.
    if (m_modificationTime.isValid()) {
        job->addMetaData(ModifiedKey, m_modificationTime.toString(Qt::ISODate));
    }
    q->addSubjob(job);
    connectProgress(job);
}

// Prefers a copy by one worker, because then the data need not pass through this job. The choice
// rests on what the protocols declare, and for a shared worker on nothing but the match; if the
// worker then answers ERR_UNSUPPORTED_ACTION, slotResult() falls back to startGetPut().
void FileCopyJobPrivate::chooseCopyMethod()
{
    if (sameWorker(m_src, m_dest)) {
        startDirectCopy(m_src);
    } else if (m_src.isLocalFile() && MProtocolManager::canCopyFromFile(m_dest)) {
        startDirectCopy(m_dest);
    } else if (m_dest.isLocalFile() && MProtocolManager::canCopyToFile(m_src)
               && !currentSchedulerPrivate()->hasHeldWorkerFor(m_src)) {
        // A worker held for the source has begun a get of it already: the get picks it up.
        startDirectCopy(m_src);
    } else {
        startGetPut();
    }
}

// workerUrl selects the worker that does the copying; it is either the source or the destination.
// The copy may offer to resume just as a put does, so both share onPutCanResume().
void FileCopyJobPrivate::startDirectCopy(const QUrl &workerUrl)
{
    Q_Q(FileCopyJob);
    DirectCopyJob *job = DirectCopyJob::create(workerUrl, m_src, m_dest, m_permissions, m_flags & Overwrite);
    m_copyJob = job;
    job->setParentJob(q);
    if (m_modificationTime.isValid()) {
        job->addMetaData(ModifiedKey, m_modificationTime.toString(Qt::ISODate));
    }
    q->addSubjob(job);
    connectProgress(job);
    QObject::connect(job, &DirectCopyJob::canResume, q,
                     [this](Job *offering, filesize_t offset) { onPutCanResume(offering, offset); });
}

// Starts only the put. The get is created in answerResume(), because its start offset depends on
// what the put reports about the destination.
void FileCopyJobPrivate::startGetPut()
{
    Q_Q(FileCopyJob);
    m_canResume = false;
    m_resumeAnswerSent = false;
    m_getJob = nullptr;
    TransferJob *job = Tovo::put(m_dest, m_permissions, m_flags | HideProgressInfo);
    m_putJob = job;
    // This job answers the put's offer itself, since the right answer is known only after the get
    // has shown whether it can start at the offset.
    TransferJobPrivate::get(job)->m_ownerAnswersResume = true;
    job->setParentJob(q);
    if (m_modificationTime.isValid()) {
        job->setModificationTime(m_modificationTime);
    }
    QObject::connect(job, &TransferJob::canResume, q,
                     [this](Job *offering, filesize_t offset) { onPutCanResume(offering, offset); });
    QObject::connect(job, &TransferJob::dataReq, q, [this](Job *, QByteArray &data) { onPutDataReq(data); });
    // Progress comes from the get: the put only counts what it was handed.
    q->addSubjob(job);
}

void FileCopyJobPrivate::startSourceDelete()
{
    Q_Q(FileCopyJob);
    SimpleJob *job = file_delete(m_src, HideProgressInfo);
    m_delJob = job;
    job->setParentJob(q);
    q->addSubjob(job);
}

// Forwards a subjob's progress as this job's own. After a method refused at 40 percent, the
// display stays at 40 until its successor reports 41.
void FileCopyJobPrivate::connectProgress(Job *job)
{
    Q_Q(FileCopyJob);
    QObject::connect(job, &MJob::totalSize, q, [q](MJob *, qulonglong size) {
        if (size != q->totalAmount(MJob::Bytes)) {
            q->setTotalAmount(MJob::Bytes, size);
        }
    });
    // Never backwards: a method that takes over after a refusal starts again from 0, and the
    // amount drives the percent, which must not go down.
    QObject::connect(job, &MJob::processedSize, q, [q](MJob *, qulonglong size) {
        if (size > q->processedAmount(MJob::Bytes)) {
            q->setProcessedAmount(MJob::Bytes, size);
        }
    });
    QObject::connect(job, &MJob::percentChanged, q, [q](MJob *, unsigned long percent) {
        if (percent > q->percent()) {
            q->setPercent(percent);
        }
    });
    // A method can be replaced while the user has paused the whole job; the new subjob must then
    // start paused as well.
    if (q->isSuspended()) {
        job->suspend();
    }
}

Worker *FileCopyJobPrivate::putWorker() const
{
    return workerOf(m_putJob);
}

// Receives canResume from three kinds of job. From the put or the direct copy it is an offer to
// continue a partial destination at offset, to be settled by answerResume(). From the get it
// confirms that reading starts at the requested range.
void FileCopyJobPrivate::onPutCanResume(Job *job, filesize_t offset)
{
    Q_Q(FileCopyJob);
    // The test for job keeps a null sender from matching an unset m_getJob.
    if (job == m_getJob && job) {
        m_canResume = true;
        Worker *getWorker = workerOf(m_getJob);
        Worker *worker = putWorker();
        if (getWorker && worker) {
            // The put worker's offset was recorded by answerResume() when it created this get.
            getWorker->setOffset(worker->offset());
        }
        return;
    }
    if (!job || (job != m_putJob && job != m_copyJob)) {
        qCWarning(logCategoryCore) << "unknown job=" << job << "m_getJob=" << m_getJob.data()
                                   << "m_putJob=" << m_putJob.data();
        return;
    }
    if (job == m_putJob) {
        // A put that starts again (redirected) asks again.
        m_resumeAnswerSent = offset == 0;
    }
    if (offset == 0) {
        answerResume(Result_Resume, job, 0);
        return;
    }
    // Continuing a destination at least as long as the source cannot give the source.
    if (m_sourceSize != filesize_t(-1) && offset >= m_sourceSize) {
        answerResume(Result_Overwrite, job, offset);
        return;
    }
    // The question is put in the name of the parent job, if there is one. No question is asked
    // under automatic resuming or with Overwrite; the Result_Resume passed on in the latter case
    // still ends in offset 0, because answerResume() checks the flag first.
    Job *asking = q->parentJob() ? q->parentJob() : q;
    AskUserActionInterface *askUser =
        MProtocolManager::autoResume() || (m_flags & Overwrite) ? nullptr : askUserActionInterface(asking);
    if (!askUser) {
        answerResume(Result_Resume, job, offset);
        return;
    }
    // A put that starts again asks again. Dropping the earlier connection keeps one reply from
    // being handled twice.
    QObject::disconnect(m_askConnection);
    // The offering job may be gone by the time the user replies.
    QPointer<Job> offering(job);
    m_askConnection =
        QObject::connect(askUser, &AskUserActionInterface::askUserRenameResult, q,
                         [this, asking, offering, offset](RenameDialog_Result result, const QUrl &, MJob *askedFor) {
                             // The signal also carries replies meant for other jobs; the
                             // connection has to survive those.
                             if (askedFor != asking) {
                                 return;
                             }
                             QObject::disconnect(m_askConnection);
                             if (offering && !m_ended) {
                                 answerResume(result, offering, offset);
                             }
                         });
    askUser->askUserRename(asking, i18n("File Already Exists"), m_src, m_dest,
                           RenameDialog_Overwrite | RenameDialog_Resume | RenameDialog_NoRename, m_sourceSize, offset,
                           QDateTime(), QDateTime(), QDateTime(), QDateTime());
}

// Turns the decision into a start offset, where 0 means from the beginning. A direct copy gets the
// answer at once. For a put, this creates the get at that offset, and the put worker is answered
// later. Example: the put offers 300 of 1000 bytes and the user resumes; the get is asked for
// range-start 300 and confirms it, so the first data sends true. Without the confirmation
// m_canResume stays false and the put worker is told not to resume.
void FileCopyJobPrivate::answerResume(RenameDialog_Result result, Job *offeringJob, filesize_t offer)
{
    Q_Q(FileCopyJob);
    filesize_t offset = offer;
    if (m_flags & Overwrite) {
        offset = 0;
    } else {
        switch (result) {
        case Result_Overwrite:
        case Result_OverwriteAll:
            offset = 0;
            break;
        case Result_Resume:
        case Result_ResumeAll:
            break;
        default:
            // Skip, Rename and the rest name no offset: appending to a destination that is not
            // a prefix of the source would corrupt it, so they cancel.
            if (offeringJob) {
                q->removeSubjob(offeringJob);
                offeringJob->kill(MJob::Quietly);
            }
            m_putJob = nullptr;
            m_copyJob = nullptr;
            fail(MJob::KilledJobError, QString());
            return;
        }
    }

    if (offeringJob == m_copyJob) {
        // A worker that offered 0 waits for no answer.
        if (offer != 0) {
            if (Worker *worker = workerOf(offeringJob)) {
                worker->sendResumeAnswer(offset != 0);
            }
        }
        return;
    }
    // An offer from a put that is no longer the current one must not start a get.
    if (offeringJob != m_putJob) {
        return;
    }

    if (m_getJob) {
        // The put started over: so does the get, or both would write into one destination.
        q->removeSubjob(m_getJob);
        m_getJob->kill(MJob::Quietly);
        m_getJob = nullptr;
        m_buffer.clear();
    }
    // Each new get has to confirm its range anew; a confirmation from an earlier one says nothing
    // about it.
    m_canResume = false;
    TransferJob *job = Tovo::get(m_src, NoReload, HideProgressInfo);
    m_getJob = job;
    job->setParentJob(q);
    // Offsets and sizes refer to the bytes as stored.
    job->addMetaData(QStringLiteral("AllowCompressedPage"), QStringLiteral("false"));
    if (m_sourceSize != filesize_t(-1)) {
        job->setTotalSize(m_sourceSize);
    }
    if (offset != 0) {
        job->addMetaData(QStringLiteral("range-start"), Tovo::number(offset));
        QObject::connect(job, &TransferJob::canResume, q,
                         [this](Job *confirming, filesize_t at) { onPutCanResume(confirming, at); });
    }
    if (Worker *worker = putWorker()) {
        worker->setOffset(offset);
    }
    // The put has nothing to send yet, so it rests until onGetData() has filled the buffer.
    TransferJobPrivate::get(m_putJob)->suspendInternally();
    q->addSubjob(job);
    connectProgress(job);
    TransferJobPrivate::get(job)->resumeInternally();
    QObject::connect(job, &TransferJob::data, q, [this](Job *, const QByteArray &data) { onGetData(data); });
    QObject::connect(job, &TransferJob::mimeTypeFound, q,
                     [q](Job *, const QString &type) { Q_EMIT q->mimeTypeFound(q, type); });
}

// One half of the pump: arriving data stops the get and wakes the put. onPutDataReq() does the
// reverse, so a fast source cannot fill memory while the destination is slow.
void FileCopyJobPrivate::onGetData(const QByteArray &data)
{
    // The empty chunk is only the get's end marker: the upload ends once the get has
    // succeeded, so a get that fails after it never commits a short destination.
    if (!m_putJob || !m_getJob || data.isEmpty()) {
        return;
    }
    TransferJobPrivate::get(m_getJob)->suspendInternally();
    ++m_pumpStats.getSuspends;
    TransferJobPrivate::get(m_putJob)->resumeInternally();
    m_buffer += data;
    m_pumpStats.peakBuffer = qMax(m_pumpStats.peakBuffer, m_buffer.size());
    m_pumpStats.largestDelivery = qMax(m_pumpStats.largestDelivery, data.size());
    // The first data settles the open offer. This relies on the get confirming its range before it
    // delivers anything; otherwise false would be sent for a get that does start at the offset.
    if (!m_resumeAnswerSent) {
        m_resumeAnswerSent = true;
        if (Worker *worker = putWorker()) {
            worker->sendResumeAnswer(m_canResume);
        }
    }
}

// The other half of the pump: hands over the whole buffer and lets the get fetch more. Once the
// get is gone the put is no longer suspended here; it takes what is left, and its next request
// receives an empty array, which ends the upload.
void FileCopyJobPrivate::onPutDataReq(QByteArray &data)
{
    Q_Q(FileCopyJob);
    if (!m_putJob) {
        return;
    }
    // Data is requested although no offer has come in, so no get was ever created to supply it. A
    // get that has already ended does not lead here, because slotResult() marks the answer as
    // sent.
    if (!m_resumeAnswerSent && !m_getJob) {
        TransferJob *job = m_putJob;
        m_putJob = nullptr;
        q->removeSubjob(job);
        job->kill(MJob::Quietly);
        fail(ERR_INTERNAL, QStringLiteral("'Put' job did not send canResume or 'Get' job did not send data!"));
        return;
    }
    if (m_getJob) {
        TransferJobPrivate::get(m_getJob)->resumeInternally();
        ++m_pumpStats.getResumes;
        TransferJobPrivate::get(m_putJob)->suspendInternally();
    }
    // The exchange empties the buffer in the same step, so no chunk is uploaded twice.
    data = std::exchange(m_buffer, QByteArray());
}

// The error must be in place before finish(), whose emitResult() reports it.
void FileCopyJobPrivate::fail(int error, const QString &text)
{
    Q_Q(FileCopyJob);
    abandonSubjobs();
    q->setError(error);
    q->setErrorText(text);
    finish();
}

void FileCopyJobPrivate::finish()
{
    Q_Q(FileCopyJob);
    QObject::disconnect(m_askConnection);
    // Set before the result goes out, so that late subjob results and user replies find the job
    // ended and change nothing.
    m_ended = true;
    q->emitResult();
}

FileCopyJob::FileCopyJob(FileCopyJobPrivate &dd)
    : Job(dd)
{
    // With this as the context object, the call is dropped if the job is destroyed first.
    QTimer::singleShot(0, this, [this]() { d_func()->begin(); });
}

FileCopyJob::~FileCopyJob() = default;

// A size of -1 means unknown. The size decides whether a partial destination can be continued and
// is passed to the get as its total, so it has to be set before those steps.
void FileCopyJob::setSourceSize(filesize_t size)
{
    Q_D(FileCopyJob);
    d->m_sourceSize = size;
    if (size != filesize_t(-1)) {
        setTotalAmount(MJob::Bytes, size);
    }
}

// Read when a method starts; a later change does not reach a subjob already running. An invalid
// time is not passed on.
void FileCopyJob::setModificationTime(const QDateTime &mtime)
{
    Q_D(FileCopyJob);
    d->m_modificationTime = mtime;
}

QUrl FileCopyJob::srcUrl() const
{
    Q_D(const FileCopyJob);
    return d->m_src;
}

QUrl FileCopyJob::destUrl() const
{
    Q_D(const FileCopyJob);
    return d->m_dest;
}

// Marking the job as ended also covers a kill before begin() has run or while the resume question
// is open.
bool FileCopyJob::doKill()
{
    Q_D(FileCopyJob);
    QObject::disconnect(d->m_askConnection);
    d->m_ended = true;
    return Job::doKill();
}

// Pauses whichever of the transferring subjobs exist. Subjobs created during the pause are handled
// by connectProgress().
bool FileCopyJob::doSuspend()
{
    Q_D(FileCopyJob);
    for (MJob *job : {static_cast<MJob *>(d->m_moveJob), static_cast<MJob *>(d->m_copyJob),
                      static_cast<MJob *>(d->m_getJob), static_cast<MJob *>(d->m_putJob)}) {
        if (job) {
            job->suspend();
        }
    }
    Job::doSuspend();
    return true;
}

bool FileCopyJob::doResume()
{
    Q_D(FileCopyJob);
    for (MJob *job : {static_cast<MJob *>(d->m_moveJob), static_cast<MJob *>(d->m_copyJob),
                      static_cast<MJob *>(d->m_getJob), static_cast<MJob *>(d->m_putJob)}) {
        if (job) {
            job->resume();
        }
    }
    Job::doResume();
    return true;
}

// Handles the end of each subjob. The subjob is removed first, so that the hasSubjobs() test at
// the end counts only those still running or just added.
void FileCopyJob::slotResult(MJob *job)
{
    Q_D(FileCopyJob);
    removeSubjob(job);
    if (d->m_ended) {
        return;
    }
    if (job->error()) {
        // A worker that cannot do it this way hands the job to the next method.
        if (job->error() == ERR_UNSUPPORTED_ACTION && job == d->m_moveJob) {
            d->m_moveJob = nullptr;
            d->chooseCopyMethod();
            return;
        }
        if (job->error() == ERR_UNSUPPORTED_ACTION && job == d->m_copyJob) {
            d->m_copyJob = nullptr;
            d->startGetPut();
            return;
        }
        // Any other error ends the whole job, even if the second half of a get and put pair is
        // still running.
        d->fail(job->error(), job->errorText());
        return;
    }

    // The permissions are set once the destination holds its data, never on a file that may
    // not exist yet.
    const bool dataComplete = job == d->m_copyJob || job == d->m_putJob;
    // Only startRename() sets m_mustChmod; the put and the direct copy are given the permissions
    // when created. A value of -1 leaves the permissions alone.
    if ((dataComplete || job == d->m_moveJob) && d->m_mustChmod) {
        d->m_mustChmod = false;
        if (d->m_permissions != -1) {
            SimpleJob *chmodJob = Tovo::chmod(d->m_dest, d->m_permissions);
            d->m_chmodJob = chmodJob;
            chmodJob->setParentJob(this);
            addSubjob(chmodJob);
        }
    }
    if (dataComplete) {
        d->m_dataWritten = true;
    }

    if (job == d->m_moveJob) {
        d->m_moveJob = nullptr;
    } else if (job == d->m_copyJob) {
        d->m_copyJob = nullptr;
    } else if (job == d->m_getJob) {
        d->m_getJob = nullptr;
        if (d->m_putJob) {
            // A get that ended without data still answers the put's question, as the first
            // data would have: the put worker waits for it.
            if (!d->m_resumeAnswerSent) {
                d->m_resumeAnswerSent = true;
                if (Worker *worker = d->putWorker()) {
                    worker->sendResumeAnswer(d->m_canResume);
                }
            }
            // It asks for the rest and gets the empty end of the data.
            TransferJobPrivate::get(d->m_putJob)->resumeInternally();
        }
    } else if (job == d->m_putJob) {
        d->m_putJob = nullptr;
        // The put may finish while the get is still suspended by onGetData(). The get has to run
        // on to its own end, or this job would wait for it forever.
        if (d->m_getJob) {
            TransferJobPrivate::get(d->m_getJob)->resumeInternally();
        }
    } else if (job == d->m_delJob) {
        d->m_delJob = nullptr;
    } else if (job == d->m_chmodJob) {
        d->m_chmodJob = nullptr;
    }

    // A move deletes its source only once the copy is whole and the get has let go of it.
    if (d->m_move && d->m_dataWritten && !d->m_getJob && !d->m_sourceDeleteStarted) {
        d->m_sourceDeleteStarted = true;
        d->startSourceDelete();
    }
    if (!hasSubjobs()) {
        d->finish();
    }
}

FileCopyJob *file_copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags)
{
    return FileCopyJobPrivate::newJob(src, dest, permissions, false, flags);
}

FileCopyJob *file_move(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags)
{
    FileCopyJob *job = FileCopyJobPrivate::newJob(src, dest, permissions, true, flags);
    // After a move the old URL no longer leads to the file, so clipboard content is to be updated.
    if (JobUiDelegateExtension *extension = job->uiDelegateExtension()) {
        extension->createClipboardUpdater(job, JobUiDelegateExtension::UpdateContent);
    }
    return job;
}

SimpleJob *file_delete(const QUrl &src, JobFlags flags)
{
    SimpleJob *job = SimpleJobPrivate::createJob(src, CMD_DEL, pack(src, qint8(1)), flags);
    // A deleted file has no new URL, so its clipboard entry is to be removed instead of updated.
    if (JobUiDelegateExtension *extension = job->uiDelegateExtension()) {
        extension->createClipboardUpdater(job, JobUiDelegateExtension::RemoveContent);
    }
    return job;
}

} // namespace Tovo
