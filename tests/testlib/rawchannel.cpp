/*
 * Listens from construction on and hands an incoming connection to conn, so attachPeer waits for
 * both the socket and conn's side of it.
 */
#include "rawchannel.h"

#include <QTest>

namespace TovoTest {

RawChannel::RawChannel()
{
    server.listenForRemote();
    QObject::connect(&server, &Tovo::ConnectionServer::newConnection, &server,
                     [this]() { server.setNextPendingConnection(&conn); });
}

bool RawChannel::attachPeer(int timeoutMs)
{
    return peer.connectTo(server.address()) && QTest::qWaitFor([this]() { return conn.isConnected(); }, timeoutMs);
}

} // namespace TovoTest
