#pragma once
// A simple job that streams bytes between the application and one worker: get, put, HTTP post,
// HTTP delete and special commands.
//
// Bytes the worker sends leave through data(); bytes the worker asks for come from data given at
// creation, from a QIODevice, or from the application through dataReq(). The job follows
// redirections itself, reports the worker's MIME type through mimeTypeFound() and relays a
// worker's offer to resume through canResume().
#include "simplejob.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace Tovo {
class TransferJobPrivate;

// Whether a download may come from a cache: Reload adds the metadata "cache" = "reload".
enum LoadType {
    Reload = 0,
    NoReload = 1,
};

class TOVOCORE_EXPORT TransferJob : public SimpleJob
{
    Q_OBJECT
public:
    ~TransferJob() override;

    // Sends the metadata "modified" with the time in ISO 8601.
    void setModificationTime(const QDateTime &mtime);

    // Always false: error pages are never delivered as data.
    bool isErrorPage() const;

    // With asynchronous data on, a receiver of dataReq() need not fill the array at once: it
    // answers later through sendAsyncData().
    void setAsyncDataEnabled(bool enabled);
    // Answers the worker's pending data request; an empty array ends the data. Bytes given while
    // no request is pending are dropped. A chunk above 14,680,064 bytes goes out in pieces, one
    // per request of the worker.
    void sendAsyncData(const QByteArray &dataForWorker);

    // The last MIME type the worker reported.
    QString mimetype() const;
    // The pending redirection target; empty once the job has restarted on it.
    QUrl redirectUrl() const;

    void setTotalSize(Tovo::filesize_t bytes);

Q_SIGNALS:
    void data(Tovo::Job *job, const QByteArray &data);
    // Fill data in place; an empty array means the data is complete.
    void dataReq(Tovo::Job *job, QByteArray &data);
    void redirection(Tovo::Job *job, const QUrl &url);
    void permanentRedirection(Tovo::Job *job, const QUrl &fromUrl, const QUrl &toUrl);
    void mimeTypeFound(Tovo::Job *job, const QString &mimeType);
    // The worker offers to continue at offset. A put made with Resume takes the offer, so the
    // data it is given next starts at that byte; any other put starts from the beginning.
    void canResume(Tovo::Job *job, Tovo::filesize_t offset);

protected:
    bool doResume() override;

    explicit TransferJob(TransferJobPrivate &dd);

public Q_SLOTS:
    void slotFinished() override;

protected Q_SLOTS:
    virtual void slotRedirection(const QUrl &url);
    virtual void slotData(const QByteArray &data);
    virtual void slotDataReq();
    virtual void slotMimetype(const QString &mimetype);

private:
    Q_DECLARE_PRIVATE(TransferJob)
    friend class TransferJobPrivate;
};

// Downloads the URL.
TOVOCORE_EXPORT TransferJob *get(const QUrl &url, LoadType reload = NoReload, JobFlags flags = DefaultFlags);
} // namespace Tovo
