#pragma once
// Plays the worker end of a worker handle's channel over a real local socket, so that every
// frame in both directions is exact.
#include "frame.h"

#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QUrl>

namespace Tovo {
class Worker;
}

namespace TovoTest {

// The address a handle listens on until its worker connects; empty once it stopped listening.
QUrl workerAddress(Tovo::Worker *worker);

class WorkerPeer
{
public:
    // True once the handle has taken the connection and dropped its listening server.
    bool connectTo(Tovo::Worker *worker);
    void send(int cmd, const QByteArray &payload = QByteArray());
    void sendRaw(const QByteArray &bytes);
    // Waits, turning the event loop that the handle writes from, until n frames arrived.
    bool waitForFrames(int n, int timeoutMs = 20000);
    Frame takeFrame();
    // The int32 payload of the next frame with the command, skipping any other frame; -1000
    // when none came.
    qint32 answer(int cmd, int timeoutMs = 20000);
    void close();

private:
    void parse();

    QLocalSocket m_socket;
    QByteArray m_buffer;
    QList<Frame> m_frames;
};

} // namespace TovoTest
