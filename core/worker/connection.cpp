#include "connection.h"
#include "connection_p.h"

#include "tovocorelogging.h"

#include <QPointer>

namespace Tovo {

namespace {
// A busy worker gets this many frames handed out per turn, so that it cannot starve the event
// loop; the rest follow on the next turn.
constexpr int MaxFramesPerTurn = 32;
} // namespace

void ConnectionPrivate::setBackend(ConnectionBackend *b)
{
    Q_Q(Connection);
    delete backend;
    backend = b;
    // Frames batched for the old peer do not go to a new one.
    batchedTasks.clear();
    if (backend) {
        QObject::connect(backend, &ConnectionBackend::commandReceived, q,
                         [this](const Task &task) { commandReceived(task); });
        QObject::connect(backend, &ConnectionBackend::disconnected, q, [this]() { disconnected(); });
        backend->setSuspended(suspended);
    }
}

void ConnectionPrivate::scheduleDequeue()
{
    if (!dequeueTimer) {
        dequeueTimer = new QTimer(q_ptr);
        dequeueTimer->setSingleShot(true);
        dequeueTimer->setInterval(0);
        QObject::connect(dequeueTimer, &QTimer::timeout, q_ptr, [this]() { dequeue(); });
    }
    if (!dequeueTimer->isActive()) {
        dequeueTimer->start();
    }
}

void ConnectionPrivate::deliver()
{
    Q_Q(Connection);
    const QPointer<Connection> guard(q);
    ++deliveryDepth;
    for (int handedOut = 0; !suspended && !incomingTasks.isEmpty(); ++handedOut) {
        if (handedOut == MaxFramesPerTurn) {
            scheduleDequeue();
            break;
        }
        const quint64 readBefore = framesRead;
        Q_EMIT q->readyRead();
        if (!guard) {
            return; // the owner went away with the connection
        }
        if (framesRead == readBefore) {
            break; // the owner reads later, and read() asks for the rest then
        }
    }
    if (peerGone && incomingTasks.isEmpty()) {
        // After the last frame of a peer that left, or at once while suspended without one.
        peerGone = false;
        Q_EMIT q->readyRead();
        if (!guard) {
            return;
        }
    }
    --deliveryDepth;
}

void ConnectionPrivate::dequeue()
{
    Q_Q(Connection);
    if (backend && !suspended) {
        // The waiting commands leave in one write.
        const QList<Task> tasks = std::exchange(outgoingTasks, {});
        q->beginBatch();
        for (const Task &task : tasks) {
            q->sendnow(task.cmd, task.data);
        }
        q->endBatch();
    }
    if (readMode == Connection::EventDriven) {
        deliver();
    } else if (!incomingTasks.isEmpty()) {
        Q_EMIT q->readyRead();
    }
}

void ConnectionPrivate::flushBatch()
{
    if (batchedTasks.isEmpty()) {
        return;
    }
    if (!q_ptr->isConnected()) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Connection: peer lost before" << batchedTasks.size()
                                       << "batched commands were written";
        }
    } else {
        backend->sendCommands(batchedTasks.constData(), batchedTasks.size());
    }
    // Cleared, not given away: the next batch reuses the list's storage.
    batchedTasks.clear();
}

void ConnectionPrivate::commandReceived(const Task &task)
{
    // Every frame the socket held is assembled first; all of them go out on the next turn.
    if (!suspended && readMode == Connection::EventDriven) {
        scheduleDequeue();
    }
    incomingTasks.append(task);
}

void ConnectionPrivate::disconnected()
{
    Q_Q(Connection);
    // The frames the peer sent before it left are still handed out; then the owner finds the
    // queue empty and treats the peer as gone.
    QList<Task> arrived = std::exchange(incomingTasks, {});
    q->close();
    if (readMode == Connection::EventDriven) {
        incomingTasks = std::move(arrived);
        peerGone = true;
        scheduleDequeue();
    }
}

Connection::Connection(Type type, QObject *parent)
    : QObject(parent),
      d_ptr(new ConnectionPrivate(this)),
      m_type(type)
{ }

Connection::~Connection()
{
    close();
    delete d_ptr;
}

void Connection::suspend()
{
    Q_D(Connection);
    d->suspended = true;
    if (d->backend) {
        d->backend->setSuspended(true);
    }
}

void Connection::resume()
{
    Q_D(Connection);
    if (d->readMode == EventDriven) {
        d->scheduleDequeue();
    }
    d->suspended = false;
    if (d->backend) {
        d->backend->setSuspended(false);
    }
}

void Connection::close()
{
    Q_D(Connection);
    if (d->backend) {
        d->backend->disconnect(this);
        d->backend->deleteLater();
        d->backend = nullptr;
    }
    d->outgoingTasks.clear();
    d->incomingTasks.clear();
    d->batchedTasks.clear();
    d->peerGone = false;
}

bool Connection::isConnected() const
{
    Q_D(const Connection);
    return d->backend && d->backend->state == ConnectionBackend::Connected;
}

bool Connection::inited() const
{
    Q_D(const Connection);
    return d->backend;
}

bool Connection::suspended() const
{
    Q_D(const Connection);
    return d->suspended;
}

void Connection::connectToRemote(const QUrl &address)
{
    Q_D(Connection);
    const QString scheme = address.scheme();
    if (scheme != QLatin1String("local")) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Unknown protocol requested:" << scheme << "(" << address << ")";
        }
        return;
    }

    d->setBackend(new ConnectionBackend(this));
    if (!d->backend->connectToRemote(address)) {
        delete d->backend;
        d->backend = nullptr;
        return;
    }
    d->dequeue();
}

bool Connection::send(int cmd, const QByteArray &data)
{
    Q_D(Connection);
    if (m_type == WorkerSide && !d->backend) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Connection::send() called with connection not inited";
        }
        return false;
    }
    if (d->backend && d->outgoingTasks.isEmpty()) {
        return sendnow(cmd, data);
    }
    // Refuse now what could never leave, rather than report a queued frame that is dropped later.
    if (!FrameParser::isValidCommand(cmd) || !FrameParser::isValidPayloadSize(data.size())) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Connection::send refusing command" << cmd << "with" << data.size()
                                       << "bytes";
        }
        Q_EMIT sendRefused(cmd, data.size());
        return false;
    }
    d->outgoingTasks.append(Task{cmd, long(data.size()), data});
    return true;
}

bool Connection::sendnow(int cmd, const QByteArray &data)
{
    Q_D(Connection);
    if (!d->backend) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Connection::sendnow has no backend";
        }
        return false;
    }
    if (data.size() > FrameParser::MaxPayloadSize) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Connection::sendnow too much data";
        }
        Q_EMIT sendRefused(cmd, data.size());
        return false;
    }
    if (!isConnected()) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Connection::sendnow not connected";
        }
        return false;
    }
    // Refused before any write, also when the frame would only join a batch.
    if (!FrameParser::isValidCommand(cmd)) {
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Connection::sendnow refusing command" << cmd;
        }
        Q_EMIT sendRefused(cmd, data.size());
        return false;
    }
    if (d->batchDepth > 0) {
        d->batchedTasks.append(Task{cmd, long(data.size()), data});
        return true;
    }
    return d->backend->sendCommand(cmd, data);
}

void Connection::beginBatch()
{
    Q_D(Connection);
    ++d->batchDepth;
}

void Connection::endBatch()
{
    Q_D(Connection);
    Q_ASSERT(d->batchDepth > 0);
    if (d->batchDepth > 0 && --d->batchDepth == 0) {
        d->flushBatch();
    }
}

void Connection::park()
{
    Q_D(Connection);
    if (d->backend && !d->suspended && d->outgoingTasks.isEmpty() && d->incomingTasks.isEmpty()) {
        d->backend->park();
    }
}

bool Connection::hasTaskAvailable() const
{
    Q_D(const Connection);
    return !d->incomingTasks.isEmpty();
}

bool Connection::waitForIncomingTask(int ms)
{
    Q_D(Connection);
    if (!isConnected()) {
        return false;
    }
    return d->backend->waitForIncomingTask(ms);
}

int Connection::read(int *cmd, QByteArray &data)
{
    Q_D(Connection);
    if (d->incomingTasks.isEmpty()) {
        return -1;
    }
    Task task = d->incomingTasks.takeFirst();
    ++d->framesRead;
    *cmd = task.cmd;
    data = std::move(task.data);
    // Inside deliver() the loop hands out the next frame itself.
    if (!d->suspended && !d->incomingTasks.isEmpty() && d->readMode == EventDriven && d->deliveryDepth == 0) {
        d->scheduleDequeue();
    }
    return int(data.size());
}

void Connection::setReadMode(ReadMode mode)
{
    Q_D(Connection);
    d->readMode = mode;
}
} // namespace Tovo
