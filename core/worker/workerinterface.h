#pragma once
// The application end of a worker: turns the worker's messages into signals.
#include "metadata.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include "udsentry.h"
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QHostInfo;

namespace Tovo {
class WorkerInterfacePrivate;

// Decodes the frames a worker sends into signals and answers the worker's questions.
// Tovo::Worker adds the identity and life cycle of the worker; jobs connect to these signals.
class TOVOCORE_TESTS_EXPORT WorkerInterface : public QObject
{
    Q_OBJECT
public:
    ~WorkerInterface() override;

    // Reads one received frame and dispatches it; false when no frame is queued (after a
    // disconnect) or the frame is unknown or does not decode.
    virtual bool dispatch();

    // The resume offset of the current transfer.
    void setOffset(Tovo::filesize_t offset);
    Tovo::filesize_t offset() const;

    // Answers a worker that offered to resume (MSG_RESUME_OFFSET): CMD_RESUME_ANSWER or CMD_NONE.
    virtual void sendResumeAnswer(bool resume);
    // Answers the worker's message box and SSL question; resumes a suspended connection first.
    void sendMessageBoxAnswer(int result);
    void sendSslErrorAnswer(int result);

Q_SIGNALS:
    void data(const QByteArray &data);
    void dataReq();
    void error(int errorCode, const QString &errorText);
    void connected();
    void finished();
    void workerStatus(qint64 pid, const QByteArray &protocol, const QString &host, bool connected);
    void listEntries(const Tovo::UDSEntryList &entries);
    void statEntry(const Tovo::UDSEntry &entry);
    void canResume(Tovo::filesize_t offset);
    void open();
    void written(Tovo::filesize_t bytes);
    void close();
    void privilegeOperationRequested();
    void metaData(const Tovo::MetaData &metaData);
    void totalSize(Tovo::filesize_t size);
    void processedSize(Tovo::filesize_t size);
    void redirection(const QUrl &url);
    void position(Tovo::filesize_t pos);
    void truncated(Tovo::filesize_t length);
    void speed(unsigned long bytesPerSecond);
    void mimeType(const QString &type);
    void warning(const QString &text);
    void infoMessage(const QString &text);

protected Q_SLOTS:
    void calcSpeed();
    // Called by the host lookup with the result of a MSG_HOST_LOOKUP request.
    void slotHostInfo(const QHostInfo &info);

protected:
    WorkerInterface(WorkerInterfacePrivate &dd, QObject *parent);

    virtual bool dispatch(int cmd, const QByteArray &data);

    // Turns a worker's MSG_MESSAGE_BOX into a request to the user-notification handler.
    void messageBox(int type, const QString &text, const QString &title, const QString &primaryActionText,
                    const QString &secondaryActionText, const QString &dontAskAgainName);

    const std::unique_ptr<WorkerInterfacePrivate> d_ptr;

private:
    Q_DECLARE_PRIVATE(WorkerInterface)
    Q_DISABLE_COPY(WorkerInterface)
};
} // namespace Tovo
