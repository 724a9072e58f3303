#pragma once
// The idle workers of one protocol queue, and the reaper that ends those idle for too long.
#include "tovocore_export.h"
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QString>
#include <QTimer>

namespace Tovo {
class Worker;

class TOVOCORE_TESTS_EXPORT WorkerManager : public QObject
{
    Q_OBJECT
public:
    // A worker idle this long is ended by the next run of the reaper.
    static constexpr int MaxIdleSeconds = 180;
    // The reaper runs this often while idle workers remain, so an idle worker ends between
    // 180 and 270 seconds after it became idle.
    static constexpr int ReaperIntervalMs = 90000;
    // A worker idle this long has its channel watched apart from the event loop's set
    // (Worker::watchWhileIdle); one reused at once never is.
    static constexpr int WatchApartAfterMs = 1000;

    // Milliseconds of a monotonic clock. Tests put a clock of their own in place with
    // setClock() (nullptr restores the steady clock) to age workers without waiting.
    using Clock = qint64 (*)();
    static void setClock(Clock clock);
    static qint64 now();

    WorkerManager();
    ~WorkerManager() override;

    void addIdleWorker(Worker *worker);
    // The most recently pooled worker set to this host, else any idle worker; it leaves the pool.
    Worker *takeIdleWorker(const QString &host);
    // true when the worker was in the pool.
    bool removeIdleWorker(Worker *worker);
    QList<Worker *> idleWorkers() const;
    int idleWorkersCount() const { return int(m_idleWorkers.size()); }
    const QTimer &reaperTimer() const { return m_reaperTimer; }

public Q_SLOTS:
    void grimReaper();
    void watchApart();

private:
    struct IdleWorker
    {
        Worker *worker;
        qint64 idleSince; // now() when the worker entered the pool
        bool watchedApart = false;
    };

    // By the host the worker is set to.
    QMultiHash<QString, IdleWorker> m_idleWorkers;
    QTimer m_reaperTimer;
    QTimer m_watchApartTimer;
};
} // namespace Tovo
