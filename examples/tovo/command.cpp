#include "command.h"

#include "errorcodes.h"
#include "job.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace Example {

namespace {
QList<Command> &registry()
{
    static QList<Command> commands;
    return commands;
}
} // namespace

CommandRegistration::CommandRegistration(const Command &command)
{
    QList<Command> &all = registry();
    const auto at = std::lower_bound(all.begin(), all.end(), command,
                                     [](const Command &a, const Command &b) { return qstrcmp(a.name, b.name) < 0; });
    all.insert(at, command);
}

const QList<Command> &commands()
{
    return registry();
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

QUrl urlFromArgument(const QString &argument)
{
    return QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile);
}

int usage()
{
    err() << "usage:" << Qt::endl;
    for (const Command &command : commands()) {
        err() << "  tovo " << command.name << ' ' << command.usage << Qt::endl;
    }
    err() << "A URL may be a local path." << Qt::endl;
    return UsageExitCode;
}

int runJob(Tovo::Job *job, void (*report)(Tovo::Job *job))
{
    int exitCode = 0;
    QObject::connect(job, &MJob::result, QCoreApplication::instance(), [report, &exitCode](MJob *finished) {
        auto *tovoJob = static_cast<Tovo::Job *>(finished);
        if (tovoJob->error()) {
            err() << "tovo: " << Tovo::buildErrorString(tovoJob->error(), tovoJob->errorText()) << Qt::endl;
            // Error codes fit an exit status; anything else still says "failed".
            exitCode = tovoJob->error() > 0 && tovoJob->error() < 256 ? tovoJob->error() : 1;
        } else if (report) {
            report(tovoJob);
        }
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return exitCode;
}

} // namespace Example
