/*
 * Runs the worker's side of the conversation with the application and holds the metadata and
 * configuration a command sees. dispatchLoop() reads one frame at a time and hands it to
 * dispatch(), or to dispatchFileCommand() while inOpenLoop is set. The operation reports through
 * finished() or error(), which move `state` on so that a second report is caught. Both also clear
 * the incoming metadata and rebuild mapConfig, so metadata lasts for one command while configData
 * stays. When the application's connection is lost, the loop turns to the pool socket, if there is
 * one.
 */
#include "slavebase_p.h"

#include "mlocalizedstring.h"
#include "mremoteencoding.h"
#include "packing_p.h"
#include "tovocorelogging.h"
#include "tovoerror.h"
#include "workercommands.h"

#include <mconfig.h>
#include <mconfiggroup.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace Tovo {

namespace {
// Without a QCoreApplication there is no main thread to compare with: the answer is false, and the
// engine counts as running in a thread.
bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Text that is not a whole decimal number, such as "1.5" or the empty string of a missing key,
// gives the default. "0" parses, so it gives 0 and not the default.
int timeoutValue(const QString &text, int defaultValue)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}
} // namespace

// Runs while SlaveBase is still being constructed: q->d is not set yet, so nothing here may call
// through q.
SlaveBasePrivate::SlaveBasePrivate(SlaveBase *engine)
    : q(engine),
      appConnection(Connection::WorkerSide)
{ }

// Defined here because the header only forward-declares the configuration and encoding classes,
// and unique_ptr needs the complete types to delete them.
SlaveBasePrivate::~SlaveBasePrivate() = default;

// Layers the command's metadata over the lasting configuration: configData goes in first and
// insert() replaces, so a key in both maps ends with the metadata's value. mapConfig is a copy, so
// a change to either source shows in it only after this has run.
void SlaveBasePrivate::rebuildConfig()
{
    mapConfig.clear();
    for (auto it = configData.cbegin(); it != configData.cend(); ++it)
        mapConfig.insert(it.key(), QVariant(it.value().toUtf8()));
    for (auto it = q->mIncomingMetaData.cbegin(); it != q->mIncomingMetaData.cend(); ++it)
        mapConfig.insert(it.key(), QVariant(it.value().toUtf8()));
    // The objects config() built from the old map are stale now; its next call builds new ones.
    dropConfigObjects();
}

// The plug-in may still hold the pointers: keep the objects until the operation returns.
void SlaveBasePrivate::dropConfigObjects()
{
    // config() creates the group last, so a set group means that the pair is complete.
    if (configObjects.group)
        retiredConfigs.push_back(std::move(configObjects));
    configObjects = ConfigObjects();
}

// Makes the next remoteEncoding() call read the charset again, while pointers handed out earlier
// stay valid until releaseRetired().
void SlaveBasePrivate::dropRemoteEncoding()
{
    if (remoteEncoding)
        retiredEncodings.push_back(std::move(remoteEncoding));
}

// Must not run while an operation may still use a retired pointer; dispatchLoop() calls it once
// the operation has returned.
void SlaveBasePrivate::releaseRetired()
{
    retiredConfigs.clear();
    retiredEncodings.clear();
}

// Turns a silent return into a finished message, so that the job is not left waiting. It reads the
// state the operation left behind, so the caller may go back to Idle only afterwards.
void SlaveBasePrivate::verifyCompletion(const char *operation)
{
    if (state != FinishedSent && state != ErrorSent) {
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("%1 did not call finished() or error()! Please fix the %2 Tovo worker.")
                   .arg(QLatin1String(operation), QCoreApplication::applicationName());
        q->finished();
    }
}

// Leaves `state` alone, because verifyCompletion() still has to see the report. Clearing
// inOpenLoop means that a report made while a file is open sends the next command to dispatch()
// again.
void SlaveBasePrivate::resetAfterCommand()
{
    totalSize = 0;
    privilegeOperationStatus = PrivilegeNotAllowed;
    confirmationAsked = false;
    inOpenLoop = false;
    droppedMessage = false;
}

// Connects to the application before it returns. If that fails in a thread, exitLoop is already
// set and dispatchLoop() never enters its loop.
SlaveBase::SlaveBase(const QByteArray &protocol, const QByteArray &poolSocket, const QByteArray &appSocket)
    : mProtocol(protocol),
      d(new SlaveBasePrivate(this))
{
    d->constructedOnMainThread = isMainThread();
    d->runInThread = !d->constructedOnMainThread;

    // Test mode and signal handlers are process-wide: only the worker executable's engine,
    // made on the main thread, may touch them.
    if (d->constructedOnMainThread) {
        if (!qEnvironmentVariableIsEmpty("TOVOWORKER_ENABLE_TESTMODE")) {
            QStandardPaths::setTestModeEnabled(true);
        } else if (!qEnvironmentVariableIsEmpty("TOVOSLAVE_ENABLE_TESTMODE")) {
            QStandardPaths::setTestModeEnabled(true);
            qCWarning(logCategoryCore) << "TOVOSLAVE_ENABLE_TESTMODE is deprecated for Wv6, and will be unsupported "
                                          "soon. Please use TOVOWORKER_ENABLE_TESTMODE with Wv6.";
        }
    }
    d->pendingListEntries.reserve(SlaveBasePrivate::MaxPendingListEntries);
    // dispatchLoop() asks for each frame itself; no event loop runs there that could deliver one.
    d->appConnection.setReadMode(Connection::Polled);

    d->poolSocket = QFile::decodeName(poolSocket);

    if (d->constructedOnMainThread)
        SlaveBasePrivate::installProcessSignalHandlers(&d->wasKilled);

    d->isConnectedToApp = true;
    d->needSendCanResume = false;
    d->onHold = false;
    d->mapConfig.clear();
    d->totalSize = 0;

    connectWorker(QFile::decodeName(appSocket));

    d->inOpenLoop = false;
}

// The termination handler holds the address of wasKilled, so it has to let go of it before d is
// freed.
SlaveBase::~SlaveBase()
{
    SlaveBasePrivate::forgetProcessEngine(&d->wasKilled);
}

// A round runs the timed command if it is due, then waits for one frame and runs it. A failed read
// and a lost connection both end up as ret == -1; a wait that merely timed out gives 0 and starts
// another round.
void SlaveBase::dispatchLoop()
{
    while (!d->exitLoop) {
        if (d->timeoutSpecialTimer.isValid() && d->timeoutSpecialTimer.hasExpired(d->timeoutSpecialInterval)) {
            // Data and timer are cleared before the call, so that special() can set a new timeout
            // without having it wiped afterwards.
            const QByteArray data = d->timeoutSpecialData;
            d->timeoutSpecialData.clear();
            d->timeoutSpecialTimer.invalidate();
            d->state = SlaveBasePrivate::InTimedSpecial;
            special(data);
            d->state = SlaveBasePrivate::Idle;
            // Nothing of a timed command reaches the application, entries included.
            d->pendingListEntries.clear();
            d->rootEntryListed = false;
            d->releaseRetired();
        }

        int waitMs = -1;
        if (d->timeoutSpecialTimer.isValid()) {
            // With an interval of 5000 ms and 1200 ms elapsed, the wait is 3800 ms. A timer that
            // ran out in the meantime gives 0 or less, raised to 1 so that it cannot be mistaken
            // for the -1 of no timer. The upper bound keeps the cast to int in range.
            const qint64 remaining = d->timeoutSpecialInterval - d->timeoutSpecialTimer.elapsed();
            waitMs = int(std::clamp<qint64>(remaining, 1, INT_MAX));
        }

        d->flushHeldMessage();
        int ret = -1;
        if (d->appConnection.hasTaskAvailable() || d->appConnection.waitForIncomingTask(waitMs)) {
            int cmd = 0;
            QByteArray data;
            ret = d->appConnection.read(&cmd, data);
            if (ret != -1) {
                if (d->inOpenLoop)
                    dispatchFileCommand(cmd, data);
                else
                    dispatch(cmd, data);
            }
        } else {
            ret = d->appConnection.isConnected() ? 0 : -1;
        }
        d->releaseRetired();

        if (ret == -1) {
            // An engine told to stop must not go on to connect to the pool.
            if (d->exitLoop)
                break;
            if (!d->isConnectedToApp || d->poolSocket.isEmpty())
                break;
            // With isConnectedToApp false, losing the pool connection as well ends the loop at the
            // test above. closeConnection() lets the worker drop its own connection before it
            // waits for other work.
            d->appConnection.close();
            d->isConnectedToApp = false;
            closeConnection();
            connectWorker(d->poolSocket);
        }

        if (d->wasKilled)
            break;

        // No event loop runs here: free what the worker deleted later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    d->flushHeldMessage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Serves the application's socket and the pool's alike. Failure is final: a process exits with
// 255, while an engine in a thread sets both flags and returns, leaving the loop to end by itself.
void SlaveBase::connectWorker(const QString &address)
{
    d->appConnection.connectToRemote(QUrl(address));
    if (!d->appConnection.inited()) {
        qCWarning(logCategoryCore) << "Could not connect the worker to" << address;
        d->exitLoop = true;
        if (d->endsProcess())
            ::exit(255);
        d->wasKilled = true;
    }
    // A new peer has no file open, so its first command must go to dispatch().
    d->inOpenLoop = false;
}

void SlaveBase::disconnectWorker()
{
    d->appConnection.close();
}

void SlaveBase::setInThread(bool inThread)
{
    // An engine made off the main thread never ends the process, whatever it is told.
    d->runInThread = inThread || !d->constructedOnMainThread;
}

// In a thread this only writes atomic flags, which is why another thread may call it; the loop
// sees them at its next check.
void SlaveBase::exit()
{
    d->exitLoop = true;
    if (d->runInThread) {
        d->wasKilled = true;
        return;
    }
    ::exit(255);
}

bool SlaveBase::wasKilled() const
{
    return d->wasKilled;
}

QByteArray SlaveBase::protocolName() const
{
    return mProtocol;
}

// Collected until finished() sends the whole map ahead of its own message; error() throws it away.
void SlaveBase::setMetaData(const QString &key, const QString &value)
{
    mOutgoingMetaData.insert(key, value);
}

// Follows the same precedence as rebuildConfig(): a metadata entry hides a configuration entry of
// the same name, even if its value is empty.
QString SlaveBase::metaData(const QString &key) const
{
    auto it = mIncomingMetaData.constFind(key);
    if (it != mIncomingMetaData.cend())
        return *it;
    return d->configData.value(key);
}

bool SlaveBase::hasMetaData(const QString &key) const
{
    return mIncomingMetaData.contains(key) || d->configData.contains(key);
}

MetaData SlaveBase::allMetaData() const
{
    return mIncomingMetaData;
}

// Does not rebuild mapConfig: metaData() sees the new values at once, configValue() and config()
// only after the next rebuildConfig().
void SlaveBase::setIncomingMetaData(const MetaData &metaData)
{
    mIncomingMetaData = metaData;
}

QMap<QString, QVariant> SlaveBase::mapConfig() const
{
    return d->mapConfig;
}

// QVariant takes empty text, "0" and "false" as false and other text as true.
bool SlaveBase::configValue(const QString &key, bool defaultValue) const
{
    auto it = d->mapConfig.constFind(key);
    return it == d->mapConfig.cend() ? defaultValue : it->toBool();
}

// The default covers only a missing key; a value that is not a number gives 0.
int SlaveBase::configValue(const QString &key, int defaultValue) const
{
    auto it = d->mapConfig.constFind(key);
    return it == d->mapConfig.cend() ? defaultValue : it->toInt();
}

QString SlaveBase::configValue(const QString &key, const QString &defaultValue) const
{
    auto it = d->mapConfig.constFind(key);
    return it == d->mapConfig.cend() ? defaultValue : it->toString();
}

// Built on first use from mapConfig; the engine owns the result. Fetch it anew for each command,
// since the old group is freed after the operation returns. Once finished() or error() has run, a
// new group no longer holds the command's metadata.
MConfigGroup *SlaveBase::config()
{
    if (!d->configObjects.group) {
        d->configObjects.config = std::make_unique<MConfig>(QString(), MConfig::SimpleConfig);
        d->configObjects.group = std::make_unique<MConfigGroup>(d->configObjects.config.get(), QString());
        for (auto it = d->mapConfig.cbegin(); it != d->mapConfig.cend(); ++it)
            d->configObjects.group->writeEntry(it.key(), QString::fromUtf8(it->toByteArray()));
    }
    return d->configObjects.group.get();
}

// Keeps the charset found at the first call; rebuildConfig() leaves it alone, and only
// dropRemoteEncoding() makes it look again.
MRemoteEncoding *SlaveBase::remoteEncoding()
{
    if (!d->remoteEncoding) {
        const QByteArray charset = metaData(QStringLiteral("Charset")).toLatin1();
        d->remoteEncoding = std::make_unique<MRemoteEncoding>(charset.constData());
    }
    return d->remoteEncoding.get();
}

int SlaveBase::connectTimeout()
{
    return timeoutValue(metaData(QStringLiteral("ConnectTimeout")), 20);
}

int SlaveBase::proxyConnectTimeout()
{
    return timeoutValue(metaData(QStringLiteral("ProxyConnectTimeout")), 10);
}

int SlaveBase::responseTimeout()
{
    return timeoutValue(metaData(QStringLiteral("ResponseTimeout")), 600);
}

int SlaveBase::readTimeout()
{
    return timeoutValue(metaData(QStringLiteral("ReadTimeout")), 15);
}

// Has dispatchLoop() call special() once, after the given seconds: 5 becomes 5000 ms, 0 becomes
// 1000 ms, and a negative value cancels the timer.
void SlaveBase::setTimeoutSpecialCommand(int timeout, const QByteArray &data)
{
    if (timeout > 0) {
        // Widened before multiplying: 3000000 seconds are 3000000000 ms, too many for a 32-bit
        // int.
        d->timeoutSpecialInterval = qint64(timeout) * 1000;
        d->timeoutSpecialTimer.start();
    } else if (timeout == 0) {
        d->timeoutSpecialInterval = 1000;
        d->timeoutSpecialTimer.start();
    } else {
        d->timeoutSpecialTimer.invalidate();
    }
    d->timeoutSpecialData = data;
}

// Sends the remaining list entries, then the metadata, then MSG_FINISHED; the last ends the
// command for the application, so nothing of it may follow. A call after an earlier report sends
// nothing.
void SlaveBase::finished()
{
    // A timed command belongs to no job, so there is nothing to finish; the loop clears its
    // entries.
    if (d->state == SlaveBasePrivate::InTimedSpecial)
        return;

    const bool alreadyReported = d->state == SlaveBasePrivate::FinishedSent || d->state == SlaveBasePrivate::ErrorSent;
    if (!d->pendingListEntries.isEmpty()) {
        if (alreadyReported) {
            // The application has moved on; these would land in the next command.
            d->pendingListEntries.clear();
        } else {
            if (!d->rootEntryListed) {
                qCWarning(logCategoryCore).noquote()
                    << "UDSEntry for '.' not found, creating a default one. Please fix the"
                    << QCoreApplication::applicationName() << "Tovo worker.";
                UDSEntry entry;
                entry.reserve(4);
                entry.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("."));
                entry.fastInsert(UDSEntry::UDS_FILE_TYPE, 0x4000);
                entry.fastInsert(UDSEntry::UDS_SIZE, 0);
                entry.fastInsert(UDSEntry::UDS_ACCESS, 0775);
                d->pendingListEntries.append(entry);
            }
            d->sendListEntries(d->pendingListEntries);
            d->pendingListEntries.clear();
        }
    }

    const QString appName = QCoreApplication::applicationName();
    if (!d->finalityCommand)
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("finished() was called, but it's not supposed to! Please fix the %1 Tovo worker.")
                   .arg(appName);

    if (d->state == SlaveBasePrivate::ErrorSent) {
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("finished() called after error()! Please fix the %1 Tovo worker.").arg(appName);
        return;
    }
    if (d->state == SlaveBasePrivate::FinishedSent) {
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("finished() called twice! Please fix the %1 Tovo worker.").arg(appName);
        return;
    }

    // Stays set after the return, for verifyCompletion() to find.
    d->state = SlaveBasePrivate::FinishedSent;
    mIncomingMetaData.clear();
    d->rebuildConfig();
    if (!mOutgoingMetaData.isEmpty())
        send(MSG_META_DATA, pack(static_cast<const QMap<QString, QString> &>(mOutgoingMetaData)));
    mOutgoingMetaData.clear();
    // Success would hide that a message is missing, so the command ends as an error. This has to
    // come before resetAfterCommand(), which clears the mark.
    if (d->droppedMessage) {
        d->state = SlaveBasePrivate::ErrorSent;
        send(MSG_ERROR, pack(qint32(ERR_INTERNAL), i18n("The worker dropped a message too large to send.")));
    } else {
        send(MSG_FINISHED);
    }
    d->resetAfterCommand();
    d->rootEntryListed = false;
}

// Unlike finished(), it discards pending entries and outgoing metadata. The first report wins:
// after either kind, a further call only logs.
void SlaveBase::error(int errorCode, const QString &text)
{
    const QString appName = QCoreApplication::applicationName();
    if (d->state == SlaveBasePrivate::InTimedSpecial) {
        qCWarning(logCategoryCore) << "TimeoutSpecialCommand failed with" << errorCode << text;
        return;
    }
    if (!d->finalityCommand)
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("error() was called, but it's not supposed to! Please fix the %1 Tovo worker.")
                   .arg(appName);

    // Entries of a failed listing must not leak into the next command of this worker.
    d->pendingListEntries.clear();
    d->rootEntryListed = false;

    if (d->state == SlaveBasePrivate::FinishedSent) {
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("error() called after finished()! Please fix the %1 Tovo worker.").arg(appName);
        return;
    }
    if (d->state == SlaveBasePrivate::ErrorSent) {
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("error() called twice! Please fix the %1 Tovo worker.").arg(appName);
        return;
    }

    d->state = SlaveBasePrivate::ErrorSent;
    mIncomingMetaData.clear();
    d->rebuildConfig();
    mOutgoingMetaData.clear();
    // A code with a four-letter text packs to 16 bytes: 4 for the code, 4 for the length and 8 for
    // the UTF-16 text.
    send(MSG_ERROR, pack(qint32(errorCode), SlaveBasePrivate::boundedText(text)));
    // Also forgets a dropped message, which needs no report of its own now that the command has
    // failed.
    d->resetAfterCommand();
}

} // namespace Tovo
