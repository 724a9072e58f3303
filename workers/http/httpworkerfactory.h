#pragma once
// The plug-in root object of the HTTP and WebDAV worker.
#include "workerfactory.h"

namespace Tovo {

class HttpWorkerFactory : public WorkerFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "tovo.WorkerFactory" FILE "http.json")
public:
    using WorkerFactory::WorkerFactory;

    std::unique_ptr<WorkerBase> createWorker(const QByteArray &poolSocket, const QByteArray &appSocket) override;
};
} // namespace Tovo
