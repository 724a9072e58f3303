#pragma once
// Queues and flow control behind Tovo::Connection.
#include "connection.h"
#include "connectionbackend_p.h"

#include <QList>

namespace Tovo {

class ConnectionPrivate
{
public:
    explicit ConnectionPrivate(Connection *qq)
        : q_ptr(qq)
    { }

    // Makes the backend the channel: drops the old one at once and applies the suspension.
    void setBackend(ConnectionBackend *b);
    // Sends the commands queued while there was no channel, then announces queued frames.
    void dequeue();
    void commandReceived(const Task &task);
    void disconnected();
    void postDequeue();
    // Writes the frames held by the open batch.
    void flushBatch();

    QList<Task> outgoingTasks;
    QList<Task> incomingTasks;
    // Frames of the open batch, checked and bound for the current backend.
    QList<Task> batchedTasks;
    int batchDepth = 0;
    ConnectionBackend *backend = nullptr;
    Connection *const q_ptr;
    bool suspended = false;
    Connection::ReadMode readMode = Connection::EventDriven;

    Q_DECLARE_PUBLIC(Connection)
};
} // namespace Tovo
