#pragma once
// The plug-in root object of the "thumbnail" worker.
#include "workerfactory.h"

namespace Tovo {

class ThumbnailWorkerFactory : public WorkerFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "tovo.WorkerFactory" FILE "thumbnail.json")
public:
    using WorkerFactory::WorkerFactory;

    std::unique_ptr<WorkerBase> createWorker(const QByteArray &poolSocket, const QByteArray &appSocket) override;
};
} // namespace Tovo
