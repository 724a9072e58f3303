/*
 * Gives the jobs of one thread their workers and takes them back when the jobs end. A job enters
 * through enqueueJob(), which files it in the queue of its scheme; the queue later calls
 * startJob(), which tries the held worker, then the idle pool, then a new worker. releaseJob() is
 * the normal way out and abortJob() the forced one. A nonzero serial marks a job as filed, and
 * both ways out reset it. One worker per thread can be held for a later job on the same URL.
 */
#include "scheduler.h"
#include "scheduler_p.h"

#include "mprotocolinfo.h"
#include "protoqueue_p.h"
#include "simplejob_p.h"
#include "tovocorelogging.h"
#include "worker.h"
#include "workercommands.h"
#include "workerconfig.h"

#include <QPointer>
#include <QThreadStorage>

namespace Tovo {

namespace {
// Deleting the state at thread exit ends the thread's workers; for the main thread that
// happens when the application object is destroyed.
Q_GLOBAL_STATIC(QThreadStorage<SchedulerPrivate *>, s_schedulerStates)

bool isUnsetOrZero(const QString &value)
{
    // A comparison of text, not of numbers: "00" counts as set.
    return value.isEmpty() || value == QLatin1String("0");
}
} // namespace

SchedulerPrivate *currentSchedulerPrivate()
{
    // Must come before the dereference below. Jobs deleted late in the shutdown get null here, and
    // their callers then skip the scheduler.
    if (s_schedulerStates.isDestroyed()) {
        return nullptr;
    }
    QThreadStorage<SchedulerPrivate *> &states = *s_schedulerStates;
    if (!states.hasLocalData()) {
        states.setLocalData(new SchedulerPrivate);
    }
    return states.localData();
}

Scheduler::Scheduler()
{
    setObjectName(QStringLiteral("scheduler"));
}

Scheduler::~Scheduler() = default;

SchedulerPrivate::SchedulerPrivate()
    : m_scheduler(new Scheduler)
{ }

SchedulerPrivate::~SchedulerPrivate()
{
    dropHeldWorker();
    // Cuts the worker-death connections before the queues kill their workers.
    delete m_scheduler;
    m_scheduler = nullptr;
    // The map is emptied before the queues are deleted, so a lookup by protocol made while they go
    // down finds nothing instead of a half-destroyed queue.
    const QHash<QString, ProtoQueue *> protocols = std::exchange(m_protocols, {});
    qDeleteAll(protocols);
}

void SchedulerPrivate::setQueueForProtocol(const QString &protocol, ProtoQueue *queue)
{
    delete m_protocols.take(protocol);
    if (queue) {
        m_protocols.insert(protocol, queue);
    }
}

void SchedulerPrivate::enqueueJob(SimpleJob *job)
{
    SimpleJobPrivate *jobPriv = SimpleJobPrivate::get(job);
    // Kept apart from the URL because releaseJob() and abortJob() must find this same queue again
    // by name.
    jobPriv->m_protocol = jobPriv->m_url.scheme();
    ProtoQueue *queue = queueForProtocol(jobPriv->m_protocol, jobPriv->m_url.host(QUrl::FullyDecoded));
    jobPriv->m_schedSerial = queue->addJob(job);
}

void SchedulerPrivate::startJob(SimpleJob *job, ProtoQueue *queue)
{
    SimpleJobPrivate *jobPriv = SimpleJobPrivate::get(job);
    const QUrl url = jobPriv->m_url;
    bool newWorker = false;
    Worker *worker = takeHeldWorkerForJob(job);
    if (!worker) {
        worker = queue->workerManager().takeIdleWorker(url.host(QUrl::FullyDecoded));
    }
    if (!worker) {
        // A failed creation ends the job from inside createWorker(), and its result slot may
        // delete it: only touch it again through the guard.
        QPointer<SimpleJob> guard(job);
        worker = createWorker(jobPriv->m_protocol, job, url);
        if (!worker) {
            // Usually slotError() has already released the job and zeroed its serial. A surviving
            // job that is still filed is taken out of the queue here.
            if (guard && jobPriv->m_schedSerial) {
                queue->removeJob(job);
                jobPriv->m_schedSerial = 0;
            }
            return;
        }
        newWorker = true;
    }
    jobPriv->m_worker = worker;
    // Configuration, host, metadata and command reach the worker in one write.
    const QPointer<Worker> batched = worker;
    worker->beginBatch();
    configureWorker(worker, url, jobPriv->m_protocol, newWorker);
    jobPriv->start(worker);
    if (batched) {
        batched->endBatch();
    }
}

// The first job of a protocol settles the limits: later calls return the existing queue whatever
// their host. With maxWorkers 5, a MaxConnections of 8 gives min(5, 8) = 5, and -3 gives 1. A 0
// stays 0, which the queue reads as maxWorkers. A value of -1, or one that is no number, falls
// back to the protocol's own per-host limit.
ProtoQueue *SchedulerPrivate::queueForProtocol(const QString &protocol, const QString &host)
{
    if (ProtoQueue *queue = m_protocols.value(protocol)) {
        return queue;
    }
    const int maxWorkers = MProtocolInfo::maxWorkers(protocol);
    int perHost = -1;
    if (!host.isEmpty()) {
        bool ok = false;
        const int maxConnections =
            WorkerConfig::self()->configData(protocol, host, QStringLiteral("MaxConnections")).toInt(&ok, 10);
        if (ok && maxConnections != -1) {
            // Any other negative value would leave the host's jobs waiting for ever.
            perHost = maxConnections < 0 ? 1 : maxConnections;
        }
    }
    if (perHost == -1) {
        perHost = MProtocolInfo::maxWorkersPerHost(protocol);
    }
    auto *queue = new ProtoQueue(this, maxWorkers, qMin(maxWorkers, perHost));
    m_protocols.insert(protocol, queue);
    return queue;
}

void SchedulerPrivate::abortJob(SimpleJob *job)
{
    SimpleJobPrivate *jobPriv = SimpleJobPrivate::get(job);
    // No serial means never filed or already released, so a second abort does nothing.
    if (!jobPriv->m_schedSerial) {
        return;
    }
    Worker *worker = jobPriv->m_worker;
    if (!worker) {
        releaseJob(job, nullptr);
        return;
    }
    // Releasing clears m_worker, hence the local copy above. It also returns a live worker to the
    // idle pool, so the worker is taken out again below before it is killed; otherwise a later job
    // could be handed a dying one.
    releaseJob(job, worker);
    if (ProtoQueue *queue = m_protocols.value(jobPriv->m_protocol)) {
        queue->workerManager().removeIdleWorker(worker);
    }
    // A dead worker is deleted by onWorkerDied(); killing it here would delete it twice.
    if (worker->isAlive()) {
        worker->kill();
    }
}

void SchedulerPrivate::releaseJob(SimpleJob *job, Worker *worker)
{
    SimpleJobPrivate *jobPriv = SimpleJobPrivate::get(job);
    if (ProtoQueue *queue = m_protocols.value(jobPriv->m_protocol)) {
        // The queue is told while the job still carries its serial and worker; both are cleared at
        // the very end.
        queue->removeJob(job);
    }
    if (worker) {
        if (!jobPriv->m_internalMetaData.isEmpty()) {
            // The worker stored settings for its host: hand them to every worker of that host.
            if (ProtoQueue *queue = m_protocols.value(worker->protocol())) {
                const MetaData config =
                    WorkerConfig::self()->configData(worker->protocol(), jobPriv->m_url.host(QUrl::FullyDecoded));
                const QList<Worker *> workers = queue->allWorkers();
                for (Worker *other : workers) {
                    if (other && other->host() == worker->host()) {
                        other->setConfig(config);
                    }
                }
            }
        }
        worker->setJob(nullptr);
        // Cuts the per-job connections made in SimpleJobPrivate::start(), so signals for the
        // worker's next job cannot reach this one.
        QObject::disconnect(worker, nullptr, job, nullptr);
    }
    jobPriv->m_schedSerial = 0;
    jobPriv->m_worker = nullptr;
    jobPriv->m_internalMetaData.clear();
}

// Detaches the worker but leaves the job filed with its serial. The abort that follows in
// SimpleJob::putOnHold() then finds no worker on the job, removes it from the queue and leaves the
// held worker alive.
void SchedulerPrivate::holdWorker(SimpleJob *job, const QUrl &url)
{
    SimpleJobPrivate *jobPriv = SimpleJobPrivate::get(job);
    Worker *worker = jobPriv->m_worker;
    if (!worker) {
        return;
    }
    QObject::disconnect(worker, nullptr, job, nullptr);
    worker->setJob(nullptr);
    jobPriv->m_worker = nullptr;
    // There is room for one held worker, so an earlier one is killed rather than lost.
    if (m_heldWorker && m_heldWorker != worker) {
        m_heldWorker->kill();
    }
    m_heldWorker = worker;
    m_heldUrl = url;
    worker->suspend();
}

void SchedulerPrivate::dropHeldWorker()
{
    // The member is cleared before the kill, so a death handled in the meantime no longer meets
    // this worker as the held one.
    Worker *worker = std::exchange(m_heldWorker, nullptr);
    m_heldUrl.clear();
    if (worker) {
        worker->kill();
    }
}

bool SchedulerPrivate::hasHeldWorkerFor(const QUrl &url) const
{
    return url.isValid() && m_heldWorker && m_heldUrl.isValid() && m_heldUrl == url;
}

// A job on another URL leaves the held worker in place. A job on the same URL ends the hold either
// way: it gets the worker or the worker is killed. For a transfer with CMD_GET, a "resume" of "0"
// or none at all allows reuse, while "4096" leads to the kill and a null result.
Worker *SchedulerPrivate::takeHeldWorkerForJob(SimpleJob *job)
{
    if (!m_heldWorker) {
        return nullptr;
    }
    SimpleJobPrivate *jobPriv = SimpleJobPrivate::get(job);
    // Only a transfer from the start can pick up a get that was stopped early.
    const bool isTransfer = jobPriv->isTransferJob();
    bool canReuse = jobPriv->m_command == CMD_GET || (isTransfer && jobPriv->m_command == CMD_SPECIAL);
    if (canReuse && isTransfer) {
        canReuse = isUnsetOrZero(jobPriv->m_outgoingMetaData.value(QStringLiteral("resume")))
                   && isUnsetOrZero(jobPriv->m_outgoingMetaData.value(QStringLiteral("range-start")));
    }
    if (jobPriv->m_url != m_heldUrl) {
        return nullptr;
    }
    Worker *worker = std::exchange(m_heldWorker, nullptr);
    m_heldUrl.clear();
    if (canReuse) {
        return worker;
    }
    worker->kill();
    return nullptr;
}

Worker *SchedulerPrivate::createWorker(const QString &protocol, SimpleJob *job, const QUrl &url)
{
    int error = 0;
    QString errorText;
    Worker *worker = Worker::createWorker(protocol, url, error, errorText);
    if (worker) {
        // m_scheduler is the context object, so deleting it ends this connection.
        QObject::connect(worker, &Worker::workerDied, m_scheduler, [this](Worker *died) { onWorkerDied(died); });
        return worker;
    }
    qCWarning(logCategoryCore) << "couldn't create worker:" << errorText;
    job->slotError(error, errorText);
    return nullptr;
}

void SchedulerPrivate::configureWorker(Worker *worker, const QUrl &url, const QString &protocol, bool newWorker)
{
    // QUrl reports -1 when the URL names no port; the worker gets 0 for that.
    const quint16 port = url.port() < 0 ? 0 : quint16(url.port());
    const QString host = url.host(QUrl::FullyDecoded);
    const QString user = url.userName(QUrl::FullyDecoded);
    const QString password = url.password(QUrl::FullyDecoded);
    // A reused worker already set to this host and account needs neither frame.
    if (!newWorker && worker->host() == host && worker->port() == port && worker->user() == user
        && worker->password() == password) {
        return;
    }
    worker->setConfig(WorkerConfig::self()->configData(protocol, host));
    worker->setProtocol(url.scheme());
    worker->setHost(host, port, user, password);
}

// Runs inside a signal of the worker itself, so the object is deleted later and not on the spot.
// Before that, each place here that could still hand it out is cleared: the queue's job, the idle
// pool and the hold.
void SchedulerPrivate::onWorkerDied(Worker *worker)
{
    if (ProtoQueue *queue = m_protocols.value(worker->protocol())) {
        if (SimpleJob *job = worker->job()) {
            queue->removeJob(job);
        }
        queue->workerManager().removeIdleWorker(worker);
    }
    if (worker == m_heldWorker) {
        m_heldWorker = nullptr;
        m_heldUrl.clear();
    }
    worker->disconnectSignals();
    worker->deleteLater();
}

// The prefix is cut off and the rest becomes the setting's name: "{internal~currenthost}foo" sets
// "foo" for this URL's host, and the allhosts form sets it for the protocol with an empty host.
// Keys with neither prefix are skipped.
void SchedulerPrivate::applyInternalMetaData(SimpleJob *job)
{
    static const QLatin1String currentHostPrefix("{internal~currenthost}");
    static const QLatin1String allHostsPrefix("{internal~allhosts}");
    SimpleJobPrivate *jobPriv = SimpleJobPrivate::get(job);
    const QString protocol = jobPriv->m_url.scheme();
    const QString host = jobPriv->m_url.host(QUrl::FullyDecoded);
    WorkerConfig *config = WorkerConfig::self();
    for (auto it = jobPriv->m_internalMetaData.cbegin(); it != jobPriv->m_internalMetaData.cend(); ++it) {
        if (it.key().startsWith(currentHostPrefix, Qt::CaseInsensitive)) {
            config->setConfigData(protocol, host, it.key().mid(currentHostPrefix.size()), it.value());
        } else if (it.key().startsWith(allHostsPrefix, Qt::CaseInsensitive)) {
            config->setConfigData(protocol, QString(), it.key().mid(allHostsPrefix.size()), it.value());
        }
    }
}

} // namespace Tovo
