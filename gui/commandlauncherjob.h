#pragma once
// Runs a shell command line, or a program with its arguments (no shell), and finishes once the
// process has started; the process goes on after the job.
//
// Errors: 100 with a text for an empty command, a program that cannot be found and a process that
// could not be started.
#include "mjob.h"
#include "tovogui_export.h"
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace Tovo {
class CommandLauncherJobPrivate;

class TOVOGUI_EXPORT CommandLauncherJob : public MJob
{
    Q_OBJECT
public:
    // A command line, run by /bin/sh.
    explicit CommandLauncherJob(const QString &command, QObject *parent = nullptr);
    // A program, found on PATH unless absolute, with its arguments; no shell.
    CommandLauncherJob(const QString &executable, const QStringList &args, QObject *parent = nullptr);
    ~CommandLauncherJob() override;

    void setCommand(const QString &command);
    // The command line; for a program with arguments, both quoted for the shell.
    QString command() const;
    // For a command line: the program it runs, shown while launching.
    void setExecutable(const QString &executable);
    // The desktop name of the application the command stands for.
    void setDesktopName(const QString &desktopName);
    void setStartupId(const QByteArray &startupId);
    void setWorkingDirectory(const QString &workingDirectory);
    QString workingDirectory() const;
    // By default the environment of this process.
    void setProcessEnvironment(const QProcessEnvironment &environment);

    void start() override;

    // Blocks until the process has started (30 s at most); false when there is no process to
    // wait for or it did not start.
    bool waitForStarted();
    // 0 until the process has started.
    qint64 pid() const;

private:
    friend class CommandLauncherJobPrivate;
    std::unique_ptr<CommandLauncherJobPrivate> const d;
};

} // namespace Tovo
