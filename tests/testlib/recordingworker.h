#pragma once
// A worker handle that never starts a worker: it records what the scheduler and the job give
// it, in order, and the test answers for the worker by emitting the handle's signals.
#include "worker.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

namespace Tovo {
class ProtoQueue;
}

namespace TovoTest {

class RecordingWorker : public Tovo::Worker
{
public:
    explicit RecordingWorker(const QString &protocol = QStringLiteral("fake"));

    // "config", "host NAME", "meta KEY=VALUE,...", or "cmd ID" for any other command.
    QStringList frames;
    // Every frame as given: command and payload.
    QList<QPair<int, QByteArray>> sent;
    int suspendCalls = 0;
    int resumeCalls = 0;

    void send(int cmd, const QByteArray &data) override;
    // Recorded as the frame it would be: CMD_RESUME_ANSWER or CMD_NONE.
    void sendResumeAnswer(bool resume) override;
    void suspend() override;
    void resume() override;

    // The payloads of the data frames (MSG_DATA) given so far.
    QList<QByteArray> dataFrames() const;

    // The frames given since the last call.
    QStringList takeFrames() { return std::exchange(frames, {}); }
};

// A new, empty queue for the protocol in this thread's scheduler; the old one ends its workers.
Tovo::ProtoQueue *freshQueue(const QString &protocol, int maxWorkers, int perHost);
// A recording worker, idle in the queue, for the next job to take.
RecordingWorker *addIdleWorker(Tovo::ProtoQueue *queue, const QString &protocol = QStringLiteral("fake"));

} // namespace TovoTest
