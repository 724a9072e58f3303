#pragma once
// One end of the framed command channel between an application and a worker.
#include "tovocore_export.h"
#include <QByteArray>
#include <QObject>
#include <QUrl>

namespace Tovo {
class ConnectionPrivate;
class ConnectionServer;

// Carries (command id, payload) frames to the peer and queues the frames it receives.
// The application side is event driven: one readyRead() per received frame, on successive
// event-loop turns. The worker side polls with waitForIncomingTask() and read().
class TOVOCORE_TESTS_EXPORT Connection : public QObject
{
    Q_OBJECT
public:
    enum Type {
        ApplicationSide = 0,
        WorkerSide = 1,
    };
    enum ReadMode {
        Polled = 0,
        EventDriven = 1,
    };

    explicit Connection(Type type, QObject *parent = nullptr);
    ~Connection() override;

    // Worker side: opens the channel to a "local" address made by ConnectionServer.
    void connectToRemote(const QUrl &address);
    // Drops the channel and both queues; may be called any number of times.
    void close();

    // A backend exists and is connected.
    bool isConnected() const;
    // A backend exists.
    bool inited() const;

    // Flow control on reading: while suspended no frame is handed out and queued
    // commands stay queued.
    void suspend();
    void resume();
    bool suspended() const;

    // Sends now, or queues behind commands that wait for the channel. False if the command
    // cannot be sent at all (bad id or size, which sendRefused() also reports; worker side
    // without a channel).
    bool send(int cmd, const QByteArray &data = QByteArray());
    // Sends now or fails.
    bool sendnow(int cmd, const QByteArray &data);

    // Frames sent from here to the matching endBatch() leave in order in one write, so the
    // peer wakes once for all of them; frames that would wait for the channel still queue.
    // Batches nest: the outermost endBatch() writes.
    void beginBatch();
    void endBatch();

    // Application side, for an idle worker: its socket is watched together with the other idle
    // ones of the thread, so that the event loop's turns do not grow with the idle workers.
    // Sending, suspending, resuming or anything the peer sends ends it.
    void park();

    bool hasTaskAvailable() const;
    // Worker side: blocks up to ms milliseconds (-1: no limit) for a complete frame.
    bool waitForIncomingTask(int ms = 30000);
    // Takes the oldest received frame; returns its payload size, or -1 if none is queued.
    int read(int *cmd, QByteArray &data);

    void setReadMode(ReadMode mode);

Q_SIGNALS:
    void readyRead();
    // A frame was refused because no frame can hold it: a command id outside 0..255 or a
    // payload of 16 MiB or more. Emitted from within send() or sendnow(), before they return
    // false; the peer never sees the frame, so it misses what the sender meant it to get.
    void sendRefused(int cmd, qint64 size);

private:
    friend class ConnectionPrivate;
    friend class ConnectionServer;
    Q_DECLARE_PRIVATE(Connection)
    Q_DISABLE_COPY(Connection)
    ConnectionPrivate *const d_ptr;
    const Type m_type;
};
} // namespace Tovo
