#pragma once
// The listening end of the worker channel, on the application side.
#include "tovocore_export.h"
#include <QObject>
#include <QUrl>

namespace Tovo {
class Connection;
class ConnectionBackend;

// Listens on a fresh socket in the user's runtime folder and hands the accepted worker
// socket to a Connection.
class TOVOCORE_TESTS_EXPORT ConnectionServer : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionServer(QObject *parent = nullptr);
    ~ConnectionServer() override;

    void listenForRemote();
    bool isListening() const;
    // The address to give to the worker; empty when not listening.
    QUrl address() const;

    // Attaches the next accepted socket to the connection and flushes its queued commands.
    // Peers that are not processes of this user are refused; the connection then stays
    // without a channel (check Connection::inited()) and keeps queuing.
    void setNextPendingConnection(Tovo::Connection *conn);

Q_SIGNALS:
    void newConnection();

private:
    Q_DISABLE_COPY(ConnectionServer)
    ConnectionBackend *backend = nullptr;
};
} // namespace Tovo
