#include "protoqueue_p.h"

#include "scheduler_p.h"
#include "simplejob_p.h"
#include "worker.h"

#include <QPointer>

namespace Tovo {

ProtoQueue::ProtoQueue(SchedulerPrivate *scheduler, int maxWorkers, int perHost)
    : m_scheduler(scheduler),
      m_perHostLimit(qMax(perHost ? perHost : maxWorkers, 1)),
      m_totalLimit(qMax(qMax(maxWorkers, m_perHostLimit), 1))
{
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(0);
    connect(&m_startTimer, &QTimer::timeout, this, &ProtoQueue::startAJob);
}

ProtoQueue::~ProtoQueue()
{
    // Idle and running workers alike end with their thread's scheduler.
    const QList<Worker *> workers = allWorkers();
    for (Worker *worker : workers) {
        if (worker) {
            m_workerManager.removeIdleWorker(worker);
            worker->kill();
        }
    }
}

int ProtoQueue::pickSerial()
{
    if (!m_trackSerials) {
        if (m_nextSerial <= MaxSerial) {
            return m_nextSerial++;
        }
        trackSerialsInUse();
    }
    int serial = m_nextSerial > MaxSerial ? 1 : m_nextSerial;
    while (m_serialsInUse.contains(serial)) {
        serial = serial >= MaxSerial ? 1 : serial + 1;
    }
    m_nextSerial = serial + 1;
    m_serialsInUse.insert(serial);
    return serial;
}

void ProtoQueue::trackSerialsInUse()
{
    m_trackSerials = true;
    m_serialsInUse.clear();
    for (const auto &entry : m_queuesByHost) {
        m_serialsInUse.unite(entry.second.queuedSerials());
        for (SimpleJob *job : entry.second.runningJobs()) {
            m_serialsInUse.insert(SimpleJobPrivate::get(job)->m_schedSerial);
        }
    }
}

void ProtoQueue::setNextSerial(int serial)
{
    if (!m_trackSerials) {
        trackSerialsInUse();
    }
    m_nextSerial = serial;
}

void ProtoQueue::scheduleStart()
{
    // A zero-delay timer: every change made during one turn of the event loop is looked at
    // once, on the next turn.
    if (!m_startTimer.isActive()) {
        m_startTimer.start();
    }
}

int ProtoQueue::addJob(SimpleJob *job)
{
    HostQueue &hostQueue = m_queuesByHost[job->url().host(QUrl::FullyDecoded)];
    const int previousLowest = hostQueue.lowestSerial();

    const int serial = pickSerial();
    hostQueue.queueJob(serial, job);

    if (hostQueue.lowestSerial() != previousLowest && hostQueue.runningJobsCount() < m_perHostLimit) {
        m_queuesBySerial.remove(previousLowest);
        m_queuesBySerial.insert(hostQueue.lowestSerial(), &hostQueue);
    }
    scheduleStart();
    return serial;
}

void ProtoQueue::removeJob(SimpleJob *job)
{
    SimpleJobPrivate *jobPriv = SimpleJobPrivate::get(job);
    const auto hostIt = m_queuesByHost.find(jobPriv->m_url.host(QUrl::FullyDecoded));
    if (hostIt == m_queuesByHost.end()) {
        return;
    }
    HostQueue &hostQueue = hostIt->second;
    const int previousLowest = hostQueue.lowestSerial();
    const int previousRunning = hostQueue.runningJobsCount();

    if (!hostQueue.removeJob(job, jobPriv->m_schedSerial)) {
        return;
    }
    if (m_trackSerials) {
        m_serialsInUse.remove(jobPriv->m_schedSerial);
    }

    if (hostQueue.runningJobsCount() != previousRunning) {
        --m_runningJobsCount;
    }
    if (hostQueue.lowestSerial() != previousLowest) {
        m_queuesBySerial.remove(previousLowest);
    }
    if (hostQueue.hasQueuedJobs() && hostQueue.runningJobsCount() < m_perHostLimit) {
        m_queuesBySerial.insert(hostQueue.lowestSerial(), &hostQueue);
    }
    if (hostQueue.isEmpty()) {
        m_queuesByHost.erase(hostIt);
    }

    if (Worker *worker = jobPriv->m_worker; worker && worker->isAlive()) {
        m_workerManager.addIdleWorker(worker);
    }
    scheduleStart();
}

void ProtoQueue::startAJob()
{
    // Every job the limits allow starts in this turn, lowest serial first among the hosts below
    // their limit: the protocol's worker limit, not the event loop, decides how many workers
    // run. A job's start may end jobs or queue new ones (a worker that cannot be created ends
    // its job at once), which changes the queues under the loop; each pass looks again.
    const QPointer<ProtoQueue> guard(this);
    while (m_runningJobsCount < m_totalLimit && !m_queuesBySerial.isEmpty()) {
        const auto first = m_queuesBySerial.begin();
        HostQueue *hostQueue = first.value();
        m_queuesBySerial.erase(first);

        SimpleJob *job = hostQueue->takeFirstInQueue();
        if (hostQueue->hasQueuedJobs() && hostQueue->runningJobsCount() < m_perHostLimit) {
            m_queuesBySerial.insert(hostQueue->lowestSerial(), hostQueue);
        }
        ++m_runningJobsCount;
        m_scheduler->startJob(job, this);
        if (!guard) {
            return;
        }
    }
    // What still waits is held by a limit; the end of a running job starts the timer again.
    m_startTimer.stop();
}

int ProtoQueue::queuedJobsCount() const
{
    int count = 0;
    for (const auto &entry : m_queuesByHost) {
        count += entry.second.queuedJobsCount();
    }
    return count;
}

QList<Worker *> ProtoQueue::allWorkers() const
{
    QList<Worker *> workers = m_workerManager.idleWorkers();
    for (const auto &entry : m_queuesByHost) {
        for (SimpleJob *job : entry.second.runningJobs()) {
            if (Worker *worker = SimpleJobPrivate::get(job)->m_worker) {
                workers.append(worker);
            }
        }
    }
    return workers;
}

} // namespace Tovo
