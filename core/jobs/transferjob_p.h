#pragma once
// The private part of transfer jobs; stored, MIME-type and WebDAV jobs derive it.
#include "simplejob_p.h"
#include "tovocore_export.h"
#include "transferjob.h"
#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QIODevice;

namespace Tovo {

class TOVOCORE_EXPORT TransferJobPrivate : public SimpleJobPrivate
{
public:
    // The largest chunk sent in one frame; the channel refuses payloads of 16 MiB or more.
    static constexpr int MaxChunkSize = 14 * 1024 * 1024;
    // What one read of an outgoing device takes.
    static constexpr int DeviceBlockSize = 64 * 1024;

    TransferJobPrivate(const QUrl &url, int command, const QByteArray &packedArgs, const QByteArray &staticData);
    TransferJobPrivate(const QUrl &url, int command, const QByteArray &packedArgs, QIODevice *ioDevice);
    ~TransferJobPrivate() override;

    // Builds, queues and sets up a transfer job: the UI delegate, the tracker (unless
    // HideProgressInfo) and privilege execution (unless NoPrivilegeExecution).
    static TransferJob *newJob(const QUrl &url, int command, const QByteArray &packedArgs, const QByteArray &staticData,
                               JobFlags flags);
    static TransferJob *newJob(const QUrl &url, int command, const QByteArray &packedArgs, QIODevice *ioDevice,
                               JobFlags flags);
    // The common set-up of a job built from one of the constructors above.
    static void setUpJob(TransferJob *job, JobFlags flags);

    static TransferJobPrivate *get(TransferJob *job) { return job->d_func(); }

    void start(Worker *worker) override;
    bool isTransferJob() const override { return true; }

    // The worker asks for data and an outgoing device is set, or the device has data.
    virtual void readFromDevice();
    // The asynchronous device finished its read channel: the rest goes out, then the end.
    void onDeviceClosed();

    // Holds the worker's reading paused until resumeInternally(), whatever the user does.
    void suspendInternally();
    void resumeInternally();

    // The worker offered to resume at `offset`, or (at 0) confirmed that it starts where it was
    // asked to. An offer above 0 holds the worker until it is answered: unless the owner
    // answers it (m_ownerAnswersResume), the job does at once, resuming only a put that was
    // made with Resume, whose application learns the offset from canResume() first.
    void onCanResume(filesize_t offset);
    bool isPutWithResume() const;

    // Whether a redirection waits to be followed.
    bool hasPendingRedirection() const { return !m_redirectionUrl.isEmpty() && m_redirectionUrl.isValid(); }

    bool m_internalSuspended = false;
    // The file copy job answers this put's resume offers itself, after asking the user.
    bool m_ownerAnswersResume = false;
    QByteArray m_staticData;
    QUrl m_redirectionUrl;
    QList<QUrl> m_redirectionList;
    QString m_mimetype;
    bool m_mimetypeEmitted = false;
    bool m_closedBeforeStart = false;
    QPointer<QIODevice> m_outgoingDataSource;
    QMetaObject::Connection m_readChannelFinishedConnection;

    Q_DECLARE_PUBLIC(TransferJob)

private:
    void sendChunk(const QByteArray &chunk);
    // Ends the upload with ERR_CANNOT_READ: the worker is killed, never sent the end of the
    // data, so it commits nothing.
    void failUpload(const QString &text);
    void onDeviceReadyRead();
    void onDeviceReadChannelFinished();
    void onDeviceDestroyed();
    void serveBacklog();

    // Built with an outgoing device (which may be gone by now).
    bool m_fromDevice = false;
    // The device has given its last byte, so losing it now loses nothing.
    bool m_deviceAtEnd = false;
    // The device's read channel finished (sequential devices).
    bool m_deviceChannelFinished = false;
    // A data request of the worker waits for the device to have data.
    bool m_waitingForDevice = false;
    // The end chunk goes out on the next request, after the backlog.
    bool m_endPending = false;
    // The end chunk went out: nothing more is sent.
    bool m_uploadEnded = false;
};
} // namespace Tovo
