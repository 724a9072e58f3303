// tovo cp, mv, rm and trash: cp copies one file; mv moves files and folders (one file onto a
// file name, or onto any remote URL, by the file copy job; everything else by the copy job,
// which renames within one file system); rm deletes a file, and with -r files and folders; trash URL... trashes them.
#include "copycommands.h"
#include "command.h"

#include "copyjob.h"
#include "deletejob.h"
#include "filecopyjob.h"
#include "simplejob.h"
#include "statjob.h"

#include <QCoreApplication>
#include <QEventLoop>

using namespace Example;

namespace {

// Takes the options out of the arguments; false when fewer than `minimum` are left.
bool copyArguments(QStringList &arguments, bool allowResume, Tovo::JobFlags &flags, int minimum)
{
    flags = Tovo::HideProgressInfo;
    if (arguments.removeAll(QStringLiteral("-f")) > 0) {
        flags |= Tovo::Overwrite;
    }
    if (allowResume && arguments.removeAll(QStringLiteral("--resume")) > 0) {
        flags |= Tovo::Resume;
    }
    return arguments.size() >= minimum;
}

// What a stat of the URL says: 0 missing (or unreadable), 1 a file, 2 a folder.
int kindOf(const QUrl &url)
{
    Tovo::StatJob *job = Tovo::stat(url, Tovo::StatJob::SourceSide, Tovo::StatBasic, Tovo::HideProgressInfo);
    int kind = 0;
    QEventLoop loop;
    QObject::connect(job, &MJob::result, &loop, [job, &kind, &loop](MJob *) {
        if (!job->error()) {
            kind = job->statResult().isDir() && !job->statResult().isLink() ? 2 : 1;
        }
        loop.quit();
    });
    loop.exec();
    return kind;
}

QList<QUrl> urlsFromArguments(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (const QString &argument : arguments) {
        urls.append(urlFromArgument(argument));
    }
    return urls;
}

int cp(const QStringList &arguments)
{
    QStringList rest = arguments;
    Tovo::JobFlags flags;
    if (!copyArguments(rest, true, flags, 2) || rest.size() != 2) {
        return usage();
    }
    return runJob(Tovo::file_copy(urlFromArgument(rest.at(0)), urlFromArgument(rest.at(1)), -1, flags));
}

int mv(const QStringList &arguments)
{
    QStringList rest = arguments;
    Tovo::JobFlags flags;
    if (!copyArguments(rest, false, flags, 2)) {
        return usage();
    }
    const QUrl dest = urlFromArgument(rest.takeLast());
    const QList<QUrl> sources = urlsFromArguments(rest);
    // One file onto a file name: the file copy job also moves it between workers. A remote
    // destination is taken as the new name, without asking its server.
    if (sources.size() == 1 && kindOf(sources.first()) == 1 && (!dest.isLocalFile() || kindOf(dest) != 2)) {
        return runJob(Tovo::file_move(sources.first(), dest, -1, flags));
    }
    return runJob(Tovo::move(sources, dest, flags));
}

int rm(const QStringList &arguments)
{
    QStringList rest = arguments;
    const bool recursive = rest.removeAll(QStringLiteral("-r")) > 0;
    if (recursive && !rest.isEmpty()) {
        return runJob(Tovo::del(urlsFromArguments(rest), Tovo::HideProgressInfo));
    }
    if (rest.size() != 1) {
        return usage();
    }
    return runJob(Tovo::file_delete(urlFromArgument(rest.at(0)), Tovo::HideProgressInfo));
}

} // namespace

// "/home/me/old.txt -> trash:/0-old.txt"
int Example::trashUrls(const QStringList &arguments)
{
    Tovo::CopyJob *job = Tovo::trash(urlsFromArguments(arguments), Tovo::HideProgressInfo);
    QObject::connect(job, &Tovo::CopyJob::copyingDone, job,
                     [](Tovo::Job *, const QUrl &from, const QUrl &to, const QDateTime &, bool, bool) {
                         out() << escaped(textFromBytes(pathBytes(from))) << " -> " << escaped(to.toString())
                               << Qt::endl;
                     });
    return runJob(job);
}

TOVO_EXAMPLE_COMMAND("cp", "[-f] [--resume] SRC DST  (-f overwrites)", cp);
TOVO_EXAMPLE_COMMAND("mv", "[-f] SRC... DST  (into DST when it is a local folder)", mv);
TOVO_EXAMPLE_COMMAND("rm", "URL  (a file) | -r URL...  (files and folders)", rm);
