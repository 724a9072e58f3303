#pragma once
// The socket end of the worker channel: writes frames and reassembles received ones.
#include "frameparser_p.h"
#include "tovocore_export.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QUrl>

class QLocalSocket;

namespace Tovo {

class ConnectionBackend : public QObject
{
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        Listening = 1,
        Connected = 2,
    };
    struct ConnectionResult
    {
        bool success;
        QString error;
    };

    explicit ConnectionBackend(QObject *parent = nullptr);
    ~ConnectionBackend() override;

    // Listens on a fresh socket in the worker socket folder; the address is then in `address`.
    ConnectionResult listenForRemote();
    // Starts connecting to a "local" address; the worker side, whose writes block.
    bool connectToRemote(const QUrl &address);
    // True if the socket is still connected after writing.
    bool sendCommand(int cmd, const QByteArray &data);
    // Writes the frames in order with as few system calls as the socket allows: a single one
    // when it takes them all. Refuses all of them if any cannot be framed.
    bool sendCommands(const Task *frames, qsizetype count);
    void setSuspended(bool enable);
    // Blocks until a complete frame was delivered; ms -1 waits without limit.
    bool waitForIncomingTask(int ms);
    // The accepted socket in a new backend without parent, or null.
    ConnectionBackend *nextPendingConnection();
    // Application side: while the worker is idle its socket is watched with the other idle ones
    // of the thread instead of by the event loop itself. Writing, suspending or anything that
    // arrives on the socket ends it.
    void park();
    void unpark();

    State state = Idle;
    QUrl address;
    QString errorString;

Q_SIGNALS:
    void disconnected();
    void commandReceived(const Tovo::Task &task);
    void newConnection();

public Q_SLOTS:
    void socketReadyRead();
    void socketDisconnected();

private:
    void adoptSocket(QLocalSocket *sock);
    // Closes the listening socket and removes its file.
    void stopListening();
    // Takes every waiting peer of this user off the listening socket; newConnection() then
    // tells the owner. Peers of other users are closed at once.
    void acceptPeers();
    struct WireBytes;
    bool writeBlocking(WireBytes &bytes);
    bool writeBuffered(WireBytes &bytes);
    qint64 readPayloadFromDescriptor();
    void dropBrokenPeer();
    bool isSocketConnected() const;

    QLocalSocket *socket = nullptr;
    // Listening side: the socket, its file and the notifier that reports a waiting peer.
    int listenFd = -1;
    QByteArray socketPath;
    QSocketNotifier *listenNotifier = nullptr;
    QList<int> pendingPeers;
    class IdleSockets;
    // The socket's notifiers that park() turned off.
    QList<QPointer<QSocketNotifier>> parkedNotifiers;
    bool parked = false;
    FrameParser pendingTask;
    bool signalEmitted = false;
    bool suspended = false;
    // The worker side may block on writes; the application side never does.
    bool blockingWrites = false;
    bool disconnectReported = false;
};
} // namespace Tovo
