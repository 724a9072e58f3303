#include "workerthread_p.h"

#include "slavebase_p.h"
#include "tovocorelogging.h"
#include "workerbase.h"
#include "workerfactory.h"

namespace Tovo {

WorkerThread::WorkerThread(QObject *parent, WorkerFactory *factory, const QByteArray &appSocket)
    : QThread(parent),
      m_factory(factory),
      m_appSocket(appSocket)
{ }

WorkerThread::~WorkerThread()
{
    wait();
}

void WorkerThread::run()
{
    if (logCategoryCore().isDebugEnabled()) {
        qCDebug(logCategoryCore) << QThread::currentThreadId() << "Creating threaded worker";
    }
    // The engine connects to the application while the worker is constructed.
    std::unique_ptr<WorkerBase> worker = m_factory->createWorker(QByteArray(), m_appSocket);
    if (!worker) {
        return;
    }
    SlaveBase *engine = worker->engine();
    engine->setInThread(true);
    {
        QMutexLocker locker(&m_engineMutex);
        m_runningEngine = engine;
    }
    engine->dispatchLoop();
    {
        // Cleared before the worker goes, so that abort() never reaches a dying engine.
        QMutexLocker locker(&m_engineMutex);
        m_runningEngine = nullptr;
    }
}

void WorkerThread::abort()
{
    QMutexLocker locker(&m_engineMutex);
    if (m_runningEngine) {
        m_runningEngine->exit();
    }
}
} // namespace Tovo

#include "moc_workerthread_p.cpp"
