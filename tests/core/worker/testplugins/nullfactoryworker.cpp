// A worker plug-in for "admin" whose factory makes no worker: the handle must fail the job
// instead of waiting for a worker that never comes.
#include "workerbase.h"
#include "workerfactory.h"

class NullWorkerFactory : public Tovo::WorkerFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "tovo.WorkerFactory" FILE "nullfactoryworker.json")
public:
    std::unique_ptr<Tovo::WorkerBase> createWorker(const QByteArray &, const QByteArray &) override
    {
        return nullptr;
    }
};

#include "nullfactoryworker.moc"
