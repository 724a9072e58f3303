#pragma once
// Transfers that keep the whole body in memory, and the creation functions of uploads and HTTP
// requests: put, stored get and put, HTTP post and HTTP delete.
#include "tovocore_export.h"
#include "transferjob.h"
#include <QByteArray>
#include <QUrl>

class QIODevice;

namespace Tovo {
class StoredTransferJobPrivate;

// A download collects everything it receives in data(); an upload hands data() to the worker in
// pieces of 64 KiB and releases it after the last one.
class TOVOCORE_EXPORT StoredTransferJob : public TransferJob
{
    Q_OBJECT
public:
    ~StoredTransferJob() override;

    // The body to upload; also sets the total size.
    void setData(const QByteArray &arr);
    QByteArray data() const;

protected:
    explicit StoredTransferJob(StoredTransferJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(StoredTransferJob)
    friend class StoredTransferJobPrivate;
};

// Uploads what the application gives through dataReq(). permissions -1 leaves them to the worker;
// Overwrite replaces an existing file, Resume appends to a partial one.
TOVOCORE_EXPORT TransferJob *put(const QUrl &url, int permissions, JobFlags flags = DefaultFlags);

TOVOCORE_EXPORT StoredTransferJob *storedGet(const QUrl &url, LoadType reload = NoReload,
                                             JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT StoredTransferJob *storedPut(const QByteArray &arr, const QUrl &url, int permissions,
                                             JobFlags flags = DefaultFlags);
// Uploads from the device, which the caller owns. A device that fails or is deleted before its
// end fails the job with ERR_CANNOT_READ and nothing is committed.
TOVOCORE_EXPORT StoredTransferJob *storedPut(QIODevice *input, const QUrl &url, int permissions,
                                             JobFlags flags = DefaultFlags);

// HTTP posts. A URL with an empty path is sent with "/"; posts to ports of other services
// (unless "OverriddenPorts" of "tovo_httprc" lists them) and to schemes other than "http" and
// "https" fail with ERR_POST_DENIED without reaching a worker. A redirected post becomes a get.
TOVOCORE_EXPORT TransferJob *http_post(const QUrl &url, const QByteArray &postData, JobFlags flags = DefaultFlags);
// size -1: unknown, or the device's size when it is not sequential.
TOVOCORE_EXPORT TransferJob *http_post(const QUrl &url, QIODevice *ioDevice, qint64 size = -1,
                                       JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT StoredTransferJob *storedHttpPost(const QByteArray &arr, const QUrl &url,
                                                  JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT StoredTransferJob *storedHttpPost(QIODevice *ioDevice, const QUrl &url, qint64 size = -1,
                                                  JobFlags flags = DefaultFlags);

TOVOCORE_EXPORT TransferJob *http_delete(const QUrl &url, JobFlags flags = DefaultFlags);
} // namespace Tovo
