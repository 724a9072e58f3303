/*
 * Makes a ThumbnailWorker that the caller owns, passing both socket names through; the worker
 * supplies its protocol name itself.
 */
#include "thumbnailworkerfactory.h"
#include "thumbnailworker.h"

namespace Tovo {

std::unique_ptr<WorkerBase> ThumbnailWorkerFactory::createWorker(const QByteArray &poolSocket,
                                                                 const QByteArray &appSocket)
{
    return std::make_unique<ThumbnailWorker>(poolSocket, appSocket);
}

} // namespace Tovo
