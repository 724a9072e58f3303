/*
 * Owns at most one listening backend and turns the peers it accepts into channels for Connection
 * objects. listenForRemote() has to succeed first; newConnection() then tells the owner to call
 * setNextPendingConnection(), which takes one peer per call.
 */
#include "connectionserver.h"

#include "connection.h"
#include "connection_p.h"
#include "connectionbackend_p.h"
#include "tovocorelogging.h"

namespace Tovo {

ConnectionServer::ConnectionServer(QObject *parent)
    : QObject(parent)
{ }

ConnectionServer::~ConnectionServer() = default;

void ConnectionServer::listenForRemote()
{
    // A repeated call drops the earlier backend with its address; on the first call the pointer is
    // null and the delete does nothing.
    delete backend;
    backend = new ConnectionBackend(this);
    const ConnectionBackend::ConnectionResult result = backend->listenForRemote();
    if (!result.success) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "ConnectionServer::listenForRemote failed:" << result.error;
        }
        delete backend;
        backend = nullptr;
        return;
    }
    connect(backend, &ConnectionBackend::newConnection, this, &ConnectionServer::newConnection);
}

bool ConnectionServer::isListening() const
{
    return backend && backend->state == ConnectionBackend::Listening;
}

QUrl ConnectionServer::address() const
{
    return backend ? backend->address : QUrl();
}

void ConnectionServer::setNextPendingConnection(Connection *conn)
{
    if (!backend || !conn) {
        return;
    }
    ConnectionBackend *newBackend = backend->nextPendingConnection();
    if (!newBackend) {
        return;
    }
    conn->d_ptr->setBackend(newBackend);
    // The accepted backend arrives without a parent, so the connection becomes its owner here,
    // before the queued commands go out through it.
    newBackend->setParent(conn);
    conn->d_ptr->dequeue();
}
} // namespace Tovo
