#pragma once
// A worker handle that never starts a worker: it records what the scheduler and the job give
// it, in order, and the test answers for the worker by emitting the handle's signals.
#include "metadata.h"
#include "worker.h"
#include "workercommands.h"

#include <QDataStream>
#include <QStringList>
#include <QUrl>

class RecordingWorker : public Tovo::Worker
{
public:
    explicit RecordingWorker(const QString &protocol = QStringLiteral("fake"))
        : Tovo::Worker(protocol)
    { }

    // "config", "host NAME", "meta KEY=VALUE,...", or "cmd ID" for any other command.
    QStringList frames;
    // Every frame as given: command and payload.
    QList<QPair<int, QByteArray>> sent;
    int suspendCalls = 0;
    int resumeCalls = 0;

    void send(int cmd, const QByteArray &data) override
    {
        sent.append({cmd, data});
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
            for (auto it = metaData.cbegin(); it != metaData.cend(); ++it) {
                entries << it.key() + QLatin1Char('=') + it.value();
            }
            frames << QStringLiteral("meta ") + entries.join(QLatin1Char(','));
            break;
        }
        default:
            frames << QStringLiteral("cmd %1").arg(cmd);
            break;
        }
        Tovo::Worker::send(cmd, data);
    }

    void suspend() override
    {
        ++suspendCalls;
        Tovo::Worker::suspend();
    }

    void resume() override
    {
        ++resumeCalls;
        Tovo::Worker::resume();
    }

    // The payloads of the data frames (MSG_DATA) given so far.
    QList<QByteArray> dataFrames() const
    {
        QList<QByteArray> payloads;
        for (const auto &frame : sent) {
            if (frame.first == Tovo::MSG_DATA) {
                payloads.append(frame.second);
            }
        }
        return payloads;
    }

    // The frames given since the last call.
    QStringList takeFrames() { return std::exchange(frames, {}); }
};
