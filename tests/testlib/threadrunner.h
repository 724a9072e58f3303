#pragma once
// Runs a worker (or a bare engine) in a thread of its own, the way the application's worker
// thread does: made in the thread, its loop, destroyed in the thread.
#include <QByteArray>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace TovoTest {

template<typename Worker>
class ThreadRunner : public QThread
{
public:
    using Maker = std::function<std::unique_ptr<Worker>(const QByteArray &appSocket)>;

    ThreadRunner(const QByteArray &appSocket, Maker make)
        : m_appSocket(appSocket),
          m_make(std::move(make))
    { }
    ~ThreadRunner() override
    {
        abort();
        wait();
    }
    // Asks the worker's loop to end, as a kill does.
    void abort()
    {
        QMutexLocker locker(&m_mutex);
        if (m_worker)
            m_worker->exit();
    }
    bool wasKilled() const { return m_killed; }

protected:
    void run() override
    {
        std::unique_ptr<Worker> worker = m_make(m_appSocket);
        if (!worker)
            return;
        {
            QMutexLocker locker(&m_mutex);
            m_worker = worker.get();
        }
        worker->dispatchLoop();
        {
            QMutexLocker locker(&m_mutex);
            m_worker = nullptr;
        }
        m_killed = worker->wasKilled();
        worker.reset();
    }

private:
    const QByteArray m_appSocket;
    Maker m_make;
    QMutex m_mutex;
    Worker *m_worker = nullptr;
    std::atomic<bool> m_killed{false};
};

} // namespace TovoTest
