#pragma once
// Opens the user's terminal emulator, optionally running a command in it, and finishes once the
// terminal has started.
//
// The terminal is group "General" of the application's configuration: "TerminalService" (a
// storage id), else "TerminalApplication" (a command line), else the default terminal's
// application entry, else termora or xterm found on PATH.
//
// Errors: 100 "No terminal emulator found"; otherwise those of Tovo::CommandLauncherJob.
#include "mjob.h"
#include "tovogui_export.h"
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class MTerminalLauncherJobPrivate;

class TOVOGUI_EXPORT MTerminalLauncherJob : public MJob
{
    Q_OBJECT
public:
    // An empty command opens the terminal alone.
    explicit MTerminalLauncherJob(const QString &command, QObject *parent = nullptr);
    ~MTerminalLauncherJob() override;

    void setWorkingDirectory(const QString &workingDirectory);
    void setStartupId(const QByteArray &startupId);
    void setProcessEnvironment(const QProcessEnvironment &environment);

    void start() override;

    // Builds the command line that start() runs; without a configured terminal, fallBack takes
    // the default terminal's application entry. Sets error 100 when no terminal is found.
    void determineFullCommand(bool fallBack = true);
    QString fullCommand() const;

private:
    friend class MTerminalLauncherJobPrivate;
    std::unique_ptr<MTerminalLauncherJobPrivate> const d;
};
