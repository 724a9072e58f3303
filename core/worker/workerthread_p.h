#pragma once
// The thread that runs an in-process worker.
#include <QByteArray>
#include <QMutex>
#include <QThread>

namespace Tovo {
class SlaveBase;
class WorkerFactory;

// Asks the plug-in's factory for a worker and runs its engine's dispatch loop until the
// connection is lost, the worker is told to exit or it is killed. The engine talks to the handle
// over the same local socket as a worker process does.
class WorkerThread : public QThread
{
    Q_OBJECT
public:
    // The factory belongs to the plug-in loader; appSocket is the channel address.
    WorkerThread(QObject *parent, WorkerFactory *factory, const QByteArray &appSocket);
    // Waits for run() to return.
    ~WorkerThread() override;

    // Asks a running engine to leave its loop; does nothing before the engine runs or after it
    // stopped. Callable from any thread.
    void abort();

protected:
    void run() override;

private:
    WorkerFactory *const m_factory;
    const QByteArray m_appSocket;
    QMutex m_engineMutex;
    SlaveBase *m_runningEngine = nullptr;
};
} // namespace Tovo
