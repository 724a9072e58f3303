/*
 * Connects a local socket to the address a worker handle listens on, then trades frames with it.
 * Arriving bytes gather in m_buffer, and parse() moves the complete frames to m_frames, from which
 * takeFrame() and answer() take them.
 */
#include "workerpeer.h"

#include "connectionserver.h"
#include "wireframes.h"
#include "worker.h"

#include <QTest>

namespace TovoTest {

QUrl workerAddress(Tovo::Worker *worker)
{
    auto *server = worker->findChild<Tovo::ConnectionServer *>();
    return server ? server->address() : QUrl();
}

bool WorkerPeer::connectTo(Tovo::Worker *worker)
{
    const QUrl address = workerAddress(worker);
    if (address.isEmpty())
        return false;
    m_socket.connectToServer(address.path());
    if (!m_socket.waitForConnected(10000))
        return false;
    // qWaitFor() turns the event loop, in which the handle takes the connection and drops its
    // server.
    return QTest::qWaitFor([worker] { return worker->findChild<Tovo::ConnectionServer *>() == nullptr; });
}

void WorkerPeer::send(int cmd, const QByteArray &payload)
{
    sendRaw(frame(cmd, payload));
}

void WorkerPeer::sendRaw(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

bool WorkerPeer::waitForFrames(int n, int timeoutMs)
{
    return QTest::qWaitFor(
        [this, n] {
            // Frames still queued from before count towards n.
            parse();
            return m_frames.size() >= n;
        },
        timeoutMs);
}

Frame WorkerPeer::takeFrame()
{
    return m_frames.isEmpty() ? Frame() : m_frames.takeFirst();
}

qint32 WorkerPeer::answer(int cmd, int timeoutMs)
{
    qint32 value = -1000;
    (void)QTest::qWaitFor(
        [&] {
            parse();
            while (!m_frames.isEmpty()) {
                // Frames passed over are gone for later calls; those behind the match stay queued.
                const Frame frame = m_frames.takeFirst();
                if (frame.cmd == cmd) {
                    value = frame.value<qint32>();
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return value;
}

void WorkerPeer::close()
{
    m_socket.disconnectFromServer();
}

void WorkerPeer::parse()
{
    // One read may end inside a frame, so new bytes are added to what is left.
    m_buffer += m_socket.readAll();
    takeFrames(m_buffer, m_frames);
}

} // namespace TovoTest
