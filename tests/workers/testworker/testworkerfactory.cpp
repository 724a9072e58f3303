/*
 * Builds a new TestWorker on each call, passing both sockets through; the caller owns it.
 */
#include "testworkerfactory.h"
#include "testworker.h"

namespace Tovo {

std::unique_ptr<WorkerBase> TestWorkerFactory::createWorker(const QByteArray &poolSocket, const QByteArray &appSocket)
{
    return std::make_unique<TestWorker>(poolSocket, appSocket);
}

} // namespace Tovo
