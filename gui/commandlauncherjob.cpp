/*
 * Starts one program through a process runner, either from a command line or from an executable
 * with its arguments, and ends the job at the runner's first start or error report. A non-empty
 * command decides for the command line; otherwise the executable and arguments are used. The
 * setters only store values that start() hands to the runner, so later changes do not reach it.
 * The done flag, set as the job finishes, keeps further reports from ending it again.
 */
#include "commandlauncherjob.h"
#include "mlocalizedstring.h"
#include "mprocessrunner_p.h"
#include "mservice.h"
#include "mshell.h"

#include <QCoreApplication>
#include <QPointer>

namespace Tovo {

namespace {
constexpr int StartTimeoutMs = 30000;
} // namespace

class CommandLauncherJobPrivate
{
public:
    explicit CommandLauncherJobPrivate(CommandLauncherJob *q)
        : q(q)
    { }

    // Every failure of this job has the same code and differs only in its text, which has to be
    // set before the result goes out.
    void fail(const QString &text)
    {
        q->setError(MJob::UserDefinedError);
        q->setErrorText(text);
        q->emitResult();
    }

    CommandLauncherJob *const q;
    QString command;
    QString desktopName;
    QString executable;
    QString workingDirectory;
    QStringList arguments;
    QByteArray startupId;
    // Null before start() and again once the runner has been deleted, so it is tested before each
    // use outside start().
    QPointer<MProcessRunner> processRunner;
    // By default the program inherits the environment of this process; setProcessEnvironment()
    // replaces that as a whole.
    QProcessEnvironment environment{QProcessEnvironment::InheritFromParent};
    qint64 pid = 0;
    // Set once the job has ended: a runner's later reports are not for it.
    bool done = false;
};

CommandLauncherJob::CommandLauncherJob(const QString &command, QObject *parent)
    : MJob(parent),
      d(new CommandLauncherJobPrivate(this))
{
    d->command = command;
    connect(this, &MJob::finished, this, [this] { d->done = true; });
}

// The empty command passed on is what makes start() take the branch for an executable.
CommandLauncherJob::CommandLauncherJob(const QString &executable, const QStringList &args, QObject *parent)
    : CommandLauncherJob(QString(), parent)
{
    d->executable = executable;
    d->arguments = args;
}

CommandLauncherJob::~CommandLauncherJob() = default;

void CommandLauncherJob::setCommand(const QString &command)
{
    d->command = command;
}

// A command that was set is returned unchanged. Otherwise a line is put together from the
// executable and the arguments, with quoting so that a path containing a space stays one word.
QString CommandLauncherJob::command() const
{
    if (!d->command.isEmpty()) {
        return d->command;
    }
    return MShell::quoteArg(d->executable) + QLatin1Char(' ') + MShell::joinArgs(d->arguments);
}

void CommandLauncherJob::setExecutable(const QString &executable)
{
    d->executable = executable;
}

void CommandLauncherJob::setDesktopName(const QString &desktopName)
{
    d->desktopName = desktopName;
}

void CommandLauncherJob::setStartupId(const QByteArray &startupId)
{
    d->startupId = startupId;
}

void CommandLauncherJob::setWorkingDirectory(const QString &workingDirectory)
{
    d->workingDirectory = workingDirectory;
}

QString CommandLauncherJob::workingDirectory() const
{
    return d->workingDirectory;
}

void CommandLauncherJob::setProcessEnvironment(const QProcessEnvironment &environment)
{
    d->environment = environment;
}

void CommandLauncherJob::start()
{
    if (d->executable.isEmpty()) {
        // "ls -l /tmp" yields "ls". value(0) gives an empty string for an empty list, so a blank
        // command ends in the error below instead of an access out of range. An executable that
        // was set beforehand is kept, even beside a command.
        d->executable = MShell::splitArgs(d->command).value(0);
        if (d->executable.isEmpty()) {
            d->fail(i18nc("An error message", "Empty command provided"));
            return;
        }
    }
    QString displayName = d->executable;
    // The desktop name changes only the text shown here: when no service is found for it, the
    // executable's name stays.
    if (!d->desktopName.isEmpty()) {
        if (const MService::Ptr service = MService::serviceByDesktopName(d->desktopName)) {
            displayName = service->name();
        }
    }
    Q_EMIT description(this, i18nc("Launching application", "Launching %1", displayName), {}, {});

    if (d->command.isEmpty()) {
        d->processRunner = MProcessRunner::fromExecutable(d->executable, d->arguments, d->desktopName, d->startupId,
                                                          d->workingDirectory, d->environment);
        // Nothing would ever report on a program that is not there.
        if (!d->processRunner) {
            d->fail(i18n("Could not find the program '%1'", d->executable));
            return;
        }
    } else {
        d->processRunner = MProcessRunner::fromCommand(d->command, d->desktopName, d->executable, d->startupId,
                                                       d->workingDirectory, d->environment);
    }
    // Connecting after the runner was created loses nothing, since its reports are queued and
    // arrive once control is back in the event loop.
    connect(d->processRunner, &MProcessRunner::error, this, [this](const QString &errorText) {
        if (!d->done) {
            d->fail(errorText);
        }
    });
    connect(d->processRunner, &MProcessRunner::processStarted, this, [this](qint64 pid) {
        if (!d->done) {
            // Stored before the result is emitted, so receivers can already read pid().
            d->pid = pid;
            emitResult();
        }
    });
}

bool CommandLauncherJob::waitForStarted()
{
    // Without a runner there is nothing to wait for: start() has not been called, or it failed
    // before creating one.
    if (!d->processRunner) {
        return false;
    }
    // Kept in a local, because delivering the reports can end the job. The pointer is tested again
    // below since the runner may be gone after the wait.
    const bool started = d->processRunner->waitForStarted(StartTimeoutMs);
    // Its started and error reports are queued: let them reach the job now.
    if (d->processRunner) {
        QCoreApplication::sendPostedEvents(d->processRunner);
    }
    return started;
}

// Stays 0 until the start report has been delivered, which waitForStarted() brings about without a
// return to the event loop.
qint64 CommandLauncherJob::pid() const
{
    return d->pid;
}

} // namespace Tovo
