/*
 * Turns the messages of one worker into Qt signals and sends the application's answers back over
 * the same connection. dispatch() without arguments reads one message and hands it to the decoding
 * overload; a false result tells the caller to drop the worker. Questions for the user go to
 * process-wide relays, or are refused at once when none is set. Transfer messages also feed a
 * sliding window of samples, from which a timer works out the speed until the worker reports its
 * own.
 */
#include "workerinterface.h"

#include "boundedstream_p.h"

#include "connection.h"
#include "hostinfo_p.h"
#include "packing_p.h"
#include "tovocorelogging.h"
#include "workercommands.h"
#include "workerinterface_p.h"

#include <mlocalizedstring.h>

#include <QDataStream>
#include <QHostAddress>
#include <QHostInfo>

#include <atomic>

namespace Tovo {

namespace {
// Process-wide, and atomic because one thread may set them while another handles a message.
// Callers copy the pointer once, so the one they test is the one they call.
std::atomic<MessageBoxRelay> s_messageBoxRelay{nullptr};
std::atomic<SslErrorRelay> s_sslErrorRelay{nullptr};

// The worker's privilege prompt (Tovo::WorkerBase::MessageBoxType).
constexpr int WarningContinueCancelDetailedType = 10;

// What a worker answers that the user refused, when no one can ask.
constexpr int UnansweredMessageBox = -1;
constexpr int RefusedSslErrors = 0;

void logDroppedWorker(int cmd, const char *why)
{
    if (logCategoryCore().isWarningEnabled()) {
        qCWarning(logCategoryCore).nospace() << "Worker sends " << why << " (" << cmd << "), dropping worker.";
    }
}

// A worker whose payload does not decode is broken: drop it as if it had disconnected.
bool decoded(const QDataStream &stream, int cmd)
{
    // QDataStream keeps its first error, so one check after several reads covers them all. Bytes
    // left over after the last field are not an error.
    if (stream.status() == QDataStream::Ok) {
        return true;
    }
    logDroppedWorker(cmd, "a message that does not decode");
    return false;
}

// Decodes a payload of one value and hands it to use(); false when the worker must be dropped.
template<typename T, typename Use>
bool withValue(QDataStream &stream, int cmd, Use use)
{
    T value{};
    stream >> value;
    if (!decoded(stream, cmd)) {
        return false;
    }
    use(value);
    return true;
}
} // namespace

// A null relay brings back the built-in refusal. The two are stored one after the other, not as a
// single step.
void setWorkerQuestionRelays(MessageBoxRelay messageBox, SslErrorRelay sslError)
{
    s_messageBoxRelay = messageBox;
    s_sslErrorRelay = sslError;
}

WorkerInterfacePrivate::WorkerInterfacePrivate() = default;
WorkerInterfacePrivate::~WorkerInterfacePrivate() = default;

void WorkerInterfacePrivate::startSpeedMeasurement()
{
    startTime.start();
    sampleCount = 1;
    // Sizes count from the resume offset, so the window opens with 0 bytes at 0 ms. Setting
    // processed to the offset keeps a tick before the first progress message at zero instead of
    // using an old transfer's count.
    times[0] = 0;
    sizes[0] = 0;
    lastSampleTime = 0;
    processed = offset;
    speedTimer.start(SpeedIntervalMs);
    workerCalcsSpeed = false;
}

WorkerInterface::WorkerInterface(WorkerInterfacePrivate &dd, QObject *parent)
    : QObject(parent),
      d_ptr(&dd)
{
    connect(&d_ptr->speedTimer, &QTimer::timeout, this, &WorkerInterface::calcSpeed);
}

WorkerInterface::~WorkerInterface()
{
    Q_D(WorkerInterface);
    d->speedTimer.stop();
}

bool WorkerInterface::dispatch()
{
    Q_D(WorkerInterface);
    if (!d->connection) {
        return false;
    }
    int cmd = 0;
    QByteArray data;
    if (d->connection->read(&cmd, data) == -1) {
        return false;
    }
    return dispatch(cmd, data);
}

void WorkerInterface::calcSpeed()
{
    Q_D(WorkerInterface);
    // The timer stops itself once the worker reports its own speed or the connection is gone; the
    // next total size starts it again.
    if (d->workerCalcsSpeed || !d->connection || !d->connection->isConnected()) {
        d->speedTimer.stop();
        return;
    }

    const qint64 diff = d->startTime.elapsed();
    // Delayed timer events can come close together; sampling each of them would fill the window
    // with a span too short to average over.
    if (diff - d->lastSampleTime < WorkerInterfacePrivate::MinSampleSpacingMs) {
        return;
    }
    d->lastSampleTime = diff;

    // The window is full: move everything down one place and lose the oldest sample, so the speed
    // covers only recent progress.
    if (d->sampleCount == WorkerInterfacePrivate::MaxSpeedSamples) {
        for (int i = 1; i < WorkerInterfacePrivate::MaxSpeedSamples; ++i) {
            d->times[i - 1] = d->times[i];
            d->sizes[i - 1] = d->sizes[i];
        }
        d->sampleCount--;
    }
    // A worker may report less than the resume offset, or less than before (a restarted
    // transfer): count that as no progress instead of letting unsigned arithmetic wrap.
    const int last = d->sampleCount;
    d->times[last] = diff;
    d->sizes[last] = d->processed > d->offset ? d->processed - d->offset : 0;
    d->sampleCount++;

    filesize_t lspeed = 0;
    const qint64 elapsed = d->times[last] - d->times[0];
    // Both tests guard the next line, against unsigned wrap-around and division by zero. For
    // example, 500000 bytes gained in 2000 ms give 500000 * 1000 / 2000 = 250000 bytes per second.
    if (d->sizes[last] > d->sizes[0] && elapsed > 0) {
        lspeed = (d->sizes[last] - d->sizes[0]) * 1000 / filesize_t(elapsed);
    }
    // Zero also covers less than one byte per second. Dropping the older samples keeps a pause
    // from dragging down the average once data flows again.
    if (lspeed == 0) {
        // Start a new window from this sample.
        d->sampleCount = 1;
        d->times[0] = d->times[last];
        d->sizes[0] = d->sizes[last];
    }
    Q_EMIT speed(static_cast<unsigned long>(lspeed));
}

bool WorkerInterface::dispatch(int cmd, const QByteArray &rawdata)
{
    Q_D(WorkerInterface);
    PayloadStream reader(rawdata);
    QDataStream &stream = reader.stream();

    switch (cmd) {
    case MSG_DATA:
        Q_EMIT data(rawdata);
        break;
    case MSG_DATA_REQUEST:
        Q_EMIT dataReq();
        break;
    case MSG_OPENED:
        Q_EMIT open();
        break;
    case MSG_FINISHED:
        // Reset before the signal, so an offset that a receiver sets for its next job is not
        // wiped.
        d->offset = 0;
        d->speedTimer.stop();
        Q_EMIT finished();
        break;
    case MSG_STAT_ENTRY:
        return withValue<UDSEntry>(stream, cmd, [this](const UDSEntry &entry) { Q_EMIT statEntry(entry); });
    case MSG_LIST_ENTRIES: {
        UDSEntryList list;
        if (!decodeEntryList(rawdata, list)) {
            logDroppedWorker(cmd, "a message that does not decode");
            return false;
        }
        Q_EMIT listEntries(list);
        break;
    }
    case MSG_RESUME_OFFSET:
        // Stored before the signal, so receivers already read the new value from offset().
        return withValue<qint64>(stream, cmd, [this, d](qint64 offset) {
            d->offset = filesize_t(offset);
            Q_EMIT canResume(d->offset);
        });
    case MSG_CAN_RESUME:
        // The bytes before the offset are not counted as progress by calcSpeed(). The signal
        // carries 0, while offset() keeps its value.
        d->processed = d->offset;
        Q_EMIT canResume(0);
        break;
    case MSG_ERROR: {
        qint32 code = 0;
        QString text;
        stream >> code >> text;
        if (!decoded(stream, cmd)) {
            return false;
        }
        Q_EMIT error(code, text);
        break;
    }
    case MSG_CONNECTED:
        Q_EMIT connected();
        break;
    case MSG_WRITTEN:
        return withValue<qint64>(stream, cmd, [this](qint64 size) { Q_EMIT written(filesize_t(size)); });
    case MSG_TOTAL_SIZE:
        return withValue<qint64>(stream, cmd, [this, d](qint64 size) {
            d->startSpeedMeasurement();
            Q_EMIT totalSize(filesize_t(size));
        });
    case MSG_PROCESSED_SIZE:
        return withValue<qint64>(stream, cmd, [this, d](qint64 size) {
            Q_EMIT processedSize(filesize_t(size));
            d->processed = filesize_t(size);
        });
    case MSG_POSITION:
        return withValue<qint64>(stream, cmd, [this](qint64 pos) { Q_EMIT position(filesize_t(pos)); });
    case MSG_TRUNCATED:
        return withValue<qint64>(stream, cmd, [this](qint64 length) { Q_EMIT truncated(filesize_t(length)); });
    case MSG_SPEED:
        return withValue<qint32>(stream, cmd, [this, d](qint32 bytesPerSecond) {
            // From here the worker's figure replaces the computed one, until the next total size
            // clears the flag.
            d->workerCalcsSpeed = true;
            d->speedTimer.stop();
            // A negative speed is nonsense; never let it turn into a huge unsigned one.
            Q_EMIT speed(static_cast<unsigned long>(qMax(bytesPerSecond, 0)));
        });
    case MSG_REDIRECTION:
        return withValue<QUrl>(stream, cmd, [this](const QUrl &url) { Q_EMIT redirection(url); });
    case MSG_MIME_TYPE:
        return withValue<QString>(stream, cmd, [this, d](const QString &type) {
            // The connection is tested after the signal because a receiver may suspend or drop it
            // there.
            Q_EMIT mimeType(type);
            // The worker waits for this acknowledgement; a suspended job answers when it resumes.
            if (d->connection && !d->connection->suspended()) {
                d->connection->sendnow(CMD_NONE, QByteArray());
            }
        });
    case 22: // reserved
        break;
    case MSG_WARNING:
        return withValue<QString>(stream, cmd, [this](const QString &text) { Q_EMIT warning(text); });
    case MSG_INFO_MESSAGE:
        return withValue<QString>(stream, cmd, [this](const QString &text) { Q_EMIT infoMessage(text); });
    case MSG_META_DATA:
        return withValue<MetaData>(stream, cmd, [this, d](const MetaData &m) {
            // Kept for a later message box of the detailed type, which takes it as its details;
            // the meta data must therefore arrive before the box.
            const auto details = m.constFind(QStringLiteral("privilege_conf_details"));
            if (details != m.cend()) {
                d->privilegeConfMetaData = details.value();
            }
            Q_EMIT metaData(m);
        });
    case MSG_MESSAGE_BOX: {
        qint32 type = 0;
        QString text;
        QString title;
        QString primaryActionText;
        QString secondaryActionText;
        QString dontAskAgainName;
        stream >> type >> text >> title >> primaryActionText >> secondaryActionText;
        // Older workers end the payload before the don't-ask-again name.
        if (!stream.atEnd()) {
            stream >> dontAskAgainName;
        }
        if (!decoded(stream, cmd)) {
            return false;
        }
        messageBox(type, text, title, primaryActionText, secondaryActionText, dontAskAgainName);
        break;
    }
    case MSG_SSL_ERROR: {
        QVariantMap sslErrorData;
        // The worker's counts never size an allocation beyond the payload.
        BoundedStream::readVariantMap(stream, sslErrorData);
        if (!decoded(stream, cmd)) {
            return false;
        }
        // The relay must see to it that sendSslErrorAnswer() is called; without one the refusal
        // goes out at once.
        if (SslErrorRelay relay = s_sslErrorRelay) {
            relay(this, sslErrorData);
        } else {
            sendSslErrorAnswer(RefusedSslErrors);
        }
        break;
    }
    case MSG_HOST_LOOKUP:
        // slotHostInfo() sends the reply. It is passed by its text, so renaming it or changing its
        // parameter still compiles here but leaves the worker without an answer.
        return withValue<QString>(stream, cmd, [this](const QString &hostName) {
            HostInfo::lookupHost(hostName, this, SLOT(slotHostInfo(QHostInfo)));
        });
    case MSG_PRIVILEGE_REQUEST:
        Q_EMIT privilegeOperationRequested();
        break;
    case MSG_WORKER_STATUS: {
        qint64 pid = 0;
        QByteArray protocol;
        QString host;
        qint8 isConnected = 0;
        // Fields after these (hold state, temporary authorisations) are not used here.
        stream >> pid >> protocol >> host >> isConnected;
        if (!decoded(stream, cmd)) {
            return false;
        }
        Q_EMIT workerStatus(pid, protocol, host, isConnected != 0);
        break;
    }
    default:
        // An unknown id is not skipped: a new message needs a case above before workers may send
        // it.
        logDroppedWorker(cmd, "unknown command");
        return false;
    }
    return true;
}

// calcSpeed() subtracts this offset from the processed size: with 1000 set and 1500 processed, 500
// bytes count as transferred. MSG_FINISHED sets it back to 0.
void WorkerInterface::setOffset(filesize_t offset)
{
    Q_D(WorkerInterface);
    d->offset = offset;
}

filesize_t WorkerInterface::offset() const
{
    Q_D(const WorkerInterface);
    return d->offset;
}

void WorkerInterface::sendResumeAnswer(bool resume)
{
    Q_D(WorkerInterface);
    if (d->connection) {
        d->connection->sendnow(resume ? CMD_RESUME_ANSWER : CMD_NONE, QByteArray());
    }
}

// Undoes the suspend() of messageBox(). Each question needs this call, even when refused, or the
// worker's further messages stay unhandled.
void WorkerInterface::sendMessageBoxAnswer(int result)
{
    Q_D(WorkerInterface);
    if (!d->connection) {
        return;
    }
    if (d->connection->suspended()) {
        d->connection->resume();
    }
    d->connection->sendnow(CMD_MESSAGE_BOX_ANSWER, pack(qint32(result)));
}

void WorkerInterface::sendSslErrorAnswer(int result)
{
    Q_D(WorkerInterface);
    if (!d->connection) {
        return;
    }
    if (d->connection->suspended()) {
        d->connection->resume();
    }
    d->connection->sendnow(CMD_SSL_ERROR_ANSWER, pack(qint32(result)));
}

void WorkerInterface::messageBox(int type, const QString &text, const QString &title, const QString &primaryActionText,
                                 const QString &secondaryActionText, const QString &dontAskAgainName)
{
    Q_D(WorkerInterface);
    // Handle nothing more from this worker until it has its answer.
    if (d->connection) {
        d->connection->suspend();
    }

    QHash<int, QVariant> data;
    data.insert(MsgBoxText, text);
    data.insert(MsgBoxTitle, title);
    data.insert(MsgBoxPrimaryActionText, primaryActionText);
    data.insert(MsgBoxSecondaryActionText, secondaryActionText);
    data.insert(MsgBoxDontAskAgainName, dontAskAgainName);
    // The icons depend on the translated button texts, so they are found only when worker and
    // application translate alike; otherwise the icon entry is left out.
    if (primaryActionText == i18n("&Details")) {
        data.insert(MsgBoxPrimaryActionIconName, QStringLiteral("help-about"));
    } else if (primaryActionText == i18n("&Forever")) {
        data.insert(MsgBoxPrimaryActionIconName, QStringLiteral("flag-green"));
    }
    if (secondaryActionText == i18n("Co&ntinue")) {
        data.insert(MsgBoxSecondaryActionIconName, QStringLiteral("arrow-right"));
    } else if (secondaryActionText == i18n("&Current Session only")) {
        data.insert(MsgBoxSecondaryActionIconName, QStringLiteral("chronometer"));
    }
    if (type == WarningContinueCancelDetailedType) {
        data.insert(MsgBoxDetails, d->privilegeConfMetaData);
    }

    if (MessageBoxRelay relay = s_messageBoxRelay) {
        relay(this, type, data);
    } else {
        sendMessageBoxAnswer(UnansweredMessageBox);
    }
}

void WorkerInterface::slotHostInfo(const QHostInfo &info)
{
    Q_D(WorkerInterface);
    // The connection may have gone while the lookup ran. A failed lookup is answered too, with its
    // error number and text.
    if (!d->connection) {
        return;
    }
    d->connection->send(CMD_HOST_INFO,
                        pack(info.hostName(), info.addresses(), qint32(info.error()), info.errorString()));
}
} // namespace Tovo

#include "moc_workerinterface.cpp"
