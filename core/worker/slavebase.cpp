#include "slavebase_p.h"

#include "connection.h"
#include "mlocalizedstring.h"
#include "mremoteencoding.h"
#include "packing_p.h"
#include "tovocorelogging.h"
#include "tovoerror.h"
#include "workerbase.h"
#include "workercommands.h"

#include <mconfig.h>
#include <mconfiggroup.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace Tovo {

namespace {
// A list batch leaves at its 201st entry or when it is older than this.
constexpr int MaxPendingListEntries = 200;
constexpr qint64 MaxBatchAgeMs = 300;
// Progress messages go out at most once per this interval.
constexpr qint64 ProcessedSizeIntervalMs = 100;
// The channel refuses payloads of 16 MiB or more; larger data and entry lists leave in parts.
constexpr int MaxPayloadSize = 0xE00000;

constexpr int PrivilegeAllowed = 1;
constexpr int PrivilegeCancelled = 2;
constexpr int PrivilegeNotAllowed = 3;
constexpr int PrivilegePromptType = WorkerBase::WarningContinueCancelDetailed;
constexpr int MessageBoxContinue = 5;
constexpr int NoCommand = -1;

// Written by signal handlers; read by the send path and the termination handler.
volatile sig_atomic_t s_writeError = 0;
std::atomic<std::atomic<bool> *> s_processKilledFlag{nullptr};

extern "C" void sigpipeHandler(int)
{
    s_writeError = 1;
}

extern "C" void terminationHandler(int signalNumber)
{
    ::signal(signalNumber, SIG_IGN);
    if (std::atomic<bool> *killed = s_processKilledFlag.load())
        killed->store(true);
    // Give the loop five seconds to notice, then end the process anyway.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(5);
}

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

JobFlags overwriteFlags(qint8 overwrite)
{
    return overwrite ? JobFlags(Overwrite) : JobFlags();
}

bool isAnswer(int command)
{
    switch (command) {
    case CMD_MESSAGE_BOX_ANSWER:
    case CMD_RESUME_ANSWER:
    case CMD_HOST_INFO:
    case CMD_SSL_ERROR_ANSWER:
    case MSG_DATA:
    case CMD_PRIVILEGE_ANSWER:
        return true;
    default:
        return false;
    }
}

bool isFileCommand(int command)
{
    switch (command) {
    case CMD_READ:
    case CMD_WRITE:
    case CMD_SEEK:
    case CMD_CLOSE:
    case CMD_TRUNCATE:
        return true;
    default:
        return false;
    }
}

// The commands a wait dispatches before it goes on waiting.
bool isSubCommand(int command)
{
    return command == CMD_REPARSE_CONFIGURATION || command == CMD_META_DATA || command == CMD_CONFIG
           || command == CMD_WORKER_STATUS;
}

int timeoutValue(const QString &text, int defaultValue)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

// The host addresses of CMD_HOST_INFO; Qt's own list reader reserves the claimed count.
bool readAddresses(QDataStream &stream, QList<QHostAddress> &addresses)
{
    quint32 count = 0;
    stream >> count;
    const QIODevice *device = stream.device();
    // Each address takes at least its one-byte protocol tag.
    if (stream.status() != QDataStream::Ok || !device || count > quint64(device->bytesAvailable())) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        QHostAddress address;
        stream >> address;
        if (stream.status() != QDataStream::Ok)
            return false;
        addresses.append(address);
    }
    return true;
}
} // namespace

// The in-memory configuration behind config(); the group refers to the object, so it goes first.
struct ConfigObjects
{
    std::unique_ptr<MConfig> config;
    std::unique_ptr<MConfigGroup> group;
};

class SlaveBasePrivate
{
public:
    enum State {
        Idle = 0,
        InOperation = 1,
        InTimedSpecial = 2,
        FinishedSent = 3,
        ErrorSent = 4,
    };

    explicit SlaveBasePrivate(SlaveBase *engine)
        : q(engine),
          appConnection(Connection::WorkerSide)
    { }

    bool endsProcess() const { return !runInThread.load(); }

    // Leaves the loop at once; a process ends.
    void stopWorker() { q->exit(); }

    void rebuildConfig()
    {
        mapConfig.clear();
        for (auto it = configData.cbegin(); it != configData.cend(); ++it)
            mapConfig.insert(it.key(), QVariant(it.value().toUtf8()));
        for (auto it = q->mIncomingMetaData.cbegin(); it != q->mIncomingMetaData.cend(); ++it)
            mapConfig.insert(it.key(), QVariant(it.value().toUtf8()));
        dropConfigObjects();
    }

    // The plug-in may still hold the pointers: keep the objects until the operation returns.
    void dropConfigObjects()
    {
        if (configObjects.group)
            retiredConfigs.push_back(std::move(configObjects));
        configObjects = ConfigObjects();
    }

    void dropRemoteEncoding()
    {
        if (remoteEncoding)
            retiredEncodings.push_back(std::move(remoteEncoding));
    }

    void releaseRetired()
    {
        retiredConfigs.clear();
        retiredEncodings.clear();
    }

    // Dispatches a sub-command inside a wait without disturbing the running command's state.
    void dispatchNested(int command, const QByteArray &payload)
    {
        const State savedState = state;
        const bool savedFinality = finalityCommand;
        q->dispatch(command, payload);
        state = savedState;
        finalityCommand = savedFinality;
    }

    bool readFrame(int *command, QByteArray &payload)
    {
        if (!appConnection.hasTaskAvailable() && !appConnection.waitForIncomingTask(-1))
            return false;
        return appConnection.read(command, payload) != -1;
    }

    void verifyCompletion(const char *operation)
    {
        if (state != FinishedSent && state != ErrorSent) {
            qCWarning(logCategoryCore).noquote()
                << QStringLiteral("%1 did not call finished() or error()! Please fix the %2 Tovo worker.")
                       .arg(QLatin1String(operation), QCoreApplication::applicationName());
            q->finished();
        }
    }

    // A job command whose payload did not decode still ends, with an error the job can show.
    void failUndecodable(const char *operation)
    {
        qCWarning(logCategoryCore) << "Could not decode the arguments of" << operation;
        state = InOperation;
        q->error(ERR_INTERNAL, i18n("The arguments of %1 could not be read.", QString::fromLatin1(operation)));
        state = Idle;
    }

    void failUnsupported(int command)
    {
        q->error(ERR_UNSUPPORTED_ACTION, unsupportedActionErrorString(QString::fromLatin1(q->mProtocol), command));
    }

    template<typename Operation>
    void runJobCommand(const char *name, Operation operation)
    {
        state = InOperation;
        operation();
        verifyCompletion(name);
        state = Idle;
    }

    // Decodes a job command's arguments in order and runs it; a payload that does not decode
    // fails the command instead.
    template<typename... Args, typename Operation>
    void runDecodedCommand(QDataStream &stream, const char *name, Operation operation)
    {
        std::tuple<Args...> args;
        std::apply([&stream](auto &...arg) { (stream >> ... >> arg); }, args);
        if (stream.status() != QDataStream::Ok)
            return failUndecodable(name);
        runJobCommand(name, [&] { std::apply(operation, args); });
    }

    void resetAfterCommand()
    {
        totalSize = 0;
        privilegeOperationStatus = PrivilegeNotAllowed;
        confirmationAsked = false;
        inOpenLoop = false;
    }

    void sendListEntries(const UDSEntryList &entries)
    {
        const QByteArray payload = encodeEntryList(entries);
        if (payload.size() < MaxPayloadSize || entries.size() < 2) {
            q->send(MSG_LIST_ENTRIES, payload);
            return;
        }
        const qsizetype half = entries.size() / 2;
        sendListEntries(entries.mid(0, half));
        sendListEntries(entries.mid(half));
    }

    SlaveBase *const q;
    UDSEntryList pendingListEntries;
    QElapsedTimer batchTimer;
    Connection appConnection;
    QString poolSocket;
    bool isConnectedToApp = true;
    bool needSendCanResume = false;
    bool onHold = false;
    QUrl onHoldUrl;
    bool inOpenLoop = false;
    std::atomic<bool> wasKilled{false};
    std::atomic<bool> exitLoop{false};
    std::atomic<bool> runInThread{false};
    bool constructedOnMainThread = false;
    MetaData configData;
    QMap<QString, QVariant> mapConfig;
    ConfigObjects configObjects;
    std::vector<ConfigObjects> retiredConfigs;
    QElapsedTimer processedSizeTimer;
    QElapsedTimer timeoutSpecialTimer;
    qint64 timeoutSpecialInterval = 0;
    QByteArray timeoutSpecialData;
    filesize_t totalSize = 0;
    std::unique_ptr<MRemoteEncoding> remoteEncoding;
    std::vector<std::unique_ptr<MRemoteEncoding>> retiredEncodings;
    State state = Idle;
    bool finalityCommand = true;
    bool rootEntryListed = false;
    bool confirmationAsked = false;
    QSet<QString> temporaryAuthorizations;
    QString privilegeWarningTitle;
    QString privilegeWarningMessage;
    int privilegeOperationStatus = PrivilegeNotAllowed;
};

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
    d->pendingListEntries.reserve(MaxPendingListEntries);
    d->appConnection.setReadMode(Connection::Polled);

    d->poolSocket = QFile::decodeName(poolSocket);

    if (d->constructedOnMainThread) {
        struct sigaction action = {};
        action.sa_handler = sigpipeHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGPIPE, &action, nullptr);

        action.sa_handler = terminationHandler;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGQUIT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        s_processKilledFlag = &d->wasKilled;
    }

    d->isConnectedToApp = true;
    d->needSendCanResume = false;
    d->onHold = false;
    d->mapConfig.clear();
    d->totalSize = 0;

    connectWorker(QFile::decodeName(appSocket));

    d->inOpenLoop = false;
}

SlaveBase::~SlaveBase()
{
    std::atomic<bool> *ownFlag = &d->wasKilled;
    s_processKilledFlag.compare_exchange_strong(ownFlag, nullptr);
}

void SlaveBase::dispatchLoop()
{
    while (!d->exitLoop) {
        if (d->timeoutSpecialTimer.isValid() && d->timeoutSpecialTimer.hasExpired(d->timeoutSpecialInterval)) {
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
            const qint64 remaining = d->timeoutSpecialInterval - d->timeoutSpecialTimer.elapsed();
            waitMs = int(std::clamp<qint64>(remaining, 1, INT_MAX));
        }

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
            if (d->exitLoop)
                break;
            if (!d->isConnectedToApp || d->poolSocket.isEmpty())
                break;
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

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

void SlaveBase::setMetaData(const QString &key, const QString &value)
{
    mOutgoingMetaData.insert(key, value);
}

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

void SlaveBase::setIncomingMetaData(const MetaData &metaData)
{
    mIncomingMetaData = metaData;
}

QMap<QString, QVariant> SlaveBase::mapConfig() const
{
    return d->mapConfig;
}

bool SlaveBase::configValue(const QString &key, bool defaultValue) const
{
    auto it = d->mapConfig.constFind(key);
    return it == d->mapConfig.cend() ? defaultValue : it->toBool();
}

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

void SlaveBase::setTimeoutSpecialCommand(int timeout, const QByteArray &data)
{
    if (timeout > 0) {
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

void SlaveBase::finished()
{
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

    d->state = SlaveBasePrivate::FinishedSent;
    mIncomingMetaData.clear();
    d->rebuildConfig();
    if (!mOutgoingMetaData.isEmpty())
        send(MSG_META_DATA, pack(static_cast<const QMap<QString, QString> &>(mOutgoingMetaData)));
    mOutgoingMetaData.clear();
    send(MSG_FINISHED);
    d->resetAfterCommand();
    d->rootEntryListed = false;
}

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
    send(MSG_ERROR, pack(qint32(errorCode), text));
    d->resetAfterCommand();
}

void SlaveBase::send(int cmd, const QByteArray &payload)
{
    if (d->runInThread) {
        // Once the application is gone there is nobody to tell.
        if (d->wasKilled)
            return;
        if (!d->appConnection.send(cmd, payload)) {
            d->exitLoop = true;
            d->wasKilled = true;
        }
        return;
    }
    s_writeError = 0;
    if (!d->appConnection.send(cmd, payload))
        s_writeError = 1;
    if (s_writeError) {
        qCWarning(logCategoryCore) << "An error occurred during write. The worker terminates now.";
        d->exitLoop = true;
        ::exit(255);
    }
}

void SlaveBase::connected()
{
    send(MSG_CONNECTED);
}

void SlaveBase::opened()
{
    sendMetaData();
    send(MSG_OPENED);
    d->inOpenLoop = true;
}

void SlaveBase::data(const QByteArray &data)
{
    sendMetaData();
    if (data.size() < MaxPayloadSize) {
        send(MSG_DATA, data);
        return;
    }
    for (qsizetype offset = 0; offset < data.size(); offset += MaxPayloadSize)
        send(MSG_DATA, data.mid(offset, MaxPayloadSize));
}

void SlaveBase::dataReq()
{
    if (d->needSendCanResume)
        canResume(0);
    send(MSG_DATA_REQUEST);
}

void SlaveBase::totalSize(filesize_t bytes)
{
    send(MSG_TOTAL_SIZE, pack(qint64(bytes)));
    d->totalSize = bytes;
}

void SlaveBase::processedSize(filesize_t bytes)
{
    if (bytes != d->totalSize && d->processedSizeTimer.isValid()
        && !d->processedSizeTimer.hasExpired(ProcessedSizeIntervalMs))
        return;
    send(MSG_PROCESSED_SIZE, pack(qint64(bytes)));
    d->processedSizeTimer.start();
}

void SlaveBase::written(filesize_t bytes)
{
    send(MSG_WRITTEN, pack(qint64(bytes)));
}

void SlaveBase::position(filesize_t pos)
{
    send(MSG_POSITION, pack(qint64(pos)));
}

void SlaveBase::truncated(filesize_t length)
{
    send(MSG_TRUNCATED, pack(qint64(length)));
}

void SlaveBase::speed(unsigned long bytesPerSecond)
{
    // The wire carries a signed 32-bit value: saturate instead of wrapping to a negative speed.
    const qint32 value = bytesPerSecond > ulong(INT_MAX) ? INT_MAX : qint32(bytesPerSecond);
    send(MSG_SPEED, pack(value));
}

void SlaveBase::redirection(const QUrl &url)
{
    send(MSG_REDIRECTION, pack(url));
}

void SlaveBase::errorPage() { }

void SlaveBase::mimeType(const QString &type)
{
    qCDebug(logCategoryCore) << "detected mimetype" << type;
    int cmd = CMD_NONE;
    do {
        if (d->wasKilled)
            break;
        if (!mOutgoingMetaData.isEmpty()) {
            qCDebug(logCategoryCore) << "sending mimetype meta data";
            send(MSG_META_DATA, pack(static_cast<const QMap<QString, QString> &>(mOutgoingMetaData)));
        }
        send(MSG_MIME_TYPE, pack(type));
        while (true) {
            QByteArray payload;
            if (!d->readFrame(&cmd, payload)) {
                qCWarning(logCategoryCore) << "read error on app connection while sending mimetype";
                d->stopWorker();
                mOutgoingMetaData.clear();
                return;
            }
            qCDebug(logCategoryCore) << "got reply after sending mimetype" << cmd;
            if (cmd == CMD_SET_HOST)
                continue;
            if (isSubCommand(cmd)) {
                d->dispatchNested(cmd, payload);
                continue;
            }
            break;
        }
    } while (cmd != CMD_NONE);
    mOutgoingMetaData.clear();
}

void SlaveBase::warning(const QString &message)
{
    send(MSG_WARNING, pack(message));
}

void SlaveBase::infoMessage(const QString &message)
{
    send(MSG_INFO_MESSAGE, pack(message));
}

void SlaveBase::statEntry(const UDSEntry &entry)
{
    send(MSG_STAT_ENTRY, pack(entry));
}

void SlaveBase::listEntry(const UDSEntry &entry)
{
    if (!d->rootEntryListed && entry.stringValue(UDSEntry::UDS_NAME) == QLatin1String("."))
        d->rootEntryListed = true;
    if (d->pendingListEntries.isEmpty())
        d->batchTimer.start();
    d->pendingListEntries.append(entry);
    if (d->batchTimer.hasExpired(MaxBatchAgeMs) || d->pendingListEntries.size() > MaxPendingListEntries) {
        d->sendListEntries(d->pendingListEntries);
        d->pendingListEntries.clear();
        d->batchTimer.start();
    }
}

void SlaveBase::listEntries(const UDSEntryList &entries)
{
    d->sendListEntries(entries);
}

void SlaveBase::canResume()
{
    send(MSG_CAN_RESUME);
}

bool SlaveBase::canResume(filesize_t offset)
{
    d->needSendCanResume = false;
    send(MSG_RESUME_OFFSET, pack(qint64(offset)));
    if (offset == 0)
        return true;
    QByteArray payload;
    int cmd = NoCommand;
    if (waitForAnswer(CMD_RESUME_ANSWER, CMD_NONE, payload, &cmd) == -1)
        return false;
    return cmd == CMD_RESUME_ANSWER;
}

void SlaveBase::sendMetaData()
{
    sendAndKeepMetaData();
    mOutgoingMetaData.clear();
}

void SlaveBase::sendAndKeepMetaData()
{
    if (!mOutgoingMetaData.isEmpty())
        send(MSG_META_DATA, pack(static_cast<const QMap<QString, QString> &>(mOutgoingMetaData)));
}

void SlaveBase::workerStatus(const QString &host, bool connected)
{
    send(MSG_WORKER_STATUS, pack(qint64(::getpid()), mProtocol, host, qint8(connected), d->onHold, d->onHoldUrl,
                                 !d->temporaryAuthorizations.isEmpty()));
}

void SlaveBase::addTemporaryAuthorization(const QString &action)
{
    d->temporaryAuthorizations.insert(action);
}

int SlaveBase::messageBox(const QString &text, int type, const QString &title, const QString &primaryActionText,
                          const QString &secondaryActionText, const QString &dontAskAgainName)
{
    send(MSG_MESSAGE_BOX, pack(qint32(type), text, title, primaryActionText, secondaryActionText, dontAskAgainName));
    QByteArray payload;
    if (waitForAnswer(CMD_MESSAGE_BOX_ANSWER, NoCommand, payload) == -1)
        return 0;
    QDataStream stream(payload);
    qint32 answer = 0;
    stream >> answer;
    return stream.status() == QDataStream::Ok ? answer : 0;
}

int SlaveBase::sslError(const QVariantMap &sslData)
{
    send(MSG_SSL_ERROR, pack(sslData));
    QByteArray payload;
    if (waitForAnswer(CMD_SSL_ERROR_ANSWER, NoCommand, payload) == -1)
        return 0;
    QDataStream stream(payload);
    qint32 answer = 0;
    stream >> answer;
    return stream.status() == QDataStream::Ok ? answer : 0;
}

int SlaveBase::waitForAnswer(int expected1, int expected2, QByteArray &data, int *pCmd)
{
    while (true) {
        if (d->wasKilled)
            return -1;
        int cmd = 0;
        QByteArray payload;
        if (!d->readFrame(&cmd, payload))
            return -1;
        if (cmd == expected1 || cmd == expected2) {
            data = payload;
            if (pCmd)
                *pCmd = cmd;
            return int(payload.size());
        }
        if (isSubCommand(cmd)) {
            d->dispatchNested(cmd, payload);
            continue;
        }
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("Fatal Error: Got cmd %1, while waiting for an answer!").arg(cmd);
        d->stopWorker();
        return -1;
    }
}

int SlaveBase::readData(QByteArray &buffer)
{
    return waitForAnswer(MSG_DATA, NoCommand, buffer);
}

void SlaveBase::lookupHost(const QString &host)
{
    send(MSG_HOST_LOOKUP, pack(host));
}

int SlaveBase::waitForHostInfo(QHostInfo &info)
{
    QByteArray payload;
    const int result = waitForAnswer(CMD_HOST_INFO, NoCommand, payload);
    if (result == -1) {
        info.setError(QHostInfo::UnknownError);
        info.setErrorString(i18n("Unknown Error"));
        return result;
    }
    QDataStream stream(payload);
    QString hostName;
    QList<QHostAddress> addresses;
    qint32 error = 0;
    QString errorString;
    stream >> hostName;
    if (stream.status() == QDataStream::Ok && readAddresses(stream, addresses))
        stream >> error >> errorString;
    if (stream.status() != QDataStream::Ok) {
        info.setError(QHostInfo::UnknownError);
        info.setErrorString(i18n("Unknown Error"));
        return result;
    }
    info.setHostName(hostName);
    info.setAddresses(addresses);
    info.setError(QHostInfo::HostInfoError(error));
    info.setErrorString(errorString);
    return result;
}

int SlaveBase::requestPrivilegeOperation(const QString &operationDetails)
{
    if (d->privilegeOperationStatus == PrivilegeNotAllowed) {
        send(MSG_PRIVILEGE_REQUEST);
        QByteArray payload;
        waitForAnswer(CMD_PRIVILEGE_ANSWER, NoCommand, payload);
        QDataStream stream(payload);
        qint32 status = 0;
        QString title;
        QString message;
        stream >> status >> title >> message;
        if (stream.status() != QDataStream::Ok) {
            status = 0;
            title.clear();
            message.clear();
        }
        d->privilegeOperationStatus = status;
        d->privilegeWarningTitle = title;
        d->privilegeWarningMessage = message;
    }

    // Only the command's own metadata may skip the confirmation: a stored configuration key
    // must never turn it off.
    if (mIncomingMetaData.value(QStringLiteral("UnitTesting")) != QLatin1String("true")) {
        if (d->privilegeOperationStatus == PrivilegeAllowed && !d->confirmationAsked) {
            setMetaData(QStringLiteral("privilege_conf_details"), operationDetails);
            sendMetaData();
            const int answer = messageBox(d->privilegeWarningMessage, PrivilegePromptType, d->privilegeWarningTitle,
                                          QString(), QString(), QString());
            d->privilegeOperationStatus = answer == MessageBoxContinue ? PrivilegeAllowed : PrivilegeCancelled;
            d->confirmationAsked = true;
        }
    }
    return d->privilegeOperationStatus;
}

int SlaveBase::openPasswordDialog(AuthInfo &info, const QString &errorMsg)
{
    Q_UNUSED(info)
    Q_UNUSED(errorMsg)
    // No password server: nobody can answer, which is what a cancelled dialog means.
    return ERR_USER_CANCELED;
}

bool SlaveBase::checkCachedAuthentication(AuthInfo &info)
{
    Q_UNUSED(info)
    return false;
}

bool SlaveBase::cacheAuthentication(const AuthInfo &info)
{
    Q_UNUSED(info)
    return false;
}

void SlaveBase::setHost(const QString &, quint16, const QString &, const QString &) { }

void SlaveBase::openConnection()
{
    d->failUnsupported(CMD_CONNECT);
}

void SlaveBase::closeConnection() { }

void SlaveBase::get(const QUrl &)
{
    d->failUnsupported(CMD_GET);
}

void SlaveBase::open(const QUrl &, QIODevice::OpenMode)
{
    d->failUnsupported(CMD_OPEN);
}

void SlaveBase::read(filesize_t)
{
    d->failUnsupported(CMD_READ);
}

void SlaveBase::write(const QByteArray &)
{
    d->failUnsupported(CMD_WRITE);
}

void SlaveBase::seek(filesize_t)
{
    d->failUnsupported(CMD_SEEK);
}

void SlaveBase::close()
{
    d->failUnsupported(CMD_CLOSE);
}

void SlaveBase::put(const QUrl &, int, JobFlags)
{
    d->failUnsupported(CMD_PUT);
}

void SlaveBase::stat(const QUrl &)
{
    d->failUnsupported(CMD_STAT);
}

void SlaveBase::mimetype(const QUrl &url)
{
    get(url);
}

void SlaveBase::listDir(const QUrl &)
{
    d->failUnsupported(CMD_LIST_DIR);
}

void SlaveBase::mkdir(const QUrl &, int)
{
    d->failUnsupported(CMD_MKDIR);
}

void SlaveBase::rename(const QUrl &, const QUrl &, JobFlags)
{
    d->failUnsupported(CMD_RENAME);
}

void SlaveBase::symlink(const QString &, const QUrl &, JobFlags)
{
    d->failUnsupported(CMD_SYMLINK);
}

void SlaveBase::chmod(const QUrl &, int)
{
    d->failUnsupported(CMD_CHMOD);
}

void SlaveBase::chown(const QUrl &, const QString &, const QString &)
{
    d->failUnsupported(CMD_CHOWN);
}

void SlaveBase::setModificationTime(const QUrl &, const QDateTime &)
{
    d->failUnsupported(CMD_SET_MODIFICATION_TIME);
}

void SlaveBase::copy(const QUrl &, const QUrl &, int, JobFlags)
{
    d->failUnsupported(CMD_COPY);
}

void SlaveBase::del(const QUrl &, bool)
{
    d->failUnsupported(CMD_DEL);
}

void SlaveBase::special(const QByteArray &)
{
    d->failUnsupported(CMD_SPECIAL);
}

void SlaveBase::worker_status()
{
    workerStatus(QString(), false);
}

void SlaveBase::reparseConfiguration()
{
    d->dropRemoteEncoding();
}

void SlaveBase::virtual_hook(int id, void *data)
{
    Q_UNUSED(data)
    d->failUnsupported(id);
}

void SlaveBase::dispatch(int command, const QByteArray &data)
{
    using State = SlaveBasePrivate::State;
    d->finalityCommand = true;
    QDataStream stream(data);
    const auto decoded = [&stream]() { return stream.status() == QDataStream::Ok; };

    switch (command) {
    case CMD_SET_HOST: {
        QString host;
        quint16 port = 0;
        QString user;
        QString password;
        stream >> host >> port >> user >> password;
        if (!decoded()) {
            qCWarning(logCategoryCore) << "Dropping a CMD_SET_HOST whose payload does not decode";
            return;
        }
        d->state = State::InOperation;
        d->finalityCommand = false;
        setHost(host, port, user, password);
        d->state = State::Idle;
        break;
    }
    case CMD_CONNECT:
        openConnection();
        break;
    case CMD_DISCONNECT:
        closeConnection();
        break;
    case CMD_WORKER_STATUS:
        d->finalityCommand = false;
        d->state = State::InOperation;
        worker_status();
        d->state = State::Idle;
        break;
    case CMD_REPARSE_CONFIGURATION:
        d->finalityCommand = false;
        d->state = State::InOperation;
        reparseConfiguration();
        d->state = State::Idle;
        break;
    case CMD_NONE:
        qCWarning(logCategoryCore) << "Got unexpected CMD_NONE!";
        break;
    case CMD_META_DATA: {
        MetaData metaData;
        stream >> metaData;
        if (!decoded()) {
            qCWarning(logCategoryCore) << "Dropping a CMD_META_DATA whose payload does not decode";
            return;
        }
        mIncomingMetaData = metaData;
        d->rebuildConfig();
        break;
    }
    case CMD_CONFIG: {
        MetaData config;
        stream >> config;
        if (!decoded()) {
            qCWarning(logCategoryCore) << "Dropping a CMD_CONFIG whose payload does not decode";
            return;
        }
        d->configData = config;
        d->rebuildConfig();
        d->dropRemoteEncoding();
        break;
    }
    case CMD_OPEN: {
        QUrl url;
        qint32 mode = 0;
        stream >> url >> mode;
        if (!decoded())
            return d->failUndecodable("open()");
        d->state = State::InOperation;
        open(url, QIODevice::OpenMode(mode));
        d->state = State::Idle;
        break;
    }
    case CMD_GET:
        return d->runDecodedCommand<QUrl>(stream, "get()", [this](const QUrl &url) { get(url); });
    case CMD_PUT: {
        QUrl url;
        qint8 overwrite = 0;
        qint8 resume = 0;
        qint32 permissions = 0;
        stream >> url >> overwrite >> resume >> permissions;
        if (!decoded())
            return d->failUndecodable("put()");
        JobFlags flags;
        if (overwrite)
            flags |= Overwrite;
        if (resume)
            flags |= Resume;
        d->needSendCanResume = true;
        d->runJobCommand("put()", [&] { put(url, permissions, flags); });
        break;
    }
    case CMD_STAT:
        return d->runDecodedCommand<QUrl>(stream, "stat()", [this](const QUrl &url) { stat(url); });
    case CMD_MIMETYPE:
        return d->runDecodedCommand<QUrl>(stream, "mimetype()", [this](const QUrl &url) { mimetype(url); });
    case CMD_LIST_DIR:
        return d->runDecodedCommand<QUrl>(stream, "listDir()", [this](const QUrl &url) { listDir(url); });
    case CMD_MKDIR:
        return d->runDecodedCommand<QUrl, qint32>(
            stream, "mkdir()", [this](const QUrl &url, qint32 permissions) { mkdir(url, permissions); });
    case CMD_RENAME:
        return d->runDecodedCommand<QUrl, QUrl, qint8>(stream, "rename()",
                                                       [this](const QUrl &src, const QUrl &dest, qint8 overwrite) {
                                                           rename(src, dest, overwriteFlags(overwrite));
                                                       });
    case CMD_SYMLINK:
        return d->runDecodedCommand<QString, QUrl, qint8>(
            stream, "symlink()", [this](const QString &target, const QUrl &dest, qint8 overwrite) {
                symlink(target, dest, overwriteFlags(overwrite));
            });
    case CMD_COPY:
        return d->runDecodedCommand<QUrl, QUrl, qint32, qint8>(
            stream, "copy()", [this](const QUrl &src, const QUrl &dest, qint32 permissions, qint8 overwrite) {
                copy(src, dest, permissions, overwriteFlags(overwrite));
            });
    case CMD_DEL:
        return d->runDecodedCommand<QUrl, qint8>(stream, "del()",
                                                 [this](const QUrl &url, qint8 isFile) { del(url, isFile != 0); });
    case CMD_CHMOD:
        return d->runDecodedCommand<QUrl, qint32>(
            stream, "chmod()", [this](const QUrl &url, qint32 permissions) { chmod(url, permissions); });
    case CMD_SPECIAL:
        d->runJobCommand("special()", [&] { special(data); });
        break;
    case CMD_SET_MODIFICATION_TIME:
        return d->runDecodedCommand<QUrl, QDateTime>(
            stream, "setModificationTime()",
            [this](const QUrl &url, const QDateTime &mtime) { setModificationTime(url, mtime); });
    case CMD_CHOWN:
        return d->runDecodedCommand<QUrl, QString, QString>(
            stream, "chown()",
            [this](const QUrl &url, const QString &owner, const QString &group) { chown(url, owner, group); });
    case CMD_FILE_SYSTEM_FREE_SPACE:
        return d->runDecodedCommand<QUrl>(stream, "fileSystemFreeSpace()",
                                          [this](QUrl url) { virtual_hook(GetFileSystemFreeSpace, &url); });
    default:
        if (isAnswer(command)) {
            // A late answer to a question that is over; its asker has moved on.
            qCWarning(logCategoryCore) << "Dropping answer" << command << "that arrived outside a question";
        } else if (isFileCommand(command)) {
            // CMD_CLOSE after a failed open-file command is normal; the others are not.
            if (command != CMD_CLOSE)
                qCWarning(logCategoryCore) << "Dropping open-file command" << command << "while no file is open";
        } else {
            // The sender waits for an answer: tell it instead of letting its job hang.
            qCWarning(logCategoryCore) << "Got unknown command" << command;
            d->state = State::InOperation;
            d->failUnsupported(command);
            d->state = State::Idle;
        }
        break;
    }
}

void SlaveBase::dispatchFileCommand(int command, const QByteArray &data)
{
    QDataStream stream(data);
    switch (command) {
    case CMD_READ: {
        qint64 size = 0;
        stream >> size;
        if (stream.status() != QDataStream::Ok)
            return d->failUndecodable("read()");
        read(filesize_t(size));
        break;
    }
    case CMD_WRITE:
        write(data);
        break;
    case CMD_SEEK: {
        qint64 offset = 0;
        stream >> offset;
        if (stream.status() != QDataStream::Ok)
            return d->failUndecodable("seek()");
        seek(filesize_t(offset));
        break;
    }
    case CMD_CLOSE:
        close();
        break;
    case CMD_TRUNCATE: {
        qint64 length = 0;
        stream >> length;
        if (stream.status() != QDataStream::Ok)
            return d->failUndecodable("truncate()");
        filesize_t value = filesize_t(length);
        virtual_hook(Truncate, &value);
        break;
    }
    default:
        qCWarning(logCategoryCore) << "Dropping command" << command << "while a file is open";
        break;
    }
    // Open-file commands run outside the per-command state machine; leave it clean.
    d->state = SlaveBasePrivate::Idle;
}

} // namespace Tovo
