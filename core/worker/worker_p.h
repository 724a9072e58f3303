#pragma once
// Private part of Tovo::Worker.
#include "tovocore_export.h"
#include "worker.h"
#include "workerinterface_p.h"
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

namespace Tovo {
class ConnectionServer;
class WorkerFactory;
class WorkerThread;

class WorkerPrivate : public WorkerInterfacePrivate
{
public:
    // How the worker ended before it ever connected.
    enum class EarlyEnd {
        ThreadEnded,
        ProcessExited,
    };

    WorkerPrivate(Worker *q, const QString &protocol);
    ~WorkerPrivate() override;

    // A started worker that does not connect in time fails its job.
    void startContactTimer();
    void startThread(WorkerFactory *factory, const QByteArray &appSocket);
    // Follows the process so that one that exits before connecting fails its job at once.
    void watchProcess(qint64 processId);
    void stopWatchingProcess();
    void workerEnded(EarlyEnd how);
    // Gives up on a worker that will never connect: error 173 with the reason, then workerDied.
    void failBeforeContact(const QString &reason);
    // A frame the connection refused never reaches the worker, so the worker's state is no
    // longer what its job and the scheduler assume: on the next turn of the event loop the
    // handle ends the worker with ERR_INTERNAL, which ends the job, and is never reused.
    void frameRefused(int cmd, qint64 size);
    // Marks the handle dead, stops its worker and reports the error, then workerDied.
    void end(int error, const QString &errorText);
    // Lets the thread finish on its own and delete itself afterwards.
    void releaseThread();
    bool isWaitingForContact() const { return connectionServer != nullptr && !dead; }

    Worker *const q_ptr;
    WorkerThread *workerThread = nullptr;
    QString protocol;
    QString host;
    QString user;
    QString password;
    ConnectionServer *connectionServer = nullptr;
    SimpleJob *job = nullptr;
    qint64 pid = 0;
    quint16 port = 0;
    bool dead = false;
    // A refused frame ends the worker on the next turn of the event loop.
    bool endPending = false;
    QElapsedTimer idleSince;
    int refCount = 1;

    QTimer contactTimer;
    int processExitFd = -1;
    QSocketNotifier *processExitNotifier = nullptr;

private:
    Q_DECLARE_PUBLIC(Worker)
};

// Starts `program` detached with the arguments; the process id goes to pid. On failure returns
// false with the reason in errorText.
TOVOCORE_TESTS_EXPORT bool startWorkerProcess(const QString &program, const QStringList &arguments, qint64 *pid,
                                              QString *errorText);

// How long a worker started by Worker::createWorker() may take to connect to its handle before
// its job fails with ERR_CANNOT_CREATE_WORKER (30 s). Applies to workers started afterwards;
// tests shorten it.
TOVOCORE_TESTS_EXPORT void setWorkerContactTimeout(int msecs);
TOVOCORE_TESTS_EXPORT int workerContactTimeout();

// Runs the workers of these protocols in threads of the application too, as "file" runs, unless
// TOVO_ENABLE_WORKER_THREADS is "0"; the others stay in worker processes, which keep a crash of
// a plug-in away from the application. Applies to workers started afterwards; benchmarks and
// tests compare the two.
TOVOCORE_TESTS_EXPORT void setWorkerThreadProtocols(const QStringList &protocols);
} // namespace Tovo
