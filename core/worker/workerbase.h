#pragma once
// The base class of worker plug-ins.
#include "metadata.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include "udsentry.h"
#include "workerresult.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>

class MConfigGroup;
class MRemoteEncoding;
class QHostInfo;

namespace Tovo {
class AuthInfo;
class SlaveBase;
class WorkerSlaveBaseBridge;

// A worker serves the commands of one protocol. A plug-in overrides the operations it supports;
// each returns a WorkerResult, which the engine turns into the one finished or error message that
// ends the command. The defaults fail with ERR_UNSUPPORTED_ACTION and the text of
// unsupportedActionErrorString(). Everything else (metadata, configuration, progress, data,
// questions to the application) is offered by the non-virtual members, which block where they
// wait for an answer.
class TOVOCORE_EXPORT WorkerBase
{
public:
    // How the application shows a message box. The engine itself only uses
    // WarningContinueCancelDetailed, for its privilege prompt.
    enum MessageBoxType {
        QuestionTwoActions = 1,
        WarningTwoActions = 2,
        WarningContinueCancel = 3,
        WarningTwoActionsCancel = 4,
        Information = 5,
        WarningContinueCancelDetailed = 10,
    };

    // The engine connects to appSocket at once. Signal handlers are installed only when the
    // worker is made on the application's main thread (the worker executable).
    WorkerBase(const QByteArray &protocol, const QByteArray &poolSocket, const QByteArray &appSocket);
    virtual ~WorkerBase();

    virtual void appConnectionMade();
    virtual void setHost(const QString &host, quint16 port, const QString &user, const QString &pass);
    virtual WorkerResult openConnection();
    virtual void closeConnection();
    virtual WorkerResult get(const QUrl &url);
    virtual WorkerResult open(const QUrl &url, QIODevice::OpenMode mode);
    virtual WorkerResult read(Tovo::filesize_t size);
    virtual WorkerResult write(const QByteArray &data);
    virtual WorkerResult seek(Tovo::filesize_t offset);
    virtual WorkerResult truncate(Tovo::filesize_t length);
    virtual WorkerResult close();
    virtual WorkerResult put(const QUrl &url, int permissions, JobFlags flags);
    virtual WorkerResult stat(const QUrl &url);
    // Runs get() unless overridden.
    virtual WorkerResult mimetype(const QUrl &url);
    virtual WorkerResult listDir(const QUrl &url);
    virtual WorkerResult mkdir(const QUrl &url, int permissions);
    virtual WorkerResult rename(const QUrl &src, const QUrl &dest, JobFlags flags);
    virtual WorkerResult symlink(const QString &target, const QUrl &dest, JobFlags flags);
    virtual WorkerResult chmod(const QUrl &url, int permissions);
    virtual WorkerResult chown(const QUrl &url, const QString &owner, const QString &group);
    virtual WorkerResult setModificationTime(const QUrl &url, const QDateTime &mtime);
    virtual WorkerResult copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags);
    virtual WorkerResult del(const QUrl &url, bool isFile);
    virtual WorkerResult special(const QByteArray &data);
    virtual WorkerResult fileSystemFreeSpace(const QUrl &url);
    // Sends workerStatus() with an empty host, not connected, unless overridden.
    virtual void worker_status();
    virtual void reparseConfiguration();

    // Serves commands until the connection is lost, exit() is called or the worker is killed.
    void dispatchLoop();
    void connectWorker(const QString &address);
    void disconnectWorker();
    // Leaves the loop. A worker process ends with status 255; a worker in a thread only stops.
    // Callable from any thread for a worker in a thread.
    void exit();
    bool wasKilled() const;

    // Outgoing metadata, sent before data, MIME type, open and finished.
    void setMetaData(const QString &key, const QString &value);
    // The command's metadata, falling back to the configuration.
    QString metaData(const QString &key) const;
    bool hasMetaData(const QString &key) const;
    // The command's metadata only.
    MetaData allMetaData() const;
    void setIncomingMetaData(const MetaData &metaData);
    QMap<QString, QVariant> mapConfig() const;
    bool configValue(const QString &key, bool defaultValue) const;
    int configValue(const QString &key, int defaultValue) const;
    QString configValue(const QString &key, const QString &defaultValue = QString()) const;
    // The configuration and the command's metadata as an in-memory configuration group. The
    // object stays valid until the operation returns.
    MConfigGroup *config();
    void sendMetaData();
    void sendAndKeepMetaData();
    // For the "Charset" of the configuration; valid until the operation returns.
    MRemoteEncoding *remoteEncoding();

    // Seconds; 20, 10, 600 and 15 unless configured.
    int connectTimeout();
    int proxyConnectTimeout();
    int responseTimeout();
    int readTimeout();

    void data(const QByteArray &data);
    void dataReq();
    void totalSize(Tovo::filesize_t bytes);
    // Throttled to about ten messages a second; the value equal to the total size always goes out.
    void processedSize(Tovo::filesize_t bytes);
    void written(Tovo::filesize_t bytes);
    void position(Tovo::filesize_t pos);
    void truncated(Tovo::filesize_t length);
    void speed(unsigned long bytesPerSecond);
    void redirection(const QUrl &url);
    void errorPage();
    // Blocks until the application acknowledges the type.
    void mimeType(const QString &type);
    void warning(const QString &message);
    void infoMessage(const QString &message);
    void statEntry(const UDSEntry &entry);
    // Batched: a batch leaves at its 201st entry, after 300 ms, or when the command finishes.
    void listEntry(const UDSEntry &entry);
    // Sent at once, outside the batch.
    void listEntries(const UDSEntryList &entries);
    void canResume();
    // Offers to resume at offset; blocks for the answer unless offset is 0.
    bool canResume(Tovo::filesize_t offset);
    void workerStatus(const QString &host, bool connected);

    // Button code of the answer; 0 when the application did not answer.
    int messageBox(MessageBoxType type, const QString &text, const QString &title = QString(),
                   const QString &primaryActionText = QString(), const QString &secondaryActionText = QString());
    int messageBox(const QString &text, MessageBoxType type, const QString &title, const QString &primaryActionText,
                   const QString &secondaryActionText, const QString &dontAskAgainName);
    int sslError(const QVariantMap &sslData);
    // Waits for one of the two command ids; the payload size, or -1 when the connection failed.
    int waitForAnswer(int expected1, int expected2, QByteArray &data, int *pCmd = nullptr);
    // One chunk of put data: its size, 0 at the end of the data, -1 on failure.
    int readData(QByteArray &buffer);
    // Runs special(data) from the loop after the given seconds (0: one second; below 0: never).
    void setTimeoutSpecialCommand(int timeout, const QByteArray &data = QByteArray());

    // There is no password server in this build: the dialog answers ERR_USER_CANCELED, nothing is
    // cached and nothing is found in the cache.
    int openPasswordDialog(Tovo::AuthInfo &info, const QString &errorMsg = QString());
    bool checkCachedAuthentication(Tovo::AuthInfo &info);
    bool cacheAuthentication(const Tovo::AuthInfo &info);

    void lookupHost(const QString &host);
    int waitForHostInfo(QHostInfo &info);
    // 1 allowed, 2 cancelled by the user, 3 not allowed.
    int requestPrivilegeOperation(const QString &operationDetails);
    void addTemporaryAuthorization(const QString &action);

private:
    friend class WorkerSlaveBaseBridge;
    friend class WorkerThread;
    SlaveBase *engine() const;
    WorkerResult unsupported(int command) const;

    Q_DISABLE_COPY(WorkerBase)
    std::unique_ptr<WorkerSlaveBaseBridge> d;
};

// The error text for a command the protocol does not support, such as "Writing to %1 is not
// supported." for CMD_PUT; command ids without a text of their own give a generic one.
TOVOCORE_EXPORT QString unsupportedActionErrorString(const QString &protocol, int command);
} // namespace Tovo
