#pragma once
// The scheduler state of one thread. Jobs, workers and this state never leave their thread,
// so nothing here takes a lock.
#include "tovocore_export.h"
#include <QHash>
#include <QString>
#include <QUrl>

namespace Tovo {
class ProtoQueue;
class Scheduler;
class SimpleJob;
class Worker;

class TOVOCORE_TESTS_EXPORT SchedulerPrivate
{
public:
    SchedulerPrivate();
    ~SchedulerPrivate();
    Q_DISABLE_COPY_MOVE(SchedulerPrivate)

    // Files the job in the queue of its URL's scheme; it starts on a later turn of the event loop.
    void enqueueJob(SimpleJob *job);
    // Takes the job out of the scheduler; a worker it had is killed, never pooled.
    void abortJob(SimpleJob *job);
    // The end of a scheduled job: its live worker goes back to the idle pool.
    void releaseJob(SimpleJob *job, Worker *worker);
    // Keeps the job's worker, suspended, for a later job on the URL.
    void holdWorker(SimpleJob *job, const QUrl &url);
    void dropHeldWorker();
    bool hasHeldWorkerFor(const QUrl &url) const;
    // Writes the "{internal~...}" metadata the job received into the worker configuration.
    void applyInternalMetaData(SimpleJob *job);

    // Used by the protocol queues.
    ProtoQueue *queueForProtocol(const QString &protocol, const QString &host);
    ProtoQueue *existingQueue(const QString &protocol) const { return m_protocols.value(protocol); }
    Worker *takeHeldWorkerForJob(SimpleJob *job);
    Worker *createWorker(const QString &protocol, SimpleJob *job, const QUrl &url);
    void configureWorker(Worker *worker, const QUrl &url, const QString &protocol, bool newWorker);
    void onWorkerDied(Worker *worker);

    Worker *heldWorker() const { return m_heldWorker; }
    // Tests put a queue with limits of their own in place (null: none, so the next job makes
    // one as usual); the queue that was there is deleted with its workers.
    void setQueueForProtocol(const QString &protocol, ProtoQueue *queue);

private:
    Scheduler *m_scheduler;
    Worker *m_heldWorker = nullptr;
    QUrl m_heldUrl;
    QHash<QString, ProtoQueue *> m_protocols;
};

// The calling thread's state, created on first use and destroyed when the thread ends.
// Null only while the process is tearing its statics down.
TOVOCORE_TESTS_EXPORT SchedulerPrivate *currentSchedulerPrivate();
} // namespace Tovo
