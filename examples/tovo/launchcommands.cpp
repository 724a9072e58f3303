// tovo launch APP [URL...] and tovo argv APP [URL...]: starting an application on URLs, and the
// argument list it would get. APP is a storage id ("org.example.Viewer.desktop"), a desktop name
// ("org.example.Viewer") or a desktop file.
#include "command.h"

#include "applicationlauncherjob.h"
#include "desktopexecparser.h"
#include "mservice.h"

#include <QEventLoop>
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

// The application and URLs of the command line; false (with the message printed) when the
// application names nothing.
bool parse(const QStringList &arguments, MService::Ptr *service, QList<QUrl> *urls)
{
    *service = applicationFor(arguments.constFirst());
    if (!*service) {
        err() << "tovo: no application " << escaped(arguments.constFirst()) << '\n';
        return false;
    }
    for (const QString &argument : arguments.mid(1)) {
        *urls << urlFromArgument(argument);
    }
    return true;
}

// Starts the application and prints the pid of each process started, one a line.
int launch(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return usage();
    }
    MService::Ptr service;
    QList<QUrl> urls;
    if (!parse(arguments, &service, &urls)) {
        return finish(UsageExitCode);
    }
    auto *job = new Tovo::ApplicationLauncherJob(service);
    job->setUrls(urls);
    QEventLoop loop;
    int exitCode = 0;
    bool done = false; // a refusal comes inside start()
    QObject::connect(job, &MJob::result, &loop, [&](MJob *) {
        done = true;
        if (job->error()) {
            err() << "tovo: " << escaped(job->errorString()) << '\n';
            exitCode = job->error();
        } else {
            for (const qint64 pid : job->pids()) {
                out() << pid << '\n';
            }
        }
        loop.quit();
    });
    job->start();
    if (!done) {
        loop.exec();
    }
    return finish(exitCode);
}

// Prints the program and its arguments as the application would get them, one a line; starts
// nothing.
int argv(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return usage();
    }
    MService::Ptr service;
    QList<QUrl> urls;
    if (!parse(arguments, &service, &urls)) {
        return finish(UsageExitCode);
    }
    const Tovo::DesktopExecParser parser(*service, urls);
    const QStringList command = parser.resultingArguments();
    if (command.isEmpty()) {
        err() << "tovo: " << escaped(parser.errorMessage()) << '\n';
        return finish(LaunchErrorExitCode);
    }
    for (const QString &word : command) {
        out() << escaped(word) << '\n';
    }
    return finish(0);
}

} // namespace

TOVO_EXAMPLE_COMMAND("launch", "APP [URL...]", &launch);
TOVO_EXAMPLE_COMMAND("argv", "APP [URL...]", &argv);
