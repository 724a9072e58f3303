/*
 * Gives the caller sole ownership of a new file worker on each call.
 */
#include "fileworkerfactory.h"
#include "fileworker.h"

namespace Tovo {

std::unique_ptr<WorkerBase> FileWorkerFactory::createWorker(const QByteArray &poolSocket, const QByteArray &appSocket)
{
    return std::make_unique<FileWorker>(poolSocket, appSocket);
}

} // namespace Tovo
