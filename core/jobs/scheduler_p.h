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

// Owns the scheduling state of every job of its thread: the job's serial and worker
// (SimpleJobPrivate::m_schedSerial and m_worker) are written here and nowhere else.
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

    // The queue's one call when the job's turn has come: finds the job a worker (held, idle in
    // the queue's pool, or new), configures it and runs the job's start step. A job whose
    // worker cannot be created has ended with the creation error when this returns.
    void startJob(SimpleJob *job, ProtoQueue *queue);

    ProtoQueue *queueForProtocol(const QString &protocol, const QString &host);
    ProtoQueue *existingQueue(const QString &protocol) const { return m_protocols.value(protocol); }
    Worker *heldWorker() const { return m_heldWorker; }
    // Tests put a queue with limits of their own in place (null: none, so the next job makes
    // one as usual); the queue that was there is deleted with its workers.
    void setQueueForProtocol(const QString &protocol, ProtoQueue *queue);

private:
    Worker *takeHeldWorkerForJob(SimpleJob *job);
    Worker *createWorker(const QString &protocol, SimpleJob *job, const QUrl &url);
    void configureWorker(Worker *worker, const QUrl &url, const QString &protocol, bool newWorker);
    void onWorkerDied(Worker *worker);

    Scheduler *m_scheduler;
    Worker *m_heldWorker = nullptr;
    QUrl m_heldUrl;
    QHash<QString, ProtoQueue *> m_protocols;
};

// The calling thread's state, created on first use and destroyed when the thread ends.
// Null only while the process is tearing its statics down.
TOVOCORE_TESTS_EXPORT SchedulerPrivate *currentSchedulerPrivate();
} // namespace Tovo
