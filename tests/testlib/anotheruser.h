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

namespace TovoTest {

// A user account made for one test run with useradd and removed again with userdel, for tests
// that need a real second user. Invalid unless the test runs as root on a machine with useradd.
class TemporaryUser
{
public:
    TemporaryUser();
    ~TemporaryUser();
    TemporaryUser(const TemporaryUser &) = delete;
    TemporaryUser &operator=(const TemporaryUser &) = delete;

    bool isValid() const { return m_uid != 0; }
    // Why the user could not be made, for the skip message.
    QByteArray whyNot() const { return m_whyNot; }
    // Makes a folder as this user with exactly the given mode; false on failure.
    bool makeFolder(const QByteArray &path, unsigned mode) const;

private:
    QByteArray m_name;
    QByteArray m_whyNot;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};

} // namespace TovoTest
