/*
 * Starts a protocol worker as a thread or a separate process, waits for it to connect back and
 * reports when it fails. createWorker resolves the plug-in, opens a listening socket and launches
 * the worker with its address; accept hands the incoming socket to the connection, and gotInput
 * dispatches what arrives. Until contact, a timer and the watch on the thread or process catch a
 * worker that does not come. Start failures and refused frames meet in WorkerPrivate::end, a
 * failed dispatch in gotInput; both emit error before workerDied. A worker deletes itself with its
 * last reference, so both hold one while emitting.
 */
#include "worker.h"

#include "connection.h"
#include "connectionserver.h"
#include "dataprotocol_p.h"
#include "frameparser_p.h"
#include "mprotocolinfo.h"
#include "packing_p.h"
#include "tovocorelogging.h"
#include "tovoerror.h"
#include "tovoprivate_p.h"
#include "worker_p.h"
#include "workercommands.h"
#include "workerfactory.h"
#include "workerthread_p.h"

#include <mlibexec.h>
#include <mlocalizedstring.h>

#include <QHash>
#include <QMutex>
#include <QPluginLoader>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

namespace Tovo {

namespace {
constexpr int DefaultContactTimeoutMs = 30000;
// Atomic, so the time-out can be set in one thread while another starts a worker.
std::atomic<int> s_contactTimeoutMs{DefaultContactTimeoutMs};

// Guards the list below, which may be replaced while another thread creates a worker.
QMutex s_threadProtocolsMutex;
QStringList s_threadProtocols;

bool runsInThreadOnRequest(const QString &protocol)
{
    QMutexLocker locker(&s_threadProtocolsMutex);
    return s_threadProtocols.contains(protocol);
}

// Only the exact value 0 turns threads off. An unset variable reads as an empty array and leaves
// them on.
bool workerThreadsAllowed()
{
    // Read once: every worker of a process runs the same way.
    static const bool allowed = qgetenv("TOVO_ENABLE_WORKER_THREADS") != "0";
    return allowed;
}

// The worker plug-ins of the process, each opened once: resolving a plug-in's file and loading it
// for its factory cost more than starting the worker thread itself. Loaded plug-ins stay loaded
// for the process's life, so their factories do too.
class WorkerPlugins
{
public:
    struct Plugin
    {
        QString file; // as the loader resolved it; empty when there is no such plug-in
        QPluginLoader *loader = nullptr;
    };

    ~WorkerPlugins()
    {
        // Deleting a QPluginLoader does not unload its library; only an explicit unload() would.
        for (const Plugin &plugin : std::as_const(m_plugins)) {
            delete plugin.loader;
        }
    }

    // The plug-in at path; not remembered when it cannot be found, so that it may appear later.
    Plugin find(const QString &path)
    {
        QMutexLocker locker(&m_mutex);
        const auto known = m_plugins.constFind(path);
        if (known != m_plugins.cend()) {
            return *known;
        }
        auto loader = std::make_unique<QPluginLoader>(path);
        Plugin plugin{loader->fileName(), loader.get()};
        if (!plugin.file.isEmpty()) {
            // The loader was made in the calling thread but later serves factory() calls from
            // others, so it gives up its thread affinity instead of staying tied to a thread that
            // may end first.
            loader.release()->moveToThread(nullptr);
            m_plugins.insert(path, plugin);
        } else {
            // The unique_ptr deletes this loader on return, so its address must not leave with the
            // result.
            plugin.loader = nullptr;
        }
        return plugin;
    }

    // Loads the plug-in (once) for its root object.
    WorkerFactory *factory(const Plugin &plugin)
    {
        // The lock covers the load itself, so two threads cannot load through one loader at once.
        // The result is null when loading fails or the root object is no WorkerFactory;
        // createWorker then starts a process instead.
        QMutexLocker locker(&m_mutex);
        return plugin.loader ? qobject_cast<WorkerFactory *>(plugin.loader->instance()) : nullptr;
    }

private:
    QMutex m_mutex;
    QHash<QString, Plugin> m_plugins;
};
Q_GLOBAL_STATIC(WorkerPlugins, s_workerPlugins)

QStringList workerExecutableFolders()
{
    const QString besideLibrary = MLibexec::pathFromAddress(QStringLiteral(TOVO_LIBEXECDIR_FROM_LIBDIR),
                                                            reinterpret_cast<const void *>(&workerThreadsAllowed));
    QStringList folders = MLibexec::pathCandidates(besideLibrary);
    const QString installed = QStringLiteral(TOVO_INSTALL_FULL_LIBEXECDIR);
    // Appended last, so the folders derived from the library's own location are searched first.
    if (!folders.contains(installed)) {
        folders << installed;
    }
    return folders;
}
} // namespace

void setWorkerContactTimeout(int msecs)
{
    // Zero and negative values bring back the default of 30000 ms.
    s_contactTimeoutMs = msecs > 0 ? msecs : DefaultContactTimeoutMs;
}

int workerContactTimeout()
{
    return s_contactTimeoutMs;
}

void setWorkerThreadProtocols(const QStringList &protocols)
{
    QMutexLocker locker(&s_threadProtocolsMutex);
    // Replaces the whole list. Running workers are unaffected, as createWorker looks at it only
    // when it starts one.
    s_threadProtocols = protocols;
}

bool startWorkerProcess(const QString &program, const QStringList &arguments, qint64 *pid, QString *errorText)
{
    // tovoworker closes the descriptors it inherits: Qt 6.4 cannot do it for a detached process.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // errorText is written on failure only and has to point to a string.
    if (!process.startDetached(pid)) {
        *errorText = process.errorString();
        return false;
    }
    return true;
}

WorkerPrivate::WorkerPrivate(Worker *q, const QString &protocol)
    : q_ptr(q),
      protocol(protocol)
{
    contactTimer.setSingleShot(true);
}

WorkerPrivate::~WorkerPrivate()
{
    stopWatchingProcess();
}

void WorkerPrivate::startContactTimer()
{
    Q_Q(Worker);
    // Read once and captured by value, so the message names the time really waited even if the
    // setting changes meanwhile: 30000 ms is shown as 30 seconds. Call this once per worker, as
    // each call adds another time-out connection.
    const int timeout = workerContactTimeout();
    contactTimer.setInterval(timeout);
    QObject::connect(&contactTimer, &QTimer::timeout, q, [this, timeout] {
        failBeforeContact(
            i18n("The Tovo worker for protocol '%1' did not connect within %2 seconds.", protocol, timeout / 1000.0));
    });
    contactTimer.start();
}

void WorkerPrivate::startThread(WorkerFactory *factory, const QByteArray &appSocket)
{
    Q_Q(Worker);
    workerThread = new WorkerThread(q, factory, appSocket);
    // Connected before start(), so that a thread which ends at once is still noticed. With q as
    // context, the handler runs in the thread of the worker object and not in the ending one.
    QObject::connect(workerThread, &QThread::finished, q, [this] { workerEnded(EarlyEnd::ThreadEnded); });
    workerThread->start();
}

void WorkerPrivate::watchProcess(qint64 processId)
{
    Q_Q(Worker);
    pid = processId;
#ifdef SYS_pidfd_open
    // The process was started detached, so QProcess does not report its end. A process descriptor
    // does: it becomes readable when the process exits.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(processId), 0));
    if (fd < 0) {
        // The process is already gone. workerEnded puts its report off to a later turn of the
        // event loop, so createWorker has returned the worker by the time the error is emitted.
        if (errno == ESRCH) {
            workerEnded(EarlyEnd::ProcessExited);
        }
        // Without process descriptors (old kernels) the contact time-out still ends the wait.
        return;
    }
    processExitFd = fd;
    processExitNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, q);
    QObject::connect(processExitNotifier, &QSocketNotifier::activated, q,
                     [this] { workerEnded(EarlyEnd::ProcessExited); });
#endif
}

void WorkerPrivate::stopWatchingProcess()
{
    // The notifier goes before the descriptor, or it would watch a closed number that may be
    // handed out again. Calling this repeatedly does nothing more.
    delete processExitNotifier;
    processExitNotifier = nullptr;
    if (processExitFd >= 0) {
        ::close(processExitFd);
        processExitFd = -1;
    }
}

void WorkerPrivate::workerEnded(EarlyEnd how)
{
    Q_Q(Worker);
    stopWatchingProcess();
    if (!isWaitingForContact()) {
        return; // connected: losing the socket reports the death
    }
    // A worker that connected and then ended at once has its connection waiting in the listening
    // socket, which became readable before the end was seen; the accept runs in this same turn
    // of the event loop, so decide only on the next one.
    QTimer::singleShot(0, q, [this, how] {
        // Asked again, because a pending accept may have made contact since the first check.
        if (!isWaitingForContact()) {
            return;
        }
        if (how == EarlyEnd::ThreadEnded) {
            failBeforeContact(i18n("The Tovo worker plug-in for protocol '%1' did not create a worker.", protocol));
        } else {
            pid = 0; // gone; never signal a number that may be reused
            failBeforeContact(i18n("The Tovo worker process for protocol '%1' exited before it connected.", protocol));
        }
    });
}

void WorkerPrivate::failBeforeContact(const QString &reason)
{
    // The time-out and the end of the thread or process can each report a failure; it counts only
    // during the wait for contact.
    if (!isWaitingForContact()) {
        return;
    }
    if (logCategoryCore().isWarningEnabled()) {
        qCWarning(logCategoryCore).noquote() << "Worker for" << protocol << "failed to start:" << reason;
    }
    end(ERR_CANNOT_CREATE_WORKER, reason);
}

void WorkerPrivate::frameRefused(int cmd, qint64 size)
{
    Q_Q(Worker);
    if (dead) {
        return;
    }
    // Dead from now on: never pooled or reused, and whatever the worker still answers is not
    // handed to the job, which must not succeed without the frame.
    dead = true;
    endPending = true;
    const QString text =
        FrameParser::isValidCommand(cmd)
            ? i18n("The request to the Tovo worker for protocol '%1' is too large: %2 bytes, where a message holds at "
                   "most %3.",
                   protocol, size, qint64(FrameParser::MaxPayloadSize))
            : i18n("The Tovo worker for protocol '%1' cannot be sent command %2.", protocol, cmd);
    // Not from within the send: the job is still in its start step, or in whatever sent.
    QTimer::singleShot(0, q, [this, text] {
        // Clears the flag and goes on only if it was still set. kill() resets it, as it has then
        // ended the worker itself.
        if (!std::exchange(endPending, false)) {
            return;
        }
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore).noquote() << "Ending the worker for" << protocol << "after a refused frame";
        }
        end(ERR_INTERNAL, text);
    });
}

void WorkerPrivate::end(int error, const QString &errorText)
{
    Q_Q(Worker);
    // All of the shutdown comes before the signals, so a slot reacting to them finds a worker that
    // is dead, closed and no longer watched.
    dead = true;
    contactTimer.stop();
    stopWatchingProcess();
    delete connectionServer;
    connectionServer = nullptr;
    if (connection) {
        connection->close();
    }
    if (pid) {
        TovoPrivate::sendTerminateSignal(pid);
        // Forgotten once signalled, so that a later kill() does not signal the same number again.
        pid = 0;
    }
    if (workerThread) {
        workerThread->abort();
    }
    // A slot may give up the last outside reference, so this one keeps q until both signals are
    // out. The deref() may delete q, so nothing may follow it.
    q->ref();
    Q_EMIT q->error(error, errorText);
    Q_EMIT q->workerDied(q);
    q->deref();
}

void WorkerPrivate::releaseThread()
{
    if (!workerThread) {
        return;
    }
    // The thread may outlive the worker. Without its parent it is not deleted along with the
    // worker while still running, which QThread does not survive; it deletes itself once finished.
    WorkerThread *thread = workerThread;
    workerThread = nullptr;
    thread->setParent(nullptr);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->quit();
    // It may have finished before the connection above was made.
    if (thread->isFinished()) {
        // A second deleteLater() does no harm if the signal came through as well.
        thread->deleteLater();
    }
}

Worker::Worker(const QString &protocol, QObject *parent)
    : WorkerInterface(*new WorkerPrivate(this, protocol), parent)
{
    Q_D(Worker);
    d->connectionServer = new ConnectionServer(this);
    d->connectionServer->listenForRemote();
    if (!d->connectionServer->isListening()) {
        // Only logged here; createWorker turns an empty address into an error for its caller.
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore) << "Tovo Connection server not listening, could not connect";
        }
    }
    d->connection = new Connection(Connection::ApplicationSide, this);
    connect(d->connection, &Connection::sendRefused, this, [d](int cmd, qint64 size) { d->frameRefused(cmd, size); });
    connect(d->connectionServer, &ConnectionServer::newConnection, this, &Worker::accept);
}

// For subclasses that bring their own private data. No server or connection is created here, and
// send() and the methods after it do nothing while there is no connection.
Worker::Worker(WorkerPrivate &dd, QObject *parent)
    : WorkerInterface(dd, parent)
{ }

Worker::~Worker()
{
    Q_D(Worker);
    // Close the socket first: a worker thread blocked on it then leaves its loop.
    delete d->connectionServer;
    d->connectionServer = nullptr;
    delete d->connection;
    d->connection = nullptr;
    // Already null after deref(), which releases the thread before it deletes the worker; this
    // covers a worker that is deleted directly.
    if (d->workerThread) {
        d->workerThread->abort();
        d->releaseThread();
    }
    d->stopWatchingProcess();
}

// On failure returns nullptr with error and errorText set; on success both are left as they were.
// The worker returned has not connected yet, so a start that fails later is reported through its
// error and workerDied signals.
Worker *Worker::createWorker(const QString &protocol, const QUrl &url, int &error, QString &errorText)
{
    Q_UNUSED(url)
    if (protocol == QLatin1String("data")) {
        return new DataProtocol();
    }

    const QString workerPath = MProtocolInfo::exec(protocol);
    if (workerPath.isEmpty()) {
        error = ERR_CANNOT_CREATE_WORKER;
        errorText = i18n("Unknown protocol '%1'.", protocol);
        return nullptr;
    }

    const WorkerPlugins::Plugin plugin = s_workerPlugins->find(workerPath);
    const QString &pluginFile = plugin.file;
    if (pluginFile.isEmpty()) {
        error = ERR_CANNOT_CREATE_WORKER;
        errorText = i18n("Can not find a Tovo worker for protocol '%1'.", protocol);
        return nullptr;
    }

    auto *worker = new Worker(protocol);
    const QUrl address = worker->d_func()->connectionServer->address();
    if (address.isEmpty()) {
        error = ERR_CANNOT_CREATE_WORKER;
        errorText = i18n("Can not create a socket for launching a Tovo worker for protocol '%1'.", protocol);
        delete worker;
        return nullptr;
    }

    const bool threadsAllowed = workerThreadsAllowed();
    // "admin" runs in a thread even where the environment turns threads off. "file" does so when
    // threads are allowed, other protocols only if setWorkerThreadProtocols listed them too.
    // Without a usable factory they all fall through to the process below.
    if (protocol == QLatin1String("admin")
        || (threadsAllowed && (protocol == QLatin1String("file") || runsInThreadOnRequest(protocol)))) {
        if (WorkerFactory *factory = s_workerPlugins->factory(plugin)) {
            worker->d_func()->startThread(factory, address.toString().toLocal8Bit());
            worker->d_func()->startContactTimer();
            return worker;
        }
        if (logCategoryCore().isWarningEnabled()) {
            qCWarning(logCategoryCore).noquote() << pluginFile << "doesn't implement WorkerFactory?";
        }
    }

    const QStringList arguments{pluginFile, protocol, QString(), address.toString()};
    const QStringList folders = workerExecutableFolders();
    QString program = QStandardPaths::findExecutable(QStringLiteral("tovoworker"), folders);
    if (program.isEmpty()) {
        // Without a list of folders, findExecutable searches PATH, as the last resort.
        program = QStandardPaths::findExecutable(QStringLiteral("tovoworker"));
    }
    if (program.isEmpty()) {
        error = ERR_CANNOT_CREATE_WORKER;
        errorText = i18n("Can not find 'tovoworker' executable at '%1'", folders.join(QLatin1String(", ")));
        delete worker;
        return nullptr;
    }

    qint64 pid = 0;
    QString reason;
    if (!startWorkerProcess(program, arguments, &pid, &reason)) {
        error = ERR_CANNOT_CREATE_WORKER;
        errorText = i18n("Can not start '%1' for protocol '%2': %3", program, protocol, reason);
        delete worker;
        return nullptr;
    }
    worker->d_func()->watchProcess(pid);
    worker->d_func()->startContactTimer();
    return worker;
}

void Worker::ref()
{
    Q_D(Worker);
    ++d->refCount;
}

void Worker::deref()
{
    Q_D(Worker);
    if (--d->refCount > 0) {
        return;
    }
    // Signals are cut first, so nobody hears of the teardown, and the thread is let go to finish
    // by itself. The object is gone after this, so callers must not touch it unless they hold a
    // reference of their own.
    disconnectSignals();
    d->releaseThread();
    delete this;
}

void Worker::kill()
{
    // Ends the worker without emitting error or workerDied, unlike a failure. It also gives up one
    // reference at the end, which may delete the object.
    Q_D(Worker);
    d->dead = true;
    // Ended here and now: a pending end after a refused frame has nothing left to do.
    d->endPending = false;
    d->contactTimer.stop();
    d->stopWatchingProcess();
    if (d->pid) {
        if (logCategoryCore().isDebugEnabled()) {
            qCDebug(logCategoryCore).nospace()
                << "killing worker process " << d->pid << " (" << d->protocol << "://" << d->host << ")";
        }
        TovoPrivate::sendTerminateSignal(d->pid);
        d->pid = 0;
    } else if (d->workerThread) {
        if (logCategoryCore().isDebugEnabled()) {
            qCDebug(logCategoryCore).nospace() << "aborting worker thread for " << d->protocol << "://" << d->host;
        }
        d->workerThread->abort();
    }
    deref();
}

void Worker::send(int cmd, const QByteArray &arr)
{
    Q_D(Worker);
    if (d->connection) {
        // A frame that the connection refuses is reported through sendRefused, which leads to
        // frameRefused, and not to the caller here.
        d->connection->send(cmd, arr);
    }
}

void Worker::beginBatch()
{
    Q_D(Worker);
    if (d->connection) {
        d->connection->beginBatch();
    }
}

void Worker::endBatch()
{
    Q_D(Worker);
    if (d->connection) {
        d->connection->endBatch();
    }
}

void Worker::suspend()
{
    Q_D(Worker);
    if (d->connection) {
        d->connection->suspend();
    }
}

void Worker::resume()
{
    Q_D(Worker);
    if (d->connection) {
        d->connection->resume();
    }
}

bool Worker::suspended()
{
    Q_D(Worker);
    return d->connection && d->connection->suspended();
}

void Worker::setHost(const QString &host, quint16 port, const QString &user, const QString &password)
{
    Q_D(Worker);
    // Kept for the getters; the host also goes into the error text of gotInput.
    d->host = host;
    d->port = port;
    d->user = user;
    d->password = password;

    send(CMD_SET_HOST, pack(host, port, user, password));
}

void Worker::setConfig(const MetaData &config)
{
    send(CMD_CONFIG, pack(config));
}

QString Worker::protocol() const
{
    Q_D(const Worker);
    return d->protocol;
}

void Worker::setProtocol(const QString &protocol)
{
    Q_D(Worker);
    d->protocol = protocol;
}

QString Worker::host() const
{
    Q_D(const Worker);
    return d->host;
}

quint16 Worker::port() const
{
    Q_D(const Worker);
    return d->port;
}

QString Worker::user() const
{
    Q_D(const Worker);
    return d->user;
}

QString Worker::password() const
{
    Q_D(const Worker);
    return d->password;
}

SimpleJob *Worker::job() const
{
    Q_D(const Worker);
    return d->job;
}

void Worker::setJob(SimpleJob *job)
{
    Q_D(Worker);
    d->job = job;
}

bool Worker::isAlive() const
{
    Q_D(const Worker);
    return !d->dead;
}

void Worker::setIdle()
{
    Q_D(Worker);
    d->idleSince.start();
}

void Worker::watchWhileIdle()
{
    Q_D(Worker);
    if (d->connection) {
        d->connection->park();
    }
}

qint64 Worker::idleTime() const
{
    Q_D(const Worker);
    // Whole seconds, rounded down: 2500 ms gives 2. A worker that was never set idle gives 0.
    return d->idleSince.isValid() ? d->idleSince.elapsed() / 1000 : 0;
}

void Worker::disconnectSignals()
{
    Q_D(Worker);
    if (d->connection) {
        // Both directions are cut: first what the connection reports to this object, then whatever
        // listens to this object's own signals.
        QObject::disconnect(d->connection, nullptr, this, nullptr);
    }
    QObject::disconnect(this, nullptr, nullptr, nullptr);
}

void Worker::accept()
{
    Q_D(Worker);
    if (!d->isWaitingForContact()) {
        return;
    }
    // Connected before the hand-over: frames may be read while the socket is attached.
    connect(d->connection, &Connection::readyRead, this, &Worker::gotInput, Qt::UniqueConnection);
    // After a refused peer this method runs again with the same connection. The unique connection
    // above then keeps gotInput from being called twice for one signal.
    d->connectionServer->setNextPendingConnection(d->connection);
    if (!d->connection->inited()) {
        // The peer was refused (not a process of this user): nothing was flushed to it, and the
        // real worker may still come.
        return;
    }
    // This runs inside the server's own newConnection signal, so the server must not be deleted on
    // the spot. The pointer is cleared at once, so end() and the destructor do not delete it a
    // second time.
    d->connectionServer->deleteLater();
    d->connectionServer = nullptr;
    d->contactTimer.stop();
    d->stopWatchingProcess();
}

void Worker::gotInput()
{
    Q_D(Worker);
    // Input that still arrives after kill(), end() or a refused frame is ignored here.
    if (d->dead) {
        return;
    }
    // Handlers run by dispatch() or by the signals below may give up the worker; this reference
    // keeps it until the end of the method.
    ref();
    if (!dispatch()) {
        d->connection->close();
        // Set before the signals, so that a slot asking isAlive() gets false.
        d->dead = true;
        QString text = d->protocol;
        if (!d->host.isEmpty()) {
            text += QLatin1String("://") + d->host;
        }
        Q_EMIT error(ERR_WORKER_DIED, text);
        Q_EMIT workerDied(this);
    }
    deref();
}
} // namespace Tovo

#include "moc_worker.cpp"
