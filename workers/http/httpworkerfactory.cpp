#include "httpworkerfactory.h"
#include "httpworker.h"

#include <QCoreApplication>

namespace Tovo {

std::unique_ptr<WorkerBase> HttpWorkerFactory::createWorker(const QByteArray &poolSocket, const QByteArray &appSocket)
{
    // tovoworker names its process after the protocol; each command's URL says the rest.
    const QString name = QCoreApplication::applicationName();
    const QByteArray protocol = name.startsWith(QLatin1String("tovo_")) ? name.mid(5).toLatin1() : "http";
    return std::make_unique<HttpWorker>(protocol, poolSocket, appSocket);
}

} // namespace Tovo
