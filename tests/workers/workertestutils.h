/*
 * Lets a test act as the application end of a worker channel, with the worker running in a thread
 * or in a process of its own. AppEndpoint starts listening when constructed; the test hands its
 * address() to ThreadRunner or startWorkerProcess(), waits with waitForWorker(), and then sends
 * commands. What comes back is queued as Frame objects by a readyRead handler, and next(),
 * untilDone() and drain() take frames from that queue. Those handlers run from the event loop,
 * which the waiting calls keep turning in the test's thread.
 */
#pragma once
// Test helpers for everything that talks to a worker over the real channel: a bare application
// end (ConnectionServer + an application-side Connection), a worker engine in a thread, and a
// tovoworker process.
#include "connection.h"
#include "connectionserver.h"
#include "metadata.h"
#include "packing_p.h"
#include "udsentry.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace TovoTest {

using Tovo::pack;

// The cast makes pack() see the plain map rather than the MetaData type, so the payload is laid
// out as QDataStream writes a QMap.
inline QByteArray packMetaData(const Tovo::MetaData &metaData)
{
    return pack(static_cast<const QMap<QString, QString> &>(metaData));
}

struct Frame
{
    // -1 stands for "no frame" and is what next() returns after a time-out, so check isValid()
    // before using the payload.
    int cmd = -1;
    QByteArray data;

    bool isValid() const { return cmd != -1; }
    bool endsCommand() const { return cmd == Tovo::MSG_FINISHED || cmd == Tovo::MSG_ERROR; }
    // Reads the first value in the payload. Each call opens a new stream at the start, so calls
    // can be repeated, and an empty payload gives a value-initialised T, such as 0 for an integer.
    template<typename T>
    T value() const
    {
        QDataStream stream(data);
        T v{};
        stream >> v;
        return v;
    }
    int errorCode() const { return value<qint32>(); }
    // The error payload holds the code before the text, so the code has to be read first to reach
    // the text.
    QString errorText() const
    {
        QDataStream stream(data);
        qint32 code = 0;
        QString text;
        stream >> code >> text;
        return text;
    }
    Tovo::MetaData metaData() const
    {
        QDataStream stream(data);
        Tovo::MetaData map;
        stream >> map;
        return map;
    }
    Tovo::UDSEntryList entries() const
    {
        Tovo::UDSEntryList list;
        Tovo::decodeEntryList(data, list);
        return list;
    }
};

// The application end of one worker channel, driven by the test's event loop.
class AppEndpoint
{
public:
    AppEndpoint()
        : m_connection(Tovo::Connection::ApplicationSide)
    {
        m_server.listenForRemote();
        QObject::connect(&m_server, &Tovo::ConnectionServer::newConnection, &m_connection, [this] {
            m_server.setNextPendingConnection(&m_connection);
            m_attached = m_connection.inited();
        });
        // One frame is taken for each signal. A failed read counts as a disconnect only once the
        // connection is no longer inited; on a live connection it is ignored.
        QObject::connect(&m_connection, &Tovo::Connection::readyRead, &m_connection, [this] {
            int cmd = -1;
            QByteArray data;
            if (m_connection.read(&cmd, data) != -1)
                m_frames.append(Frame{cmd, data});
            else if (!m_connection.inited())
                m_disconnected = true;
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QByteArray address() const { return m_server.address().toString().toLocal8Bit(); }
    bool waitForWorker(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return m_attached; }, timeoutMs);
    }
    bool send(int cmd, const QByteArray &data = QByteArray()) { return m_connection.send(cmd, data); }
    void sendMetaData(const Tovo::MetaData &metaData) { send(Tovo::CMD_META_DATA, packMetaData(metaData)); }

    // The next frame; an invalid one after the time-out.
    Frame next(int timeoutMs = 20000)
    {
        if (!QTest::qWaitFor([this] { return !m_frames.isEmpty(); }, timeoutMs))
            return Frame();
        return m_frames.takeFirst();
    }
    // Every frame up to and including the MSG_FINISHED or MSG_ERROR that ends the command.
    QList<Frame> untilDone(int timeoutMs = 20000)
    {
        // The time-out applies to each frame, not to the whole command: frames 15 s apart still
        // pass with the default of 20 s. After a time-out the list lacks its closing frame, so a
        // caller should look at the last entry.
        QList<Frame> frames;
        while (true) {
            const Frame frame = next(timeoutMs);
            if (!frame.isValid())
                return frames;
            frames.append(frame);
            if (frame.endsCommand())
                return frames;
        }
    }
    // Frames that arrive within the given time.
    QList<Frame> drain(int ms)
    {
        // Waits the full time even when frames arrive early, and also returns frames that were
        // queued before the call.
        QTest::qWait(ms);
        QList<Frame> frames = m_frames;
        m_frames.clear();
        return frames;
    }
    bool waitForDisconnect(int timeoutMs = 20000)
    {
        // The second test notices a closed connection that the readyRead handler did not record.
        // It needs m_attached, because before a worker connects a connection that is not inited
        // means nothing.
        return QTest::qWaitFor([this] { return m_disconnected || (m_attached && !m_connection.inited()); }, timeoutMs);
    }
    Tovo::Connection &connection() { return m_connection; }

private:
    // Declared before m_connection and therefore destroyed after it.
    Tovo::ConnectionServer m_server;
    Tovo::Connection m_connection;
    QList<Frame> m_frames;
    bool m_attached = false;
    bool m_disconnected = false;
};

inline QList<int> commandsOf(const QList<Frame> &frames)
{
    QList<int> cmds;
    for (const Frame &frame : frames)
        cmds.append(frame.cmd);
    return cmds;
}

inline QList<Frame> framesWith(const QList<Frame> &frames, int cmd)
{
    QList<Frame> result;
    for (const Frame &frame : frames) {
        if (frame.cmd == cmd)
            result.append(frame);
    }
    return result;
}

// Runs a worker (or a bare engine) made by `make` in a thread of its own, the way the worker
// thread of the application does: made in the thread, loop, destroyed in the thread.
template<typename Worker>
class ThreadRunner : public QThread
{
public:
    using Maker = std::function<std::unique_ptr<Worker>(const QByteArray &appSocket)>;

    ThreadRunner(const QByteArray &appSocket, Maker make)
        : m_appSocket(appSocket),
          m_make(std::move(make))
    { }
    ~ThreadRunner() override
    {
        abort();
        wait();
    }
    void abort()
    {
        // The lock keeps run() from destroying the worker while exit() is being called on it.
        QMutexLocker locker(&m_mutex);
        if (m_worker)
            m_worker->exit();
    }
    bool wasKilled() const { return m_killed; }

protected:
    void run() override
    {
        std::unique_ptr<Worker> worker = m_make(m_appSocket);
        if (!worker)
            return;
        {
            // The pointer is published only for the time of the loop, and under the lock, because
            // abort() is called from another thread.
            QMutexLocker locker(&m_mutex);
            m_worker = worker.get();
        }
        worker->dispatchLoop();
        {
            QMutexLocker locker(&m_mutex);
            m_worker = nullptr;
        }
        // Has to be read before reset() destroys the worker. Until this point wasKilled() returns
        // false, so ask only after the thread has finished.
        m_killed = worker->wasKilled();
        worker.reset();
    }

private:
    const QByteArray m_appSocket;
    Maker m_make;
    QMutex m_mutex;
    Worker *m_worker = nullptr;
    std::atomic<bool> m_killed{false};
};

inline QString buildDir()
{
    // With the variable unset this is empty, and the paths built from it begin at /lib.
    return QString::fromLocal8Bit(qgetenv("TOVO_TEST_BUILD_DIR"));
}

inline QString tovoworkerPath()
{
    return buildDir() + QStringLiteral("/lib/libexec/wv6/tovoworker");
}

inline QString workerPluginPath(const QString &name)
{
    return buildDir() + QStringLiteral("/lib/qt6/plugins/wv6/tovo/") + name + QStringLiteral(".so");
}

// Starts tovoworker for a plug-in, connected to the endpoint.
inline std::unique_ptr<QProcess> startWorkerProcess(const QString &plugin, const QString &protocol,
                                                    const AppEndpoint &app)
{
    // start() does not wait for the worker to connect; use waitForWorker() on the endpoint for
    // that. The caller owns the process, and destroying the QProcess kills it if it still runs.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(tovoworkerPath(),
                   {workerPluginPath(plugin), protocol, QString(), QString::fromLocal8Bit(app.address())});
    return process;
}

} // namespace TovoTest
