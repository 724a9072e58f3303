#pragma once
// Starts one child process for a launcher job and reports its pid (processStarted) or a failure
// (error), then deletes itself: once the child has ended, or right after reporting a failure.
// Nobody owns a runner; a launcher keeps a QPointer to it.
//
// The factories never report through their return: what goes wrong while the runner is prepared
// or started arrives through error() on a later turn of the event loop, so the caller always has
// the runner, and has connected to it, first.
//
// The child gets /dev/null as its standard input and this process's standard output and error,
// and none of this process's other descriptors: the library holds no pipe to it, so a chatty
// child neither blocks nor costs memory here, and it outlives this process.
//
// Runners live in the thread that made them and need its event loop.
#include "applicationlauncherjob.h"
#include "mprocess.h"
#include "mservice.h"
#include "tovogui_export.h"
#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include <memory>

class TOVOGUI_TESTS_EXPORT MProcessRunner : public QObject
{
    Q_OBJECT
public:
    // Only forking exists; the other modes are named for callers that ask for them.
    enum LaunchMode { Forking, SystemdAsScope, SystemdAsService };
    Q_ENUM(LaunchMode)

    // The service's Exec line expanded with the URLs. Never null.
    static MProcessRunner *fromApplication(const MService::Ptr &service, const QString &serviceEntryPath,
                                           const QList<QUrl> &urls, Tovo::ApplicationLauncherJob::RunFlags flags = {},
                                           const QString &suggestedFileName = QString(),
                                           const QByteArray &asn = QByteArray());
    // A command line run by /bin/sh. Never null.
    static MProcessRunner *fromCommand(const QString &cmd, const QString &desktopName, const QString &execName,
                                       const QByteArray &asn, const QString &workingDirectory,
                                       const QProcessEnvironment &environment);
    // A program with arguments, no shell. Null when the program is not found.
    static MProcessRunner *fromExecutable(const QString &executable, const QStringList &args,
                                          const QString &desktopName, const QByteArray &asn,
                                          const QString &workingDirectory, const QProcessEnvironment &environment);

    ~MProcessRunner() override;

    // Blocks until the child has started or failed; true when it started.
    virtual bool waitForStarted(int timeout = 30000) = 0;

    // The desktop name of what runs, else its executable.
    QString name() const;
    // The application the service stands for ("X-Mirev-AliasFor"), else name().
    QString resolveServiceAlias() const;
    // Every byte of the UTF-8 text but ASCII letters, digits, '.', '_' and ':' as "\xNN".
    static QString escapeUnitName(const QString &input);
    // Runners alive in the process.
    static int instanceCount();
    // Startup notification does not exist here.
    void terminateStartupNotification();

Q_SIGNALS:
    void error(const QString &errorString);
    void processStarted(qint64 pid);

protected:
    MProcessRunner();
    virtual void startProcess() = 0;
    // Records the child's pid and reports it, once.
    void setPid(qint64 pid);
    // Reports the failure on the next turn of the event loop, then deletes the runner.
    void emitDelayedError(const QString &errorMsg);

    const std::unique_ptr<MProcess> m_process;
    QString m_executable; // the program word of the command
    QString m_desktopName;
    QString m_desktopFilePath;
    QString m_description;
    QString m_cmd; // the shell command of fromCommand
    qint64 m_pid = 0;
    MService::Ptr m_service;
    QString m_serviceEntryPath;

private:
    void initFromDesktopName(const QString &desktopName, const QString &execName, const QByteArray &asn,
                             const QString &workingDirectory, const QProcessEnvironment &environment);
    void init(const MService::Ptr &service, const QString &serviceEntryPath, const QString &userVisibleName,
              const QByteArray &asn);
};
