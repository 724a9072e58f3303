#pragma once
// The application end of one worker channel without a worker handle: a ConnectionServer and an
// application-side Connection, driven by the test's event loop, that collect what the worker
// sends as frames.
#include "connection.h"
#include "connectionserver.h"
#include "frame.h"
#include "metadata.h"

#include <QByteArray>
#include <QList>
#include <QProcess>

#include <memory>

namespace TovoTest {

class AppEndpoint
{
public:
    AppEndpoint();

    bool isListening() const { return m_server.isListening(); }
    QByteArray address() const;
    bool waitForWorker(int timeoutMs = 20000);
    bool send(int cmd, const QByteArray &data = QByteArray());
    void sendMetaData(const Tovo::MetaData &metaData);

    // The next frame; an invalid one after the time-out.
    Frame next(int timeoutMs = 20000);
    // Every frame up to and including the MSG_FINISHED or MSG_ERROR that ends the command.
    QList<Frame> untilDone(int timeoutMs = 20000);
    // Frames that arrive within the given time.
    QList<Frame> drain(int ms);
    bool waitForDisconnect(int timeoutMs = 20000);
    Tovo::Connection &connection() { return m_connection; }

private:
    Tovo::ConnectionServer m_server;
    Tovo::Connection m_connection;
    QList<Frame> m_frames;
    bool m_attached = false;
    bool m_disconnected = false;
};

// Starts tovoworker for a plug-in of the build tree, connected to the endpoint.
std::unique_ptr<QProcess> startWorkerProcess(const QString &plugin, const QString &protocol, const AppEndpoint &app);

} // namespace TovoTest
