#pragma once
// The worker end of a channel as a raw local socket that reads and writes exact bytes, so a
// test sees the wire form itself and can send what no Connection would.
#include <QByteArray>
#include <QUrl>

namespace TovoTest {

// A socket connected to the local socket at path; -1 on failure.
int connectUnixSocket(const QByteArray &path);

class RawPeer
{
public:
    RawPeer() = default;
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;
    ~RawPeer();

    bool connectTo(const QUrl &address);
    // Writes all of bytes, blocking as needed.
    bool write(const QByteArray &bytes);
    // Writes without blocking; false once the system buffers are full.
    bool tryWrite(const QByteArray &bytes);
    // Reads until size bytes came or the time ran out. Keeps the caller's event loop turning
    // while it waits, so the application side can flush what it buffered.
    QByteArray read(qsizetype size, int timeoutMs = 20000);
    // One read of whatever is there; empty at the end of the stream.
    QByteArray readOnce();
    // True once the other end has closed.
    bool waitForEof(int timeoutMs = 20000);
    // Bytes waiting to be read.
    int pendingBytes() const;
    void close();

    int fd = -1;
};

} // namespace TovoTest
