#pragma once
// A worker that runs inside the application and answers by emitting the handle's signals.
#include "worker.h"
#include <QByteArray>
#include <QList>
#include <QString>

class QTimer;

namespace Tovo {

// Serves a job without a socket, thread or process. What must reach the job after the command
// call has returned (finished, errors, and anything held back while suspended) goes through a
// queue that a zero-interval timer drains, one entry per turn of the event loop.
class DataWorker : public Worker
{
    Q_OBJECT
public:
    DataWorker();
    ~DataWorker() override;

    void send(int cmd, const QByteArray &arr = QByteArray()) override;
    void suspend() override;
    void resume() override;
    bool suspended() override;
    void setHost(const QString &host, quint16 port, const QString &user, const QString &password) override;
    void setConfig(const Tovo::MetaData &config) override;

    virtual void get(const QUrl &url) = 0;
    virtual void mimetype(const QUrl &url) = 0;

protected:
    // Emits data at once, or queues it while suspended.
    void sendData(const QByteArray &bytes);
    void queueFinished();
    void queueError(int errorCode, const QString &errorText);
    void sendMetaData();
    void setAllMetaData(const Tovo::MetaData &metaData);

private Q_SLOTS:
    void dispatchNext();

private:
    enum QueueType {
        QueueData = 4,
        QueueFinished = 5,
        QueueError = 6,
    };
    struct QueueEntry
    {
        int type;
        QString s;
        qint64 size;
        QByteArray ba;
    };

    void enqueue(QueueEntry &&entry);

    QList<QueueEntry> m_dispatchQueue;
    Tovo::MetaData m_metaData;
    bool m_suspended = false;
    QTimer *const m_timer;
};
} // namespace Tovo
