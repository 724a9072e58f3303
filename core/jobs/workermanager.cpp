#include "workermanager_p.h"

#include "worker.h"

#include <atomic>
#include <chrono>

namespace Tovo {

namespace {
qint64 steadyClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<WorkerManager::Clock> s_clock{&steadyClock};
} // namespace

void WorkerManager::setClock(Clock clock)
{
    s_clock.store(clock ? clock : &steadyClock);
}

qint64 WorkerManager::now()
{
    return s_clock.load()();
}

WorkerManager::WorkerManager()
{
    m_reaperTimer.setSingleShot(true);
    connect(&m_reaperTimer, &QTimer::timeout, this, &WorkerManager::grimReaper);
    m_watchApartTimer.setSingleShot(true);
    connect(&m_watchApartTimer, &QTimer::timeout, this, &WorkerManager::watchApart);
}

WorkerManager::~WorkerManager() = default;

void WorkerManager::addIdleWorker(Worker *worker)
{
    worker->setIdle();
    m_idleWorkers.insert(worker->host(), IdleWorker{worker, now()});
    if (!m_reaperTimer.isActive()) {
        m_reaperTimer.start(ReaperIntervalMs);
    }
    if (!m_watchApartTimer.isActive()) {
        m_watchApartTimer.start(WatchApartAfterMs);
    }
}

void WorkerManager::watchApart()
{
    // After a burst of jobs many workers stay idle for minutes; the event loop need not look
    // at each of their sockets on every turn.
    const qint64 current = now();
    qint64 nextDue = -1;
    for (IdleWorker &idle : m_idleWorkers) {
        if (idle.watchedApart) {
            continue;
        }
        const qint64 idleMs = current - idle.idleSince;
        if (idleMs >= WatchApartAfterMs) {
            idle.worker->watchWhileIdle();
            idle.watchedApart = true;
        } else if (nextDue < 0 || WatchApartAfterMs - idleMs < nextDue) {
            nextDue = WatchApartAfterMs - idleMs;
        }
    }
    if (nextDue >= 0) {
        m_watchApartTimer.start(int(nextDue));
    }
}

Worker *WorkerManager::takeIdleWorker(const QString &host)
{
    // find() yields the most recently inserted worker of the host first.
    auto it = m_idleWorkers.find(host);
    if (it == m_idleWorkers.end()) {
        it = m_idleWorkers.begin();
    }
    if (it == m_idleWorkers.end()) {
        return nullptr;
    }
    Worker *worker = it->worker;
    m_idleWorkers.erase(it);
    return worker;
}

bool WorkerManager::removeIdleWorker(Worker *worker)
{
    // The worker is filed under the host it had when it was pooled; look there first.
    for (auto it = m_idleWorkers.find(worker->host()); it != m_idleWorkers.end() && it.key() == worker->host(); ++it) {
        if (it->worker == worker) {
            m_idleWorkers.erase(it);
            return true;
        }
    }
    for (auto it = m_idleWorkers.begin(); it != m_idleWorkers.end(); ++it) {
        if (it->worker == worker) {
            m_idleWorkers.erase(it);
            return true;
        }
    }
    return false;
}

QList<Worker *> WorkerManager::idleWorkers() const
{
    QList<Worker *> workers;
    workers.reserve(m_idleWorkers.size());
    for (const IdleWorker &idle : m_idleWorkers) {
        workers.append(idle.worker);
    }
    return workers;
}

void WorkerManager::grimReaper()
{
    const qint64 current = now();
    QList<Worker *> expired;
    for (auto it = m_idleWorkers.begin(); it != m_idleWorkers.end();) {
        if ((current - it->idleSince) / 1000 >= MaxIdleSeconds) {
            expired.append(it->worker);
            it = m_idleWorkers.erase(it);
        } else {
            ++it;
        }
    }
    // Kill only after the walk: a kill may delete the handle at once.
    for (Worker *worker : std::as_const(expired)) {
        worker->kill();
    }
    if (!m_idleWorkers.isEmpty() && !m_reaperTimer.isActive()) {
        m_reaperTimer.start(ReaperIntervalMs);
    }
}

} // namespace Tovo
