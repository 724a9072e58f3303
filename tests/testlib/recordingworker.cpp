/*
 * Notes whatever is sent to a worker handle twice, as readable text in frames and as the raw
 * payload in sent, and then passes it on to the base class. For a test, freshQueue gives the
 * protocol an empty queue and addIdleWorker places such a worker there before the job that is to
 * take it starts.
 */
#include "recordingworker.h"

#include "metadata.h"
#include "protoqueue_p.h"
#include "scheduler_p.h"
#include "workercommands.h"

#include <QDataStream>

namespace TovoTest {

RecordingWorker::RecordingWorker(const QString &protocol)
    : Tovo::Worker(protocol)
{ }

void RecordingWorker::send(int cmd, const QByteArray &data)
{
    sent.append({cmd, data});
    // Decoding reads through a separate stream, so the payload passed on below is unchanged.
    QDataStream stream(data);
    switch (cmd) {
    case Tovo::CMD_CONFIG:
        frames << QStringLiteral("config");
        break;
    case Tovo::CMD_SET_HOST: {
        QString host;
        stream >> host;
        frames << QStringLiteral("host ") + host;
        break;
    }
    case Tovo::CMD_META_DATA: {
        Tovo::MetaData metaData;
        stream >> metaData;
        QStringList entries;
        for (auto it = metaData.cbegin(); it != metaData.cend(); ++it)
            entries << it.key() + QLatin1Char('=') + it.value();
        frames << QStringLiteral("meta ") + entries.join(QLatin1Char(','));
        break;
    }
    default:
        frames << QStringLiteral("cmd %1").arg(cmd);
        break;
    }
    Tovo::Worker::send(cmd, data);
}

void RecordingWorker::sendResumeAnswer(bool resume)
{
    // Going through send() keeps the answer in the same ordered record as the other commands; a
    // refusal shows as CMD_NONE with no payload.
    send(resume ? Tovo::CMD_RESUME_ANSWER : Tovo::CMD_NONE, QByteArray());
}

void RecordingWorker::suspend()
{
    ++suspendCalls;
    Tovo::Worker::suspend();
}

void RecordingWorker::resume()
{
    ++resumeCalls;
    Tovo::Worker::resume();
}

QList<QByteArray> RecordingWorker::dataFrames() const
{
    QList<QByteArray> payloads;
    for (const auto &frame : sent) {
        // Reads sent, which takeFrames() does not empty, so earlier data frames stay in the
        // result.
        if (frame.first == Tovo::MSG_DATA)
            payloads.append(frame.second);
    }
    return payloads;
}

Tovo::ProtoQueue *freshQueue(const QString &protocol, int maxWorkers, int perHost)
{
    Tovo::SchedulerPrivate *scheduler = Tovo::currentSchedulerPrivate();
    auto *queue = new Tovo::ProtoQueue(scheduler, maxWorkers, perHost);
    scheduler->setQueueForProtocol(protocol, queue);
    return queue;
}

RecordingWorker *addIdleWorker(Tovo::ProtoQueue *queue, const QString &protocol)
{
    auto *worker = new RecordingWorker(protocol);
    queue->workerManager().addIdleWorker(worker);
    return worker;
}

} // namespace TovoTest
