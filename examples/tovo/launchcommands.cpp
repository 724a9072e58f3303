// tovo launch APP [URL...] and tovo argv APP [URL...]: starting an application on URLs, and the
// argument list it would get. APP is a storage id ("org.example.Viewer.desktop"), a desktop name
// ("org.example.Viewer") or a desktop file.
#include "command.h"

#include "applicationlauncherjob.h"
#include "desktopexecparser.h"
#include "mservice.h"

#include <QFileInfo>

using namespace Example;

namespace {

// The exit status of a launch the library refused (its error code 100 and up).
constexpr int LaunchErrorExitCode = 100;

MService::Ptr applicationFor(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || QFileInfo(name).isFile()) {
        MService::Ptr service(new MService(QFileInfo(name).absoluteFilePath()));
        return service->isValid() ? service : MService::Ptr();
    }
    if (MService::Ptr service = MService::serviceByStorageId(name)) {
        return service;
    }
    return MService::serviceByDesktopName(name);
}

// Runs the command on the application and the URLs of the command line; the usage or a message
// when the application names nothing.
int onApplication(const QStringList &arguments, int (*command)(const MService::Ptr &, const QList<QUrl> &))
{
    if (arguments.isEmpty()) {
        return usage();
    }
    const MService::Ptr service = applicationFor(arguments.constFirst());
    if (!service) {
        err() << "tovo: no application " << escaped(arguments.constFirst()) << '\n';
        return finish(UsageExitCode);
    }
    QList<QUrl> urls;
    for (const QString &argument : arguments.mid(1)) {
        urls << urlFromArgument(argument);
    }
    return finish(command(service, urls));
}

// Starts the application and prints the pid of each process started, one a line.
int launch(const MService::Ptr &service, const QList<QUrl> &urls)
{
    auto *job = new Tovo::ApplicationLauncherJob(service);
    job->setUrls(urls);
    return startJob(job, [job](MJob *) {
        for (const qint64 pid : job->pids()) {
            out() << pid << '\n';
        }
    });
}

// Prints the program and its arguments as the application would get them, one a line; starts
// nothing.
int argv(const MService::Ptr &service, const QList<QUrl> &urls)
{
    const Tovo::DesktopExecParser parser(*service, urls);
    const QStringList command = parser.resultingArguments();
    if (command.isEmpty()) {
        err() << "tovo: " << escaped(parser.errorMessage()) << '\n';
        return LaunchErrorExitCode;
    }
    for (const QString &word : command) {
        out() << escaped(word) << '\n';
    }
    return 0;
}

int launchCommand(const QStringList &arguments)
{
    return onApplication(arguments, &launch);
}

int argvCommand(const QStringList &arguments)
{
    return onApplication(arguments, &argv);
}

} // namespace

TOVO_EXAMPLE_COMMAND("launch", "APP [URL...]", &launchCommand);
TOVO_EXAMPLE_COMMAND("argv", "APP [URL...]", &argvCommand);
