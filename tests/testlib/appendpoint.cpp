/*
 * Plays the application's side of a worker channel. The server hands an arriving connection to
 * m_connection, whose readyRead handler queues frames in m_frames, and the waiting methods turn
 * the event loop until the queue or a flag changes. Nothing arrives unless that loop runs.
 */
#include "appendpoint.h"

#include "buildtree.h"
#include "workercommands.h"

#include <QTest>

namespace TovoTest {

AppEndpoint::AppEndpoint()
    : m_connection(Tovo::Connection::ApplicationSide)
{
    m_server.listenForRemote();
    QObject::connect(&m_server, &Tovo::ConnectionServer::newConnection, &m_connection, [this] {
        m_server.setNextPendingConnection(&m_connection);
        m_attached = m_connection.inited();
    });
    QObject::connect(&m_connection, &Tovo::Connection::readyRead, &m_connection, [this] {
        int cmd = -1;
        QByteArray data;
        // A read of -1 counts as a disconnect only if the connection is no longer inited;
        // otherwise there was just no frame to take.
        if (m_connection.read(&cmd, data) != -1)
            m_frames.append(Frame{cmd, data});
        else if (!m_connection.inited())
            m_disconnected = true;
    });
}

QByteArray AppEndpoint::address() const
{
    return m_server.address().toString().toLocal8Bit();
}

bool AppEndpoint::waitForWorker(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_attached; }, timeoutMs);
}

bool AppEndpoint::send(int cmd, const QByteArray &data)
{
    return m_connection.send(cmd, data);
}

void AppEndpoint::sendMetaData(const Tovo::MetaData &metaData)
{
    send(Tovo::CMD_META_DATA, packMetaData(metaData));
}

Frame AppEndpoint::next(int timeoutMs)
{
    if (!QTest::qWaitFor([this] { return !m_frames.isEmpty(); }, timeoutMs))
        return Frame();
    return m_frames.takeFirst();
}

QList<Frame> AppEndpoint::untilDone(int timeoutMs)
{
    QList<Frame> frames;
    while (true) {
        const Frame frame = next(timeoutMs);
        // The time-out applies to each frame, not to the whole command. When it strikes, the list
        // ends without a closing frame, which callers can check with endsCommand().
        if (!frame.isValid())
            return frames;
        frames.append(frame);
        if (frame.endsCommand())
            return frames;
    }
}

QList<Frame> AppEndpoint::drain(int ms)
{
    QTest::qWait(ms);
    // Frames queued before the wait are returned too, and the queue is left empty.
    return std::exchange(m_frames, {});
}

bool AppEndpoint::waitForDisconnect(int timeoutMs)
{
    // m_attached keeps an endpoint that no worker has reached yet from passing as disconnected.
    return QTest::qWaitFor([this] { return m_disconnected || (m_attached && !m_connection.inited()); }, timeoutMs);
}

std::unique_ptr<QProcess> startWorkerProcess(const QString &plugin, const QString &protocol, const AppEndpoint &app)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(tovoworkerPath(),
                   {workerPluginPath(plugin), protocol, QString(), QString::fromLocal8Bit(app.address())});
    return process;
}

} // namespace TovoTest
