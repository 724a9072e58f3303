#pragma once
// The worker-side engine: the dispatch loop behind every WorkerBase. Internal to TovoCore; the
// worker thread and the tests reach it, worker plug-ins never do.
//
// Its code is split by concern: the loop, metadata and completion rules (slavebase.cpp), command
// dispatch and decoding (slavebasedispatch.cpp), the messages it sends (slavebasemessages.cpp),
// the questions that block until the application answers (slavebasequestions.cpp) and the
// process signal handlers (slavebasesignals.cpp).
#include "connection.h"
#include "metadata.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include "udsentry.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <memory>
#include <vector>

class MConfig;
class QDataStream;
class MConfigGroup;
class MRemoteEncoding;
class QHostInfo;

namespace Tovo {
class AuthInfo;
class SlaveBasePrivate;

// Reads one command at a time from the application, decodes it and calls the matching
// operation, keeps the command's metadata and the configuration, and makes sure every job
// command ends with exactly one finished or error message.
//
// It runs on one thread: a worker process's main thread, or a worker thread of the application.
// An engine made on any other thread than the application's main thread counts as running in a
// thread from its construction on: it never ends the process, installs no signal handlers and
// leaves the process-wide test mode alone.
class TOVOCORE_TESTS_EXPORT SlaveBase
{
public:
    SlaveBase(const QByteArray &protocol, const QByteArray &poolSocket, const QByteArray &appSocket);
    virtual ~SlaveBase();

    void dispatchLoop();
    void connectWorker(const QString &address);
    void disconnectWorker();
    void setInThread(bool inThread);
    // Leaves the loop; a process ends with status 255. Thread-safe for an engine in a thread.
    void exit();
    bool wasKilled() const;
    QByteArray protocolName() const;

    // Metadata and configuration.
    void setMetaData(const QString &key, const QString &value);
    QString metaData(const QString &key) const;
    bool hasMetaData(const QString &key) const;
    MetaData allMetaData() const;
    void setIncomingMetaData(const MetaData &metaData);
    QMap<QString, QVariant> mapConfig() const;
    bool configValue(const QString &key, bool defaultValue) const;
    int configValue(const QString &key, int defaultValue) const;
    QString configValue(const QString &key, const QString &defaultValue = QString()) const;
    MConfigGroup *config();
    MRemoteEncoding *remoteEncoding();
    int connectTimeout();
    int proxyConnectTimeout();
    int responseTimeout();
    int readTimeout();
    void setTimeoutSpecialCommand(int timeout, const QByteArray &data = QByteArray());

    // Completion.
    void finished();
    void error(int errorCode, const QString &text);

    // Messages to the application.
    void send(int cmd, const QByteArray &payload = QByteArray());
    void connected();
    void opened();
    void data(const QByteArray &data);
    void dataReq();
    void totalSize(Tovo::filesize_t bytes);
    void processedSize(Tovo::filesize_t bytes);
    void written(Tovo::filesize_t bytes);
    void position(Tovo::filesize_t pos);
    void truncated(Tovo::filesize_t length);
    void speed(unsigned long bytesPerSecond);
    void redirection(const QUrl &url);
    void errorPage();
    void mimeType(const QString &type);
    void warning(const QString &message);
    void infoMessage(const QString &message);
    void statEntry(const UDSEntry &entry);
    void listEntry(const UDSEntry &entry);
    void listEntries(const UDSEntryList &entries);
    void canResume();
    bool canResume(Tovo::filesize_t offset);
    void sendMetaData();
    void sendAndKeepMetaData();
    void workerStatus(const QString &host, bool connected);
    void addTemporaryAuthorization(const QString &action);

    // Questions; each blocks until the application answers.
    int messageBox(const QString &text, int type, const QString &title, const QString &primaryActionText,
                   const QString &secondaryActionText, const QString &dontAskAgainName);
    int sslError(const QVariantMap &sslData);
    int waitForAnswer(int expected1, int expected2, QByteArray &data, int *pCmd = nullptr);
    int readData(QByteArray &buffer);
    void lookupHost(const QString &host);
    int waitForHostInfo(QHostInfo &info);
    int requestPrivilegeOperation(const QString &operationDetails);
    int openPasswordDialog(Tovo::AuthInfo &info, const QString &errorMsg);
    bool checkCachedAuthentication(Tovo::AuthInfo &info);
    bool cacheAuthentication(const Tovo::AuthInfo &info);

    // Operations, overridden by the bridge to WorkerBase.
    virtual void setHost(const QString &host, quint16 port, const QString &user, const QString &pass);
    virtual void openConnection();
    virtual void closeConnection();
    virtual void get(const QUrl &url);
    virtual void open(const QUrl &url, QIODevice::OpenMode mode);
    virtual void read(Tovo::filesize_t size);
    virtual void write(const QByteArray &data);
    virtual void seek(Tovo::filesize_t offset);
    virtual void close();
    virtual void put(const QUrl &url, int permissions, JobFlags flags);
    virtual void stat(const QUrl &url);
    virtual void mimetype(const QUrl &url);
    virtual void listDir(const QUrl &url);
    virtual void mkdir(const QUrl &url, int permissions);
    virtual void rename(const QUrl &src, const QUrl &dest, JobFlags flags);
    virtual void symlink(const QString &target, const QUrl &dest, JobFlags flags);
    virtual void chmod(const QUrl &url, int permissions);
    virtual void chown(const QUrl &url, const QString &owner, const QString &group);
    virtual void setModificationTime(const QUrl &url, const QDateTime &mtime);
    virtual void copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags);
    virtual void del(const QUrl &url, bool isFile);
    virtual void special(const QByteArray &data);
    virtual void worker_status();
    virtual void reparseConfiguration();
    virtual void dispatch(int command, const QByteArray &data);
    virtual void dispatchFileCommand(int command, const QByteArray &data);

    // Hook ids understood by the bridge.
    enum VirtualFunctionId {
        AppConnectionMade = 0,
        GetFileSystemFreeSpace = 1, // data: const QUrl *
        Truncate = 2, // data: const Tovo::filesize_t *
    };

protected:
    virtual void virtual_hook(int id, void *data);

    QByteArray mProtocol;
    MetaData mOutgoingMetaData;
    MetaData mIncomingMetaData;

private:
    friend class SlaveBasePrivate;
    Q_DISABLE_COPY(SlaveBase)
    std::unique_ptr<SlaveBasePrivate> d;
};

// The in-memory configuration behind config(); the group refers to the object, so it goes first.
struct ConfigObjects
{
    std::unique_ptr<MConfig> config;
    std::unique_ptr<MConfigGroup> group;
};

// The engine's state. Everything here belongs to the engine's thread, except the three atomic
// flags, which the termination handler and the application thread's abort also write.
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

    // A list batch leaves at its 201st entry at the latest.
    static constexpr int MaxPendingListEntries = 200;
    // Texts longer than this are cut, with an ellipsis, so that every message fits one frame:
    // even a message box with five such texts.
    static constexpr qsizetype MaxTextLength = 1024 * 1024;
    static constexpr int PrivilegeNotAllowed = 3;

    explicit SlaveBasePrivate(SlaveBase *engine);
    ~SlaveBasePrivate();

    bool endsProcess() const { return !runInThread.load(); }

    // Leaves the loop at once; a process ends.
    void stopWorker() { q->exit(); }

    // Loop, configuration and completion (slavebase.cpp).
    void rebuildConfig();
    void dropConfigObjects();
    void dropRemoteEncoding();
    void releaseRetired();
    void verifyCompletion(const char *operation);
    void resetAfterCommand();

    // Dispatch (slavebasedispatch.cpp).
    void failUndecodable(const char *operation);
    void failUnsupported(int command);
    template<typename Operation>
    void runJobCommand(const char *name, Operation operation);
    template<typename Operation>
    void runUnreportedCommand(Operation operation);
    template<typename... Args, typename Operation>
    void runDecodedCommand(QDataStream &stream, const char *name, Operation operation);

    // Sending (slavebasemessages.cpp).
    void sendListEntries(const UDSEntryList &entries);
    // Writes the message now; a write that fails ends the loop (a process ends).
    void write(int cmd, const QByteArray &payload);
    void writeFailed();
    // Sends a stat entry that waits for the message after it; before the engine reads or
    // waits, and after every command.
    void flushHeldMessage();
    static QString boundedText(const QString &text);
    static bool fitsFrame(const QByteArray &payload);

    // Questions (slavebasequestions.cpp).
    void dispatchNested(int command, const QByteArray &payload);
    bool readFrame(int *command, QByteArray &payload);
    // The int32 that answers a question; 0 when the wait failed or the answer does not decode.
    int waitForAnswerCode(int command);

    // Process signal handlers (slavebasesignals.cpp). Only an engine made on the process's main
    // thread installs them; `killed` is the flag the termination handler sets.
    static void installProcessSignalHandlers(std::atomic<bool> *killed);
    static void forgetProcessEngine(std::atomic<bool> *killed);
    static void clearWriteError();
    static void setWriteError();
    static bool hasWriteError();

    SlaveBase *const q;
    UDSEntryList pendingListEntries;
    // A stat entry not yet written: it goes out with the message that follows it.
    QByteArray heldStatEntry;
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
    // A message of the running command did not fit one frame and was dropped.
    bool droppedMessage = false;
    bool confirmationAsked = false;
    QSet<QString> temporaryAuthorizations;
    QString privilegeWarningTitle;
    QString privilegeWarningMessage;
    int privilegeOperationStatus = PrivilegeNotAllowed;
};
} // namespace Tovo
