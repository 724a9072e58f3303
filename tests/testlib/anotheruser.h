#pragma once
// A process of another user knocking on a local socket: the check of the peer's credentials,
// seen from outside.
#include <QByteArray>

namespace TovoTest {

enum class ForeignPeerOutcome {
    Closed, // connected, then closed without a byte
    GotData, // connected and read something
    NoAnswer, // connected, and nothing happened in time
    NotConnected, // could not connect at all
    NotTried, // could not become another user
};

// Connects to the socket at path from a child process that runs as "nobody" but keeps the
// right to pass the socket's permissions, so that only the peer check stands in its way. Turns
// the event loop until the child reports, so the socket's owner can answer. Needs root.
ForeignPeerOutcome connectAsAnotherUser(const QByteArray &socketPath, int timeoutMs = 20000);

} // namespace TovoTest
