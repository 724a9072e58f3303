#pragma once
// The jobs of one protocol in one thread: host queues, limits, serials and the idle pool.
#include "hostqueue_p.h"
#include "tovocore_export.h"
#include "workermanager_p.h"
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <unordered_map>

namespace Tovo {
class SchedulerPrivate;
class SimpleJob;
class Worker;

class TOVOCORE_TESTS_EXPORT ProtoQueue : public QObject
{
    Q_OBJECT
public:
    // Serials run 1 .. MaxSerial and then start again at 1.
    static constexpr int MaxSerial = 99999999;

    // perHost 0 means maxWorkers. A limit below 1 counts as 1, so no job waits for a slot
    // that can never open.
    ProtoQueue(SchedulerPrivate *scheduler, int maxWorkers, int perHost);
    ~ProtoQueue() override;

    // Files the job under a new serial, which it returns; the job starts on a later turn.
    int addJob(SimpleJob *job);
    void removeJob(SimpleJob *job);
    // The idle workers, then the workers of the running jobs, host queue by host queue.
    QList<Worker *> allWorkers() const;

    WorkerManager &workerManager() { return m_workerManager; }
    int perHostLimit() const { return m_perHostLimit; }
    int totalLimit() const { return m_totalLimit; }
    int runningJobsCount() const { return m_runningJobsCount; }
    int queuedJobsCount() const;
    // Tests move the serial picker, for instance close to its wrap.
    void setNextSerial(int serial);

public Q_SLOTS:
    void startAJob();

private:
    int pickSerial();
    void trackSerialsInUse();
    void scheduleStart();

    SchedulerPrivate *const m_scheduler;
    int m_nextSerial = 1;
    QTimer m_startTimer;
    // Host queues with waiting jobs and a free slot, by their lowest serial.
    QMap<int, HostQueue *> m_queuesBySerial;
    // By host, fully decoded. A node-based map: m_queuesBySerial points into it, and
    // those pointers must survive other hosts coming and going.
    std::unordered_map<QString, HostQueue> m_queuesByHost;
    // Serials of the jobs filed here, so that after the wrap a serial still held by an old
    // job is skipped instead of replacing it. Before the first wrap every new serial is above
    // all others, so the set is only kept from then on.
    bool m_trackSerials = false;
    QSet<int> m_serialsInUse;
    WorkerManager m_workerManager;
    int m_perHostLimit;
    int m_totalLimit;
    int m_runningJobsCount = 0;
};
} // namespace Tovo
