#pragma once
// Starts an application on a list of URLs and finishes once its processes have started.
//
// The application is a service (an application's desktop entry), one of its actions, or, when
// the job has none, the one the user picks through the Tovo::OpenWithHandlerInterface among the
// children of the job's UI delegate. A desktop file that is not trusted is put to the user
// through the Tovo::UntrustedProgramHandlerInterface there, and made executable once allowed.
// An application that takes one file at a time gets one process per URL.
//
// Errors: 100 with a text for every refusal and for a process that could not be prepared or
// started (processes that had started go on; their pids stay in pids()), 1 when the user
// declined or cancelled.
#include "mjob.h"
#include "mservice.h"
#include "tovogui_export.h"
#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QUrl>

#include <memory>

class MDesktopFileAction;
class MServiceAction;

namespace Tovo {
class ApplicationLauncherJobPrivate;

class TOVOGUI_EXPORT ApplicationLauncherJob : public MJob
{
    Q_OBJECT
public:
    explicit ApplicationLauncherJob(const MService::Ptr &service, QObject *parent = nullptr);
    // The action's command, run as its application (on a private copy of the service).
    explicit ApplicationLauncherJob(const MServiceAction &serviceAction, QObject *parent = nullptr);
    explicit ApplicationLauncherJob(const MDesktopFileAction &desktopFileAction, QObject *parent = nullptr);
    // No application yet: the user is asked for one.
    explicit ApplicationLauncherJob(QObject *parent = nullptr);
    ~ApplicationLauncherJob() override;

    enum RunFlag {
        // The URLs are temporary files, deleted once the application has ended.
        DeleteTemporaryFiles = 0x1,
    };
    Q_DECLARE_FLAGS(RunFlags, RunFlag)

    // To be called before start().
    void setUrls(const QList<QUrl> &urls);
    void setRunFlags(RunFlags runFlags);
    void setSuggestedFileName(const QString &suggestedFileName);
    void setStartupId(const QByteArray &startupId);

    void start() override;

    // Blocks until the processes have started (30 s at most each) or, while the job still waits
    // for the user, until the job ends. false when the job failed.
    bool waitForStarted();

    // The first process to report its start; 0 before any has.
    qint64 pid() const;
    // Every started process, in the order they reported their start.
    QList<qint64> pids() const;

private:
    friend class ApplicationLauncherJobPrivate;
    std::unique_ptr<ApplicationLauncherJobPrivate> const d;
};

} // namespace Tovo

Q_DECLARE_OPERATORS_FOR_FLAGS(Tovo::ApplicationLauncherJob::RunFlags)
