#pragma once
// An application-side Connection behind its ConnectionServer, wired as the worker handle wires
// them, with a raw socket peer in the worker's place.
#include "connection.h"
#include "connectionserver.h"
#include "rawpeer.h"

namespace TovoTest {

class RawChannel
{
public:
    RawChannel();
    // Connects the peer; true once the application side has taken the connection.
    bool attachPeer(int timeoutMs = 20000);

    Tovo::ConnectionServer server;
    Tovo::Connection conn{Tovo::Connection::ApplicationSide};
    RawPeer peer;
};

} // namespace TovoTest
