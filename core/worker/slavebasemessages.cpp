#include "slavebase_p.h"

#include "frameparser_p.h"
#include "packing_p.h"
#include "tovocorelogging.h"
#include "workercommands.h"

#include <climits>
#include <unistd.h>

namespace Tovo {

namespace {
// A list batch also leaves once it is older than this.
constexpr qint64 MaxBatchAgeMs = 300;
// Progress messages go out at most once per this interval.
constexpr qint64 ProcessedSizeIntervalMs = 100;
// The channel refuses payloads of 16 MiB or more; larger data and entry lists leave in parts.
constexpr int MaxPayloadSize = 0xE00000;
} // namespace

void SlaveBasePrivate::sendListEntries(const UDSEntryList &entries)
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

QString SlaveBasePrivate::boundedText(const QString &text)
{
    if (text.size() <= MaxTextLength)
        return text;
    qsizetype keep = MaxTextLength - 1;
    // Never half a surrogate pair.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

bool SlaveBasePrivate::fitsFrame(const QByteArray &payload)
{
    return FrameParser::isValidPayloadSize(payload.size());
}

void SlaveBase::send(int cmd, const QByteArray &payload)
{
    // What no frame can hold must not cost the connection: drop it, and let the command fail
    // at its end rather than report a success that lacks the message.
    if (!SlaveBasePrivate::fitsFrame(payload)) {
        qCWarning(logCategoryCore) << "Dropping message" << cmd << "of" << payload.size()
                                   << "bytes: it does not fit in one frame";
        d->droppedMessage = true;
        return;
    }
    if (d->heldStatEntry.isNull()) {
        d->write(cmd, payload);
        return;
    }
    // The held entry and this message, most often finished, leave in one write.
    const QByteArray entry = std::exchange(d->heldStatEntry, QByteArray());
    d->appConnection.beginBatch();
    d->write(MSG_STAT_ENTRY, entry);
    d->write(cmd, payload);
    d->appConnection.endBatch();
    if (!d->appConnection.isConnected()) {
        d->writeFailed();
    }
}

void SlaveBasePrivate::flushHeldMessage()
{
    if (!heldStatEntry.isNull()) {
        write(MSG_STAT_ENTRY, std::exchange(heldStatEntry, QByteArray()));
    }
}

void SlaveBasePrivate::write(int cmd, const QByteArray &payload)
{
    if (runInThread) {
        // Once the application is gone there is nobody to tell.
        if (wasKilled)
            return;
        if (!appConnection.send(cmd, payload))
            writeFailed();
        return;
    }
    clearWriteError();
    if (!appConnection.send(cmd, payload))
        setWriteError();
    if (hasWriteError())
        writeFailed();
}

void SlaveBasePrivate::writeFailed()
{
    if (runInThread) {
        exitLoop = true;
        wasKilled = true;
        return;
    }
    qCWarning(logCategoryCore) << "An error occurred during write. The worker terminates now.";
    exitLoop = true;
    ::exit(255);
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

void SlaveBase::warning(const QString &message)
{
    send(MSG_WARNING, pack(SlaveBasePrivate::boundedText(message)));
}

void SlaveBase::infoMessage(const QString &message)
{
    send(MSG_INFO_MESSAGE, pack(SlaveBasePrivate::boundedText(message)));
}

void SlaveBase::statEntry(const UDSEntry &entry)
{
    QByteArray payload = pack(entry);
    if (!SlaveBasePrivate::fitsFrame(payload)) {
        send(MSG_STAT_ENTRY, payload); // dropped, and the command fails
        return;
    }
    // The entry waits for the message that follows it, so that both leave in one write and the
    // application wakes once for them; whatever the worker does next sends it first.
    d->flushHeldMessage();
    d->heldStatEntry = std::move(payload);
}

void SlaveBase::listEntry(const UDSEntry &entry)
{
    if (!d->rootEntryListed && entry.stringValue(UDSEntry::UDS_NAME) == QLatin1String("."))
        d->rootEntryListed = true;
    if (d->pendingListEntries.isEmpty())
        d->batchTimer.start();
    d->pendingListEntries.append(entry);
    if (d->batchTimer.hasExpired(MaxBatchAgeMs)
        || d->pendingListEntries.size() > SlaveBasePrivate::MaxPendingListEntries) {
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
    send(MSG_WORKER_STATUS, pack(qint64(::getpid()), mProtocol, SlaveBasePrivate::boundedText(host), qint8(connected),
                                 d->onHold, d->onHoldUrl, !d->temporaryAuthorizations.isEmpty()));
}

void SlaveBase::addTemporaryAuthorization(const QString &action)
{
    d->temporaryAuthorizations.insert(action);
}

} // namespace Tovo
