/*
 * Streams bytes between one worker and the application and follows redirections. start() wires the
 * worker's signals to the job; received bytes leave through data(), while upload bytes come from
 * m_staticData, from dataReq() or from a QIODevice. These upload paths all end in sendAsyncData(),
 * which sends one frame per call and only while the DataRequested flag is set. m_staticData also
 * serves as the backlog for bytes that did not fit. An empty chunk ends the upload, so a source
 * that is merely idle must not send one. A redirection is recorded on arrival and followed in
 * slotFinished(), which repacks the arguments and requeues the job.
 */
#include "transferjob.h"
#include "transferjob_p.h"

#include "errorcodes.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "murlauthorized.h"
#include "packing_p.h"
#include "scheduler_p.h"
#include "tovocorelogging.h"
#include "worker.h"
#include "workercommands.h"

#include <QDataStream>
#include <QFileDevice>
#include <QIODevice>

namespace Tovo {

namespace {
const QString CacheKey = QStringLiteral("cache");
const QString ContentTypeKey = QStringLiteral("content-type");
} // namespace

TransferJobPrivate::TransferJobPrivate(const QUrl &url, int command, const QByteArray &packedArgs,
                                       const QByteArray &staticData)
    : SimpleJobPrivate(url, command, packedArgs),
      m_staticData(staticData)
{ }

TransferJobPrivate::TransferJobPrivate(const QUrl &url, int command, const QByteArray &packedArgs, QIODevice *ioDevice)
    : SimpleJobPrivate(url, command, packedArgs),
      m_outgoingDataSource(ioDevice),
      m_fromDevice(true)
{ }

TransferJobPrivate::~TransferJobPrivate() = default;

void TransferJobPrivate::setUpJob(TransferJob *job, JobFlags flags)
{
    TransferJobPrivate *d = job->d_func();
    if (d->m_command == CMD_PUT) {
        d->m_extraFlags |= CountSentBytes;
    }
    // Covers the time between creation and start(): a device may close its read channel while the
    // job still waits for a worker, and that signal is not repeated. start() replaces this
    // connection and reads the flag.
    if (QIODevice *device = d->m_outgoingDataSource) {
        d->m_readChannelFinishedConnection =
            QObject::connect(device, &QIODevice::readChannelFinished, job, [d]() { d->m_closedBeforeStart = true; });
    }
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        job->setFinishedNotificationHidden(true);
        getJobTracker()->registerJob(job);
    }
    if (!(flags & NoPrivilegeExecution)) {
        d->m_privilegeExecutionEnabled = true;
        d->m_operationType = TransferData;
    }
}

TransferJob *TransferJobPrivate::newJob(const QUrl &url, int command, const QByteArray &packedArgs,
                                        const QByteArray &staticData, JobFlags flags)
{
    auto *job = new TransferJob(*new TransferJobPrivate(url, command, packedArgs, staticData));
    setUpJob(job, flags);
    return job;
}

TransferJob *TransferJobPrivate::newJob(const QUrl &url, int command, const QByteArray &packedArgs, QIODevice *ioDevice,
                                        JobFlags flags)
{
    auto *job = new TransferJob(*new TransferJobPrivate(url, command, packedArgs, ioDevice));
    setUpJob(job, flags);
    return job;
}

// Runs once per worker, so again after a redirection. The signals are connected before
// SimpleJobPrivate::start() is called, and an internal suspension is applied after it.
void TransferJobPrivate::start(Worker *worker)
{
    Q_Q(TransferJob);
    emitTransferring(q, m_url);

    QObject::connect(worker, &WorkerInterface::data, q, &TransferJob::slotData);
    if (!m_fromDevice) {
        QObject::connect(worker, &WorkerInterface::dataReq, q, &TransferJob::slotDataReq);
    } else if (!(m_extraFlags & AsynchronousData)) {
        QObject::connect(worker, &WorkerInterface::dataReq, q, [this]() { readFromDevice(); });
    } else {
        // Asynchronous uploads push what the device has; requests only drain a backlog.
        QObject::connect(worker, &WorkerInterface::dataReq, q, [this]() { serveBacklog(); });
    }
    QObject::connect(worker, &WorkerInterface::redirection, q, &TransferJob::slotRedirection);
    QObject::connect(worker, &WorkerInterface::mimeType, q, &TransferJob::slotMimetype);
    QObject::connect(worker, &WorkerInterface::canResume, q, [this](filesize_t offset) { onCanResume(offset); });

    if (m_fromDevice) {
        QIODevice *device = m_outgoingDataSource;
        QObject::disconnect(m_readChannelFinishedConnection);
        m_readChannelFinishedConnection = {};
        if (device) {
            // A job restarted on a redirection connects again.
            QObject::disconnect(device, nullptr, q, nullptr);
            // Carries over an end of channel seen while the job was queued; otherwise an empty
            // read of a sequential device would wait for a signal that has already passed.
            m_deviceChannelFinished = m_closedBeforeStart;
            QObject::connect(device, &QIODevice::readyRead, q, [this]() { onDeviceReadyRead(); });
            QObject::connect(device, &QIODevice::readChannelFinished, q, [this]() { onDeviceReadChannelFinished(); });
            // Queued: the guarded pointer is cleared only once the device is gone.
            QObject::connect(
                device, &QObject::destroyed, q, [this]() { onDeviceDestroyed(); }, Qt::QueuedConnection);
        }
        // Asynchronous uploads are driven by device signals, and a readyRead emitted before the
        // connections above reached nobody. This queued call picks up such bytes, or the end of
        // the channel, once start() has returned.
        if (m_extraFlags & AsynchronousData) {
            QMetaObject::invokeMethod(
                q,
                [this]() {
                    QIODevice *device = m_outgoingDataSource;
                    if (!device || m_closedBeforeStart) {
                        onDeviceClosed();
                    } else if (device->bytesAvailable() > 0) {
                        readFromDevice();
                    }
                },
                Qt::QueuedConnection);
        }
    }

    if (worker->suspended()) {
        // A worker held for this URL: its MIME type went to the job that put it on hold.
        m_mimetype = QStringLiteral("unknown");
        worker->resume();
    }

    SimpleJobPrivate::start(worker);
    // suspendInternally() may have run while there was no worker, when it could only set the flag.
    // The pause takes effect here.
    if (m_internalSuspended) {
        worker->suspend();
    }
}

void TransferJobPrivate::onCanResume(filesize_t offset)
{
    Q_Q(TransferJob);
    // A receiver of canResume() may delete the job, and this private object with it, so the guard
    // is tested before any member is read.
    const QPointer<TransferJob> guard(q);
    Q_EMIT q->canResume(q, offset);
    if (!guard || offset == 0 || m_ownerAnswersResume || !m_worker) {
        return;
    }
    m_worker->sendResumeAnswer(isPutWithResume());
}

bool TransferJobPrivate::isPutWithResume() const
{
    if (m_command != CMD_PUT) {
        return false;
    }
    // Reads the fields in the order in which slotFinished() packs a put: URL, overwrite, resume.
    // The permissions behind them are left unread. Arguments too short for these three fields
    // count as a put without Resume.
    QDataStream stream(m_packedArgs);
    QUrl url;
    qint8 overwrite = 0;
    qint8 resume = 0;
    stream >> url >> overwrite >> resume;
    return stream.status() == QDataStream::Ok && resume != 0;
}

void TransferJobPrivate::sendChunk(const QByteArray &chunk)
{
    Q_Q(TransferJob);
    q->sendAsyncData(chunk);
}

// Takes at most one block of 65,536 bytes and sends it, ends the data, or leaves the request open.
// A random-access device of 100,000 bytes gives 65,536, then 34,464 with m_deviceAtEnd set; a
// further read gives 0 and sends the end.
void TransferJobPrivate::readFromDevice()
{
    Q_Q(TransferJob);
    if (m_uploadEnded || m_ended) {
        return;
    }
    // sendAsyncData() drops bytes when this flag is clear. A waiting or asynchronous upload gets
    // here from a device signal rather than a worker request, so the flag is set on every path.
    m_extraFlags |= DataRequested;
    m_waitingForDevice = false;

    QByteArray chunk;
    bool done = false;
    QIODevice *device = m_outgoingDataSource;
    if (device && device->isReadable()) {
        chunk.resize(DeviceBlockSize);
        const qint64 count = device->read(chunk.data(), DeviceBlockSize);
        // A failed read must not pass for an empty one, which could end the data normally and let
        // the worker accept a truncated upload. QIODevice's default text says nothing useful, so
        // the URL is reported instead.
        if (count < 0) {
            const QString reason = device->errorString();
            failUpload(reason.isEmpty() || reason == QLatin1String("Unknown error") ? m_url.toDisplayString() : reason);
            return;
        }
        chunk.resize(int(count));
        if (device->isSequential()) {
            // A file on a pipe emits no signals, and its read waits for data: 0 is its end.
            const bool silent = qobject_cast<QFileDevice *>(device) != nullptr;
            // For a socket or process, 0 bytes only means that nothing has arrived yet, unless its
            // read channel has finished.
            if (count == 0 && (silent || m_deviceChannelFinished)) {
                done = true;
            }
            if (done || (m_deviceChannelFinished && device->bytesAvailable() == 0)) {
                m_deviceAtEnd = true;
            }
        } else if (device->atEnd()) {
            // The last bytes may have come with this very read. Then done stays false, and the end
            // goes out separately after another read.
            m_deviceAtEnd = true;
            done = count == 0;
        }
    } else if (m_deviceAtEnd) {
        // Gone, or closed, after its last byte: that ends the data normally.
        done = true;
    } else {
        failUpload(device && !device->errorString().isEmpty() ? device->errorString() : m_url.toDisplayString());
        return;
    }

    // When the device gave nothing, the application may fill the chunk through dataReq(). Bytes
    // added here are sent even if the device is done, and the end then waits for a later read.
    if (chunk.isEmpty()) {
        Q_EMIT q->dataReq(q, chunk);
        if (chunk.isEmpty() && !done) {
            // No data yet is not the end: wait for readyRead or the end of the read channel.
            m_waitingForDevice = true;
            return;
        }
    }
    sendChunk(chunk);
}

void TransferJobPrivate::onDeviceReadyRead()
{
    // A synchronous upload reads here only if a worker request found the device empty. Otherwise
    // the bytes stay in the device until the next request, which keeps the worker in control of
    // the pace.
    if ((m_extraFlags & AsynchronousData) || m_waitingForDevice) {
        readFromDevice();
    }
}

void TransferJobPrivate::onDeviceReadChannelFinished()
{
    // Set before reading, because readFromDevice() takes an empty read as the end only when this
    // flag is true.
    m_deviceChannelFinished = true;
    if (m_extraFlags & AsynchronousData) {
        onDeviceClosed();
    } else if (m_waitingForDevice) {
        readFromDevice();
    }
}

void TransferJobPrivate::onDeviceDestroyed()
{
    // The guarded pointer is null by now, so readFromDevice() either ends the data, if
    // m_deviceAtEnd was set, or fails the upload. Without this call a waiting request would stay
    // unanswered.
    if ((m_extraFlags & AsynchronousData) || m_waitingForDevice) {
        readFromDevice();
    }
}

void TransferJobPrivate::onDeviceClosed()
{
    // Both the queued call from start() and the device's own signal can lead here; m_endPending
    // makes the second one do nothing.
    if (m_uploadEnded || m_ended || m_endPending) {
        return;
    }
    QIODevice *device = m_outgoingDataSource;
    if (device && device->isReadable()) {
        // Appended, so that bytes already in the backlog go out first.
        m_staticData += device->readAll();
        m_deviceAtEnd = true;
    } else if (!m_deviceAtEnd) {
        failUpload(m_url.toDisplayString());
        return;
    }
    m_endPending = true;
    // The first piece goes now, the rest and then the end on the worker's requests.
    serveBacklog();
}

// Sends one piece per call and the end only after the backlog is empty. A backlog of 30 MiB goes
// out as 14, 14 and 2 MiB, followed by an empty chunk if m_endPending is set.
void TransferJobPrivate::serveBacklog()
{
    if (m_uploadEnded || m_ended) {
        return;
    }
    if (!m_staticData.isEmpty()) {
        m_extraFlags |= DataRequested;
        // The backlog is emptied before the call because sendAsyncData() puts an oversized tail
        // back into it; bytes left there would be sent twice.
        sendChunk(std::exchange(m_staticData, QByteArray()));
    } else if (m_endPending) {
        m_extraFlags |= DataRequested;
        sendChunk(QByteArray());
    }
}

void TransferJobPrivate::failUpload(const QString &text)
{
    Q_Q(TransferJob);
    if (m_ended) {
        return;
    }
    // Stops the device handlers from sending anything more while the job is being aborted.
    m_uploadEnded = true;
    qCWarning(logCategoryCore) << "Upload to" << m_url.toDisplayString() << "failed: the data source" << text;
    q->setError(ERR_CANNOT_READ);
    q->setErrorText(text);
    if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
        scheduler->abortJob(q);
    }
    m_ended = true;
    q->emitResult();
}

void TransferJobPrivate::suspendInternally()
{
    m_internalSuspended = true;
    if (m_worker) {
        m_worker->suspend();
    }
}

void TransferJobPrivate::resumeInternally()
{
    Q_Q(TransferJob);
    m_internalSuspended = false;
    // A suspension by the user outlasts the internal one: the worker stays paused until the job
    // itself is resumed.
    if (m_worker && !q->isSuspended()) {
        m_worker->resume();
    }
}

TransferJob::TransferJob(TransferJobPrivate &dd)
    : SimpleJob(dd)
{ }

TransferJob::~TransferJob() = default;

void TransferJob::setModificationTime(const QDateTime &mtime)
{
    addMetaData(QStringLiteral("modified"), mtime.toString(Qt::ISODate));
}

bool TransferJob::isErrorPage() const
{
    return false;
}

void TransferJob::setAsyncDataEnabled(bool enabled)
{
    Q_D(TransferJob);
    if (enabled) {
        d->m_extraFlags |= JobPrivate::AsynchronousData;
    } else {
        d->m_extraFlags &= ~JobPrivate::AsynchronousData;
    }
}

void TransferJob::sendAsyncData(const QByteArray &dataForWorker)
{
    Q_D(TransferJob);
    if (!(d->m_extraFlags & JobPrivate::DataRequested)) {
        return;
    }
    // One request gets one answer; a second call before the next request is dropped by the test
    // above.
    d->m_extraFlags &= ~JobPrivate::DataRequested;
    QByteArray chunk = dataForWorker;
    // A chunk of 15,728,640 bytes sends 14,680,064 and keeps 1,048,576. The tail is prepended
    // because it precedes whatever the backlog already holds.
    if (chunk.size() > TransferJobPrivate::MaxChunkSize) {
        // One frame per request: the tail waits for the worker's next request.
        d->m_staticData.prepend(chunk.mid(TransferJobPrivate::MaxChunkSize));
        chunk.truncate(TransferJobPrivate::MaxChunkSize);
    }
    if (chunk.isEmpty()) {
        d->m_uploadEnded = true;
    }
    if (d->m_worker) {
        d->m_worker->send(MSG_DATA, chunk);
        if (d->m_extraFlags & JobPrivate::CountSentBytes) {
            setProcessedAmount(MJob::Bytes, processedAmount(MJob::Bytes) + quint64(chunk.size()));
        }
    }
}

QString TransferJob::mimetype() const
{
    return d_func()->m_mimetype;
}

QUrl TransferJob::redirectUrl() const
{
    return d_func()->m_redirectionUrl;
}

void TransferJob::setTotalSize(filesize_t bytes)
{
    setTotalAmount(MJob::Bytes, bytes);
}

bool TransferJob::doResume()
{
    Q_D(TransferJob);
    if (!SimpleJob::doResume()) {
        return false;
    }
    // Resuming the job must not lift an internal pause, so the worker is suspended again while the
    // flag holds.
    if (d->m_internalSuspended) {
        d->suspendInternally();
    }
    return true;
}

void TransferJob::slotData(const QByteArray &data)
{
    Q_D(TransferJob);
    if (d->m_command == CMD_GET && !d->m_mimetypeEmitted) {
        qCWarning(logCategoryCore) << "mimeType() not emitted when sending first data!; job URL ="
                                   << d->m_url.toDisplayString() << "data size =" << data.size();
    }
    d->m_mimetypeEmitted = true;
    // The body of a redirection answer belongs to no one.
    if (!d->hasPendingRedirection() || error()) {
        Q_EMIT this->data(this, data);
    }
}

// Stored bytes come before the application's. Once they are used up dataReq() is emitted, and if
// no receiver fills the chunk, the empty array ends the upload.
void TransferJob::slotDataReq()
{
    Q_D(TransferJob);
    d->m_extraFlags |= JobPrivate::DataRequested;
    QByteArray chunk;
    if (!d->m_staticData.isEmpty()) {
        chunk = std::exchange(d->m_staticData, QByteArray());
    } else {
        Q_EMIT dataReq(this, chunk);
        // DataRequested stays set for a later sendAsyncData(). Whatever a receiver wrote into the
        // chunk is ignored in this mode.
        if (d->m_extraFlags & JobPrivate::AsynchronousData) {
            return;
        }
    }
    if (chunk.size() > TransferJobPrivate::MaxChunkSize) {
        d->m_staticData = chunk.mid(TransferJobPrivate::MaxChunkSize);
        chunk.truncate(TransferJobPrivate::MaxChunkSize);
    }
    sendAsyncData(chunk);
}

void TransferJob::slotMimetype(const QString &type)
{
    Q_D(TransferJob);
    d->m_mimetype = type;
    if (d->m_command == CMD_GET && d->m_mimetypeEmitted) {
        qCWarning(logCategoryCore) << "mimetype() emitted again, or after sending first data!; job URL ="
                                   << d->m_url.toDisplayString();
    }
    d->m_mimetypeEmitted = true;
    Q_EMIT mimeTypeFound(this, type);
}

// Only records the target; the job moves on when the worker finishes. A rejected target is not
// recorded, and a loop sets an error that makes slotFinished() end the job.
void TransferJob::slotRedirection(const QUrl &url)
{
    Q_D(TransferJob);
    if (!MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), d->m_url, url)) {
        qCWarning(logCategoryCore) << "Redirection from" << d->m_url.toDisplayString() << "to" << url.toDisplayString()
                                   << "REJECTED!";
        return;
    }
    // Six visits of one URL are allowed; the seventh is a loop.
    if (d->m_redirectionList.count(url) > 5) {
        setError(ERR_CYCLIC_LINK);
        setErrorText(d->m_url.toDisplayString());
        return;
    }
    d->m_redirectionUrl = url;
    d->m_redirectionList.append(url);
    // Copied now because slotFinished() clears the incoming metadata before the job restarts. A
    // missing entry is passed on as "FALSE".
    const QString sslInUse = d->m_incomingMetaData.value(QStringLiteral("ssl_in_use"));
    d->m_outgoingMetaData.insert(QStringLiteral("ssl_was_in_use"),
                                 sslInUse.isNull() ? QStringLiteral("FALSE") : sslInUse);
    Q_EMIT redirection(this, url);
}

void TransferJob::slotFinished()
{
    Q_D(TransferJob);
    // A failed job ends with its error: following the redirection could report success.
    if (!d->hasPendingRedirection() || error()) {
        SimpleJob::slotFinished();
        return;
    }
    // These queries need the old worker's metadata, so they come before it is cleared. The
    // permanent move is announced even when the job does not follow redirections.
    if (queryMetaData(QStringLiteral("permanent-redirect")) == QLatin1String("true")) {
        Q_EMIT permanentRedirection(this, d->m_url, d->m_redirectionUrl);
    }
    // The command changes before the switch below, so a redirected put or delete is packed as a
    // plain get, with no content type for a body it no longer has.
    if (queryMetaData(QStringLiteral("redirect-to-get")) == QLatin1String("true")) {
        d->m_command = CMD_GET;
        d->m_outgoingMetaData.remove(ContentTypeKey);
    }
    if (!d->m_redirectionHandlingEnabled) {
        SimpleJob::slotFinished();
        return;
    }

    d->m_staticData.clear();
    d->m_incomingMetaData.clear();
    // An explicit "reload" survives the redirection; any other cache setting becomes "refresh".
    if (d->m_outgoingMetaData.value(CacheKey) != QLatin1String("reload")) {
        d->m_outgoingMetaData.insert(CacheKey, QStringLiteral("refresh"));
    }
    d->m_internalSuspended = false;
    // If this stayed true, readFromDevice() and serveBacklog() would return at once and the new
    // worker's requests would go unanswered.
    d->m_uploadEnded = false;
    d->m_endPending = false;
    d->m_waitingForDevice = false;

    const QUrl &target = d->m_redirectionUrl;
    QDataStream stream(d->m_packedArgs);
    switch (d->m_command) {
    case CMD_GET:
    case CMD_STAT:
        d->m_packedArgs = pack(target);
        break;
    case CMD_DEL: {
        QUrl oldUrl;
        qint8 isFile = 1;
        stream >> oldUrl >> isFile;
        d->m_packedArgs = pack(target, isFile);
        break;
    }
    case CMD_PUT: {
        QUrl oldUrl;
        qint8 overwrite = 0;
        qint8 resume = 0;
        int permissions = -1;
        // The old arguments are unpacked in full before they are replaced, so overwrite, resume
        // and permissions carry over and only the URL changes.
        stream >> oldUrl >> overwrite >> resume >> permissions;
        d->m_packedArgs = pack(target, overwrite, resume, permissions);
        break;
    }
    case CMD_SPECIAL: {
        int specialCommand = 0;
        stream >> specialCommand;
        if (specialCommand == 1) {
            // A redirected post becomes a get of the new URL.
            d->m_outgoingMetaData.remove(ContentTypeKey);
            // Overrides the "refresh" that may have been set above.
            d->m_outgoingMetaData.insert(CacheKey, QStringLiteral("reload"));
            d->m_packedArgs = pack(target);
            d->m_command = CMD_GET;
        }
        break;
    }
    default:
        break;
    }
    d->requeueAfterRedirection(d->m_redirectionUrl);
}

TransferJob *get(const QUrl &url, LoadType reload, JobFlags flags)
{
    TransferJob *job = TransferJobPrivate::newJob(url, CMD_GET, pack(url), QByteArray(), flags);
    // The metadata is added to the finished job, and slotFinished() keeps it across redirections.
    // With NoReload no cache entry is set here.
    if (reload == Reload) {
        job->addMetaData(CacheKey, QStringLiteral("reload"));
    }
    return job;
}

} // namespace Tovo
