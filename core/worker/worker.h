#pragma once
// The application-side handle of one running worker.
#include "metadata.h"
#include "tovocore_export.h"
#include "workerinterface.h"
#include <QString>
#include <QUrl>

namespace Tovo {
class SimpleJob;
class WorkerPrivate;

// Stands for a worker running in a thread of the application, in-process (the "data" worker)
// or in a `tovoworker` process. Commands sent before the worker connects wait in the handle.
// Handles are reference counted: the creator holds the first reference and deref() to zero
// deletes the handle at once.
class TOVOCORE_TESTS_EXPORT Worker : public WorkerInterface
{
    Q_OBJECT
public:
    // Listens for the worker; nothing is started and nothing times out. Use createWorker() to get
    // a running worker.
    explicit Worker(const QString &protocol, QObject *parent = nullptr);
    ~Worker() override;

    // Starts a worker for the protocol. Returns null with error (ERR_CANNOT_CREATE_WORKER) and
    // errorText set when none can be started. A worker that fails later, before it connected,
    // reports the same error through error() and then workerDied().
    static Worker *createWorker(const QString &protocol, const QUrl &url, int &error, QString &errorText);

    void ref();
    void deref();

    // Marks the handle dead, ends its process or aborts its thread, and drops one reference.
    void kill();

    virtual void send(int cmd, const QByteArray &arr = QByteArray());
    // Commands sent from here to the matching endBatch() leave in one write, so the worker
    // wakes once for all of them. Batches nest.
    void beginBatch();
    void endBatch();
    virtual void suspend();
    virtual void resume();
    virtual bool suspended();
    virtual void setHost(const QString &host, quint16 port, const QString &user, const QString &password);
    virtual void setConfig(const Tovo::MetaData &config);

    QString protocol() const;
    void setProtocol(const QString &protocol);
    QString host() const;
    quint16 port() const;
    QString user() const;
    QString password() const;

    Tovo::SimpleJob *job() const;
    void setJob(Tovo::SimpleJob *job);

    bool isAlive() const;
    void setIdle();
    // For a worker idle for a while: its channel is watched with the other idle ones of the
    // thread, apart from the event loop's own set, until anything is sent or arrives.
    void watchWhileIdle();
    // Whole seconds since setIdle(); 0 if it was never called.
    qint64 idleTime() const;

    // Cuts the connection's signals to the handle and every connection of the handle's signals.
    void disconnectSignals();

Q_SIGNALS:
    void workerDied(Tovo::Worker *worker);

private Q_SLOTS:
    void accept();
    void gotInput();

protected:
    // For in-process workers: no socket, no process, no thread.
    Worker(WorkerPrivate &dd, QObject *parent);

private:
    Q_DECLARE_PRIVATE(Worker)
};
} // namespace Tovo
