/*
 * Runs each command inside send() and defers the outcome that the job must not see before that
 * call returns. Queued entries leave in the order they came, because one list holds data, errors
 * and the finished signal alike. The timer runs only while there may be work: enqueue() and
 * resume() start it, suspend() and an empty queue stop it.
 */
#include "dataworker_p.h"

#include "tovoerror.h"
#include "worker_p.h"
#include "workerbase.h"
#include "workercommands.h"

#include <QDataStream>
#include <QTimer>

namespace Tovo {

DataWorker::DataWorker()
    : Worker(*new WorkerPrivate(this, QStringLiteral("data")), nullptr),
      m_timer(new QTimer(this))
{
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &DataWorker::dispatchNext);
}

DataWorker::~DataWorker() = default;

void DataWorker::send(int cmd, const QByteArray &arr)
{
    QDataStream stream(arr);
    QUrl url;
    switch (cmd) {
    case CMD_GET:
        stream >> url;
        get(url);
        break;
    case CMD_MIMETYPE:
        stream >> url;
        mimetype(url);
        break;
    // Accepted without an answer, so these do not end in the unsupported action error below.
    case CMD_REPARSE_CONFIGURATION:
    case CMD_META_DATA:
        break;
    default:
        queueError(ERR_UNSUPPORTED_ACTION, unsupportedActionErrorString(QStringLiteral("data"), cmd));
        break;
    }
}

void DataWorker::suspend()
{
    m_suspended = true;
    m_timer->stop();
}

void DataWorker::resume()
{
    m_suspended = false;
    // Started even if nothing is queued; the first timeout then finds the list empty and stops it.
    m_timer->start();
}

bool DataWorker::suspended()
{
    return m_suspended;
}

void DataWorker::setHost(const QString &, quint16, const QString &, const QString &) { }

void DataWorker::setConfig(const MetaData &) { }

void DataWorker::sendData(const QByteArray &bytes)
{
    if (m_suspended) {
        enqueue({QueueData, QString(), 0, bytes});
    } else {
        Q_EMIT data(bytes);
    }
}

void DataWorker::queueFinished()
{
    enqueue({QueueFinished, QString(), -1, QByteArray()});
}

void DataWorker::queueError(int errorCode, const QString &errorText)
{
    // The error code travels in the size field, and dispatchNext() casts it back to int.
    enqueue({QueueError, errorText, errorCode, QByteArray()});
}

void DataWorker::sendMetaData()
{
    Q_EMIT metaData(m_metaData);
}

void DataWorker::setAllMetaData(const MetaData &metaData)
{
    m_metaData = metaData;
}

void DataWorker::enqueue(QueueEntry &&entry)
{
    m_dispatchQueue.append(std::move(entry));
    // While suspended the entry only waits in the list, and resume() gets it moving.
    if (!m_suspended && !m_timer->isActive()) {
        m_timer->start();
    }
}

void DataWorker::dispatchNext()
{
    // The timer stops one turn after the last entry: with a single entry, the first timeout emits
    // it and the second ends up here.
    if (m_dispatchQueue.isEmpty() || m_suspended) {
        m_timer->stop();
        return;
    }
    // Take the entry out first: the job may delete this worker from the slot.
    const QueueEntry entry = m_dispatchQueue.takeFirst();
    switch (entry.type) {
    case QueueData:
        Q_EMIT data(entry.ba);
        break;
    case QueueFinished:
        Q_EMIT finished();
        break;
    case QueueError:
        Q_EMIT error(int(entry.size), entry.s);
        break;
    }
}
} // namespace Tovo

#include "moc_dataworker_p.cpp"
