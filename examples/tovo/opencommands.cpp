// tovo open URL and tovo terminal [COMMAND...]: opening a URL the way a click on it would (the
// browser, a scheme handler, the application for its type), and the user's terminal, running
// the command when one is given.
#include "command.h"
#include "guiapplication.h"

#include "applicationlauncherjob.h"
#include "commandlauncherjob.h"
#include "mshell.h"
#include "mterminallauncherjob.h"
#include "openurljob.h"

#include <QDir>

using namespace Example;

namespace {

// The open-URL job, printing what it starts: each launcher it adds as a sub-job says what it
// launches ("Launching <name>"), then the pids of the processes once they have started.
class ReportingOpenUrlJob : public Tovo::OpenUrlJob
{
public:
    using Tovo::OpenUrlJob::OpenUrlJob;

protected:
    bool addSubjob(MJob *job) override
    {
        connect(job, &MJob::description, this, [](MJob *, const QString &title) { out() << escaped(title) << '\n'; });
        connect(job, &MJob::result, this, [](MJob *launcher) {
            if (launcher->error()) {
                return;
            }
            if (const auto *application = qobject_cast<Tovo::ApplicationLauncherJob *>(launcher)) {
                for (const qint64 pid : application->pids()) {
                    out() << pid << '\n';
                }
            } else if (const auto *command = qobject_cast<Tovo::CommandLauncherJob *>(launcher)) {
                out() << command->pid() << '\n';
            }
        });
        return Tovo::OpenUrlJob::addSubjob(job);
    }
};

int openCommand(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return usage();
    }
    return startJob(new ReportingOpenUrlJob(urlFromArgument(arguments.constFirst())));
}

// Each word of the command reaches the program as given: they are quoted for the terminal's
// shell. Prints the terminal's command line once it has started.
int terminalCommand(const QStringList &arguments)
{
    auto *job = new MTerminalLauncherJob(MShell::joinArgs(arguments));
    job->setWorkingDirectory(QDir::currentPath());
    return startJob(job, [job](MJob *) { out() << escaped(job->fullCommand()) << '\n'; });
}

} // namespace

// Needs the platform's services, which hand what no application takes to the desktop.
TOVO_EXAMPLE_GUI_COMMAND("open", "URL", &openCommand);
TOVO_EXAMPLE_COMMAND("terminal", "[COMMAND...]", &terminalCommand);
