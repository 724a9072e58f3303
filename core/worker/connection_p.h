#pragma once
// Queues and flow control behind Tovo::Connection.
#include "connection.h"
#include "connectionbackend_p.h"

#include <QList>
#include <QTimer>

namespace Tovo {

class ConnectionPrivate
{
public:
    explicit ConnectionPrivate(Connection *qq)
        : q_ptr(qq)
    { }

    // Makes the backend the channel: drops the old one at once and applies the suspension.
    void setBackend(ConnectionBackend *b);
    // Sends the commands queued while there was no channel, then hands out queued frames.
    void dequeue();
    // Event-driven: one readyRead() per queued frame, each read by the owner before the next,
    // until the queue is empty or the connection is suspended.
    void deliver();
    void commandReceived(const Task &task);
    void disconnected();
    // dequeue() on a later turn of the event loop, outside the socket's own notification. A
    // zero-delay timer rather than a posted call: it costs the event loop no wake-up write, and
    // the frames of every worker that answered in one turn go out in the next.
    void scheduleDequeue();
    // Writes the frames held by the open batch.
    void flushBatch();

    QList<Task> outgoingTasks;
    QList<Task> incomingTasks;
    // Frames of the open batch, checked and bound for the current backend.
    QList<Task> batchedTasks;
    int batchDepth = 0;
    // Frames taken with read(); deliver() stops when the owner takes none.
    quint64 framesRead = 0;
    // deliver() calls in progress: more than one when a handler turns a nested event loop.
    int deliveryDepth = 0;
    // The peer left: once its frames are handed out, one more readyRead() finds none.
    bool peerGone = false;
    QTimer *dequeueTimer = nullptr; // made on first use, a child of the connection
    ConnectionBackend *backend = nullptr;
    Connection *const q_ptr;
    bool suspended = false;
    Connection::ReadMode readMode = Connection::EventDriven;

    Q_DECLARE_PUBLIC(Connection)
};
} // namespace Tovo
