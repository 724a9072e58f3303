/*
 * Creates a separate TrashWorker on each call, owned by the caller through a WorkerBase pointer.
 */
#include "trashworkerfactory.h"
#include "trashworker.h"

namespace Tovo {

std::unique_ptr<WorkerBase> TrashWorkerFactory::createWorker(const QByteArray &poolSocket, const QByteArray &appSocket)
{
    return std::make_unique<TrashWorker>(poolSocket, appSocket);
}

} // namespace Tovo
