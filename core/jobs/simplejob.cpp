/*
 * Carries a job that gives one command to a worker from creation to result. The constructor checks
 * the URL and files the job; on its turn the scheduler calls SimpleJobPrivate::start(), which
 * connects the worker and sends metadata and command. The end arrives in slotFinished(), directly
 * or through slotError(), and returns the worker before the result is emitted. Killing a job, or
 * deleting it while it is filed, goes through the scheduler's abortJob() instead. The m_ended flag
 * keeps slotFinished() from emitting a result for a job that is already over. The free functions
 * at the end build jobs for particular commands.
 */
#include "simplejob.h"
#include "simplejob_p.h"

#include "errorcodes.h"
#include "jobtracker.h"
#include "jobuidelegateextension.h"
#include "jobuidelegatefactory.h"
#include "murlauthorized.h"
#include "packing_p.h"
#include "scheduler_p.h"
#include "tovocorelogging.h"
#include "worker.h"
#include "workercommands.h"

#include <QDataStream>
#include <QTimer>

namespace Tovo {

SimpleJobPrivate::SimpleJobPrivate(const QUrl &url, int command, const QByteArray &packedArgs)
    : m_packedArgs(packedArgs),
      m_url(url),
      m_command(command)
{ }

SimpleJobPrivate::~SimpleJobPrivate() = default;

void SimpleJobPrivate::init()
{
    Q_Q(SimpleJob);
    if (m_url.isValid() && !m_url.scheme().isEmpty()) {
        // Without a scheduler, during process teardown, the job stays unfiled and does not start.
        if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
            scheduler->enqueueJob(q);
        }
        return;
    }
    // The text names the URL without its password: it ends up in messages and logs.
    const QString text = m_url.toString(QUrl::RemovePassword);
    qCWarning(logCategoryCore) << "Invalid URL:" << text;
    q->setError(ERR_MALFORMED_URL);
    q->setErrorText(text);
    // Deferred because this still runs in the constructor: the caller needs a chance to connect
    // before the result is emitted. The serial is 0 on this path, so slotFinished() has nothing to
    // release.
    QTimer::singleShot(0, q, &SimpleJob::slotFinished);
}

SimpleJob *SimpleJobPrivate::newJob(const QUrl &url, int command, const QByteArray &packedArgs)
{
    return new SimpleJob(*new SimpleJobPrivate(url, command, packedArgs));
}

// The delegate and privilege fields are set after the constructor has already filed the job. That
// works because the queue starts jobs on a later turn of the event loop.
SimpleJob *SimpleJobPrivate::createJob(const QUrl &url, int command, const QByteArray &packedArgs, JobFlags flags)
{
    auto *job = SimpleJobPrivate::newJob(url, command, packedArgs);
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        getJobTracker()->registerJob(job);
    }
    if (!(flags & NoPrivilegeExecution)) {
        SimpleJobPrivate *d = job->d_func();
        d->m_privilegeExecutionEnabled = true;
        switch (command) {
        case CMD_SYMLINK:
            d->m_operationType = CreateSymlink;
            break;
        case CMD_DEL:
            d->m_operationType = DeleteFiles;
            break;
        case CMD_RENAME:
            d->m_operationType = RenameItem;
            break;
        // Other commands keep the default operation type; their callers set it themselves where it
        // matters.
        default:
            break;
        }
    }
    return job;
}

namespace {
// Carries the worker's messages that no job kind handles ahead of the simple job to whichever
// job the worker serves. Made once per worker, a child of it: one set of connections for the
// worker's life instead of one per job, which is most of what starting a short job costs. The
// messages a job kind does handle first (finished, total size, and everything beyond the
// simple job's own) are still connected per job, after the job kind's own handlers.
class WorkerJobLink : public QObject
{
public:
    explicit WorkerJobLink(Worker *worker)
        : QObject(worker)
    {
        // Looked up afresh at each signal, since the worker passes from job to job. Between jobs
        // the result is null and the message is dropped.
        const auto served = [worker]() { return worker->job(); };
        connect(worker, &WorkerInterface::metaData, this, [served](const MetaData &metaData) {
            if (SimpleJob *job = served()) {
                job->slotMetaData(metaData);
            }
        });
        connect(worker, &WorkerInterface::error, this, [served](int code, const QString &text) {
            if (SimpleJob *job = served()) {
                job->slotError(code, text);
            }
        });
        connect(worker, &WorkerInterface::warning, this, [served](const QString &text) {
            if (SimpleJob *job = served()) {
                job->slotWarning(text);
            }
        });
        connect(worker, &WorkerInterface::infoMessage, this, [served](const QString &text) {
            if (SimpleJob *job = served()) {
                Q_EMIT job->infoMessage(job, text);
            }
        });
        connect(worker, &WorkerInterface::connected, this, [served]() {
            if (SimpleJob *job = served()) {
                Q_EMIT job->connected(job);
            }
        });
        // The answer goes back over the worker that asked, with the data of the job it serves at
        // that moment.
        connect(worker, &WorkerInterface::privilegeOperationRequested, this, [worker, served]() {
            if (SimpleJob *job = served()) {
                worker->send(CMD_PRIVILEGE_ANSWER, SimpleJobPrivate::get(job)->privilegeOperationData());
            }
        });
        connect(worker, &WorkerInterface::processedSize, this, [served](filesize_t size) {
            if (SimpleJobPrivate *d = relaysSizes(served())) {
                d->slotProcessedSize(size);
            }
        });
        connect(worker, &WorkerInterface::speed, this, [served](unsigned long bytesPerSecond) {
            if (SimpleJobPrivate *d = relaysSizes(served())) {
                d->slotSpeed(bytesPerSecond);
            }
        });
    }

    static void ensure(Worker *worker)
    {
        const QObjectList &children = worker->children();
        for (QObject *child : children) {
            // The class has no Q_OBJECT macro, so qobject_cast could not be used to recognise it.
            if (dynamic_cast<WorkerJobLink *>(child)) {
                return;
            }
        }
        new WorkerJobLink(worker);
    }

private:
    // A put counts the bytes it sends itself: the worker's sizes and speed are not relayed.
    static SimpleJobPrivate *relaysSizes(SimpleJob *job)
    {
        // Null, when no job is served, and a job that counts its own bytes give the same answer,
        // so the callers need a single check.
        SimpleJobPrivate *d = job ? SimpleJobPrivate::get(job) : nullptr;
        return d && !(d->m_extraFlags & JobPrivate::CountSentBytes) ? d : nullptr;
    }
};
} // namespace

// Runs once per turn of the job, and again after a redirection, possibly with another worker. The
// connections must be made and the job set on the worker before the command goes out, or early
// answers would find no receiver.
void SimpleJobPrivate::start(Worker *worker)
{
    Q_Q(SimpleJob);
    // The scheduler has attached the worker to the job (m_worker) already.
    WorkerJobLink::ensure(worker);
    QObject::connect(worker, &WorkerInterface::finished, q, &SimpleJob::slotFinished);
    if (!(m_extraFlags & CountSentBytes)) {
        // The job is the context object, so the disconnect in releaseJob() removes this lambda
        // together with the slot connection above.
        QObject::connect(worker, &WorkerInterface::totalSize, q, [this](filesize_t size) { slotTotalSize(size); });
    }

    worker->setJob(q);

    const QVariant windowId = q->property("window-id");
    if (windowId.isValid()) {
        // The inserts must come before the metadata is packed below, or the worker would not see
        // them for this command.
        m_outgoingMetaData.insert(QStringLiteral("window-id"), QString::number(windowId.toULongLong()));
    }
    const QVariant userTimestamp = q->property("userTimestamp");
    if (userTimestamp.isValid()) {
        m_outgoingMetaData.insert(QStringLiteral("user-timestamp"), QString::number(userTimestamp.toULongLong()));
    }
    // With no delegate there is no user interface to ask for a password, so the worker is told not
    // to prompt.
    if (!q->uiDelegate()) {
        m_outgoingMetaData.insert(QStringLiteral("no-auth-prompt"), QStringLiteral("true"));
    }
    // Metadata and command in one write: the worker wakes once for both.
    worker->beginBatch();
    if (!m_outgoingMetaData.isEmpty()) {
        worker->send(CMD_META_DATA, pack(m_outgoingMetaData));
    }
    worker->send(m_command, m_packedArgs);
    worker->endBatch();
    // A job suspended while it waited in the queue had no worker to stop then; the suspension is
    // passed on here.
    if (q->isSuspended()) {
        worker->suspend();
    }
}

bool SimpleJobPrivate::isTransferJob() const
{
    return false;
}

// May be called repeatedly: after the first release the worker is null and the serial 0, so both
// blocks are skipped. The scheduler cuts the connections from worker to job, and this function
// those from job to worker.
void SimpleJobPrivate::releaseWorker()
{
    Q_Q(SimpleJob);
    Worker *worker = m_worker;
    if (worker) {
        // The close has to go out before the release, after which the worker may serve another
        // job.
        if (m_command == CMD_OPEN) {
            worker->send(CMD_CLOSE);
        }
        QObject::disconnect(q, nullptr, worker, nullptr);
    }
    if (m_schedSerial) {
        if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
            scheduler->releaseJob(q, worker);
        }
    }
}

// The release comes before the URL changes, because releaseJob() still needs the old URL's host,
// and the old queue must let go of the job. Filing it again then picks the queue by the new
// scheme, so a redirection from http to ftp changes queues. The caller's URL is cleared, so the
// same redirection is not followed twice.
void SimpleJobPrivate::requeueAfterRedirection(QUrl &redirectionUrl)
{
    Q_Q(SimpleJob);
    releaseWorker();
    m_url = redirectionUrl;
    redirectionUrl.clear();
    // A killed job must not get back into a queue, where it would be started after its end.
    if (!(m_extraFlags & KillCalled)) {
        if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
            scheduler->enqueueJob(q);
        }
    }
}

bool SimpleJobPrivate::isRedirectionAllowed(const QUrl &url) const
{
    if (MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), m_url, url)) {
        return true;
    }
    // Display strings: the log never shows a password.
    qCWarning(logCategoryCore) << "Redirection from" << m_url.toDisplayString() << "to" << url.toDisplayString()
                               << "REJECTED!";
    return false;
}

void SimpleJobPrivate::slotTotalSize(filesize_t size)
{
    Q_Q(SimpleJob);
    // A size equal to the known one is dropped, so repeated reports do not set the total again.
    if (size != q->totalAmount(MJob::Bytes)) {
        q->setTotalAmount(MJob::Bytes, size);
    }
}

void SimpleJobPrivate::slotSpeed(unsigned long bytesPerSecond)
{
    Q_Q(SimpleJob);
    q->emitSpeed(bytesPerSecond);
}

void SimpleJobPrivate::slotProcessedSize(filesize_t size)
{
    Q_Q(SimpleJob);
    q->setProcessedAmount(MJob::Bytes, size);
}

SimpleJob::SimpleJob(SimpleJobPrivate &dd)
    : Job(dd)
{
    // Files the job before the constructor body of a derived class has run; nothing in init() may
    // rely on derived state.
    d_func()->init();
}

SimpleJob::~SimpleJob()
{
    Q_D(SimpleJob);
    // A job deleted while scheduled takes its worker with it.
    if (d->m_schedSerial) {
        if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
            scheduler->abortJob(this);
        }
    }
}

const QUrl &SimpleJob::url() const
{
    return d_func()->m_url;
}

// The order matters: killed first, the job would lose its worker to abortJob(). A job that has no
// worker yet is simply killed and nothing is held.
void SimpleJob::putOnHold()
{
    Q_D(SimpleJob);
    if (d->m_worker) {
        if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
            scheduler->holdWorker(this, d->m_url);
        }
    }
    kill(Quietly);
}

// Drops the one held worker of the thread, whichever job put it there.
void SimpleJob::removeOnHold()
{
    if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
        scheduler->dropHeldWorker();
    }
}

bool SimpleJob::isRedirectionHandlingEnabled() const
{
    return d_func()->m_redirectionHandlingEnabled;
}

void SimpleJob::setRedirectionHandlingEnabled(bool handle)
{
    d_func()->m_redirectionHandlingEnabled = handle;
}

bool SimpleJob::doKill()
{
    Q_D(SimpleJob);
    // The flag lets the abort run once, and it also stops requeueAfterRedirection() from filing
    // the job again.
    if (d->m_extraFlags & JobPrivate::KillCalled) {
        qCWarning(logCategoryCore) << this << "killed twice, this is overkill";
    } else {
        d->m_extraFlags |= JobPrivate::KillCalled;
        if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
            scheduler->abortJob(this);
        }
    }
    // A finished signal that still arrives then stops in slotFinished() without emitting a result.
    d->m_ended = true;
    return Job::doKill();
}

bool SimpleJob::doSuspend()
{
    Q_D(SimpleJob);
    // A waiting job has no worker to stop; start() checks isSuspended() once it gets one.
    if (d->m_worker) {
        d->m_worker->suspend();
    }
    return Job::doSuspend();
}

bool SimpleJob::doResume()
{
    Q_D(SimpleJob);
    if (d->m_worker) {
        d->m_worker->resume();
    }
    return Job::doResume();
}

void SimpleJob::slotError(int errorCode, const QString &errorText)
{
    Q_D(SimpleJob);
    setError(errorCode);
    setErrorText(errorText);
    if (errorCode == ERR_UNKNOWN_HOST && d->m_url.host(QUrl::FullyDecoded).isEmpty()) {
        setErrorText(QString());
    }
    slotFinished();
}

void SimpleJob::slotFinished()
{
    Q_D(SimpleJob);
    // The worker goes back even if the job cannot end yet. With subjobs still running this call
    // returns below and leaves the end to a later one.
    d->releaseWorker();
    if (hasSubjobs() || d->m_ended) {
        return;
    }
    if (!error() && d->m_command == CMD_RENAME) {
        // Reads the arguments in the order in which rename() packed them: source, destination,
        // then a flag that is left unread. A change to that packing must be repeated here.
        QDataStream stream(d->m_packedArgs);
        QUrl src;
        QUrl dest;
        stream >> src >> dest;
        if (d->m_uiDelegateExtension) {
            d->m_uiDelegateExtension->updateUrlInClipboard(src, dest);
        }
    }
    // Set before the result goes out, because a slot connected to it may call back into the job.
    // Nothing may touch the job after emitResult(), which can lead to its deletion.
    d->m_ended = true;
    emitResult();
}

void SimpleJob::slotWarning(const QString &text)
{
    Q_EMIT warning(this, text);
}

void SimpleJob::slotMetaData(const MetaData &metaData)
{
    Q_D(SimpleJob);
    d->storeReceivedMetaData(metaData);
    // Applied on arrival, so that by the time releaseJob() passes the configuration to the host's
    // other workers it already holds these settings.
    if (!d->m_internalMetaData.isEmpty()) {
        if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
            scheduler->applyInternalMetaData(this);
        }
    }
}

// Passing HideProgressInfo keeps the job out of the tracker, yet createJob() still enables
// privilege execution for it, with the type DeleteFiles.
SimpleJob *rmdir(const QUrl &url)
{
    return SimpleJobPrivate::createJob(url, CMD_DEL, pack(url, qint8(0)), HideProgressInfo);
}

// Built without createJob(), whose switch has no operation type for this command; the job is not
// registered with the tracker either.
SimpleJob *chmod(const QUrl &url, int permissions)
{
    auto *job = SimpleJobPrivate::newJob(url, CMD_CHMOD, pack(url, permissions));
    job->setUiDelegate(createDefaultJobUiDelegate());
    SimpleJobPrivate *d = SimpleJobPrivate::get(job);
    d->m_privilegeExecutionEnabled = true;
    d->m_operationType = ChangeAttributes;
    return job;
}

SimpleJob *chown(const QUrl &url, const QString &owner, const QString &group)
{
    auto *job = SimpleJobPrivate::newJob(url, CMD_CHOWN, pack(url, owner, group));
    job->setUiDelegate(createDefaultJobUiDelegate());
    SimpleJobPrivate *d = SimpleJobPrivate::get(job);
    d->m_privilegeExecutionEnabled = true;
    d->m_operationType = ChangeAttributes;
    return job;
}

// Gets no delegate, so unless the caller sets one before the job starts, start() sends
// "no-auth-prompt" with it.
SimpleJob *setModificationTime(const QUrl &url, const QDateTime &mtime)
{
    return SimpleJobPrivate::newJob(url, CMD_SET_MODIFICATION_TIME, pack(url, mtime));
}

// Filed under the source URL, so the source's scheme decides which worker does the renaming.
SimpleJob *rename(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    return SimpleJobPrivate::createJob(src, CMD_RENAME, pack(src, dest, qint8(flags & Overwrite)), flags);
}

// Filed under the destination, where the link is created; the target is passed on as plain text
// and is not parsed as a URL.
SimpleJob *symlink(const QString &target, const QUrl &dest, JobFlags flags)
{
    return SimpleJobPrivate::createJob(dest, CMD_SYMLINK, pack(target, dest, qint8(flags & Overwrite)), flags);
}

SimpleJob *special(const QUrl &url, const QByteArray &data, JobFlags flags)
{
    auto *job = SimpleJobPrivate::newJob(url, CMD_SPECIAL, data);
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        getJobTracker()->registerJob(job);
    }
    if (!(flags & NoPrivilegeExecution)) {
        SimpleJobPrivate::get(job)->m_privilegeExecutionEnabled = true;
    }
    return job;
}

SimpleJob *mount(bool ro, const QByteArray &fstype, const QString &dev, const QString &point, JobFlags flags)
{
    // The URL only selects the worker for local files. The leading 1 in the packed data tells this
    // command from the 2 that unmount() sends.
    SimpleJob *job = special(QUrl(QStringLiteral("file:///")),
                             pack(int(1), qint8(ro ? 1 : 0), QString::fromLatin1(fstype), dev, point), flags);
    if (!(flags & HideProgressInfo)) {
        JobPrivate::emitMounting(job, dev, point);
    }
    return job;
}

SimpleJob *unmount(const QString &point, JobFlags flags)
{
    SimpleJob *job = special(QUrl(QStringLiteral("file:///")), pack(int(2), point), flags);
    if (!(flags & HideProgressInfo)) {
        JobPrivate::emitUnmounting(job, point);
    }
    return job;
}

// The leading 2 is read by the worker of the URL's scheme, so it is unrelated to the 2 in
// unmount(). An expiry of 1999 ms is sent as 1 second.
SimpleJob *http_update_cache(const QUrl &url, bool no_cache, const QDateTime &expireDate)
{
    // Whole seconds, truncated toward zero like the integer division.
    const qint64 expiry = expireDate.toMSecsSinceEpoch() / 1000;
    auto *job = SimpleJobPrivate::newJob(url, CMD_SPECIAL, pack(int(2), url, no_cache, expiry));
    job->setUiDelegate(createDefaultJobUiDelegate());
    SimpleJobPrivate::get(job)->m_privilegeExecutionEnabled = true;
    return job;
}

} // namespace Tovo
