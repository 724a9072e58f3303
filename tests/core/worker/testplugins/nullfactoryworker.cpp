// A worker plug-in for "admin" whose factory makes no worker: the handle must fail the job
// instead of waiting for a worker that never comes. While TOVO_TEST_HOLD_FACTORY is set the
// factory does not return, which is a worker thread that never connects.
#include "workerbase.h"
#include "workerfactory.h"

#include <QThread>

class NullWorkerFactory : public Tovo::WorkerFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "tovo.WorkerFactory" FILE "nullfactoryworker.json")
public:
    std::unique_ptr<Tovo::WorkerBase> createWorker(const QByteArray &, const QByteArray &) override
    {
        while (qEnvironmentVariableIsSet("TOVO_TEST_HOLD_FACTORY")) {
            QThread::msleep(5);
        }
        return nullptr;
    }
};

#include "nullfactoryworker.moc"
