/*
 * Builds one command line for a terminal emulator and lets a child CommandLauncherJob run it.
 * start() calls determineFullCommand(), which leaves its outcome in the private object (the
 * command line and the desktop name) or in the job's error, and start() looks at that error before
 * going on. The child job's error is copied to this job, whose own result follows the child's.
 */
#include "mterminallauncherjob.h"
#include "commandlauncherjob.h"
#include "mconfiggroup.h"
#include "mlocalizedstring.h"
#include "mservice.h"
#include "msharedconfig.h"
#include "mshell.h"

#include <QStandardPaths>

namespace {
// The default terminal, and the storage id of its application entry.
const QString DefaultTerminal = QStringLiteral("termora");
const QString DefaultTerminalStorageId = QStringLiteral("org.mirev.termora.desktop");
const QString FallbackTerminal = QStringLiteral("xterm");
} // namespace

class MTerminalLauncherJobPrivate
{
public:
    QString workingDirectory;
    QString command;
    QString fullCommand;
    QString desktopName;
    QByteArray startupId;
    // Unless the caller sets another, the terminal inherits this process's environment; a
    // default-constructed QProcessEnvironment would stand for an empty one.
    QProcessEnvironment environment{QProcessEnvironment::InheritFromParent};
};

MTerminalLauncherJob::MTerminalLauncherJob(const QString &command, QObject *parent)
    : MJob(parent),
      d(new MTerminalLauncherJobPrivate)
{
    d->command = command;
}

MTerminalLauncherJob::~MTerminalLauncherJob() = default;

void MTerminalLauncherJob::setWorkingDirectory(const QString &workingDirectory)
{
    d->workingDirectory = workingDirectory;
}

void MTerminalLauncherJob::setStartupId(const QByteArray &startupId)
{
    d->startupId = startupId;
}

void MTerminalLauncherJob::setProcessEnvironment(const QProcessEnvironment &environment)
{
    d->environment = environment;
}

void MTerminalLauncherJob::start()
{
    determineFullCommand(true);
    if (error()) {
        // Queued, so that a caller who connects to the result after start() returns still receives
        // it.
        QMetaObject::invokeMethod(this, &MTerminalLauncherJob::emitResult, Qt::QueuedConnection);
        return;
    }
    auto *job = new Tovo::CommandLauncherJob(d->fullCommand, this);
    job->setDesktopName(d->desktopName);
    job->setWorkingDirectory(d->workingDirectory);
    job->setStartupId(d->startupId);
    job->setProcessEnvironment(d->environment);
    // Runs on success and failure alike, since this job must finish in both cases; the error has
    // to be copied before emitResult() reports it.
    connect(job, &MJob::result, this, [this, job] {
        if (job->error()) {
            setError(job->error());
            setErrorText(job->errorText());
        }
        emitResult();
    });
    job->start();
}

void MTerminalLauncherJob::determineFullCommand(bool fallBack)
{
    const MConfigGroup general(MSharedConfig::openConfig(), QStringLiteral("General"));
    const QString terminalApp = general.readEntry(QStringLiteral("TerminalApplication"), QString());
    const QString terminalService = general.readEntry(QStringLiteral("TerminalService"), QString());

    MService::Ptr service;
    // TerminalApplication is read only when TerminalService is empty. A TerminalService that names
    // no known entry leaves service null and moves on to the default terminal.
    if (!terminalService.isEmpty()) {
        service = MService::serviceByStorageId(terminalService);
    } else if (!terminalApp.isEmpty()) {
        // Wrapping the configured command line in a service lets the code below treat it like an
        // installed application.
        service =
            MService::Ptr(new MService(QStringLiteral("terminal"), terminalApp, QStringLiteral("utilities-terminal")));
    }
    if (!service && fallBack) {
        service = MService::serviceByStorageId(DefaultTerminalStorageId);
    }

    QString exec;
    if (service) {
        // Set only when a service was found; a terminal taken from PATH runs without a desktop
        // name.
        d->desktopName = service->desktopEntryName();
        exec = service->exec();
    } else if (!QStandardPaths::findExecutable(DefaultTerminal).isEmpty()) {
        exec = DefaultTerminal;
    } else if (!QStandardPaths::findExecutable(FallbackTerminal).isEmpty()) {
        exec = FallbackTerminal;
    } else {
        setError(UserDefinedError);
        setErrorText(i18n("No terminal emulator found"));
        return;
    }

    // These comparisons take the whole command line, so the option is added only to a bare "xterm"
    // or "termora", not to one configured with arguments of its own. It must precede -e, because
    // xterm takes everything after -e as the command: "top" gives "xterm -hold -e top".
    if (!d->command.isEmpty()) {
        // Keep the window open once the command has ended.
        if (exec == FallbackTerminal) {
            exec += QLatin1String(" -hold");
        } else if (exec == DefaultTerminal) {
            exec += QLatin1String(" --noclose");
        }
    }
    // A prefix test, because " --noclose" may already have been added and the service's Exec line
    // may carry arguments. Quoting keeps a directory with spaces in one word.
    if (exec.startsWith(DefaultTerminal) && !d->workingDirectory.isEmpty()) {
        exec += QLatin1String(" --workdir ") + MShell::quoteArg(d->workingDirectory);
    }
    if (!d->command.isEmpty()) {
        // Appended unquoted, so that "ls -l" stays a program and its argument rather than one
        // word.
        exec += QLatin1String(" -e ") + d->command;
    }
    d->fullCommand = exec;
}

QString MTerminalLauncherJob::fullCommand() const
{
    return d->fullCommand;
}
