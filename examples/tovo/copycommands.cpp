// tovo cp, ln, mv, rm and trash: cp copies one file, and with -r files and folders by the copy
// job; ln -s links to each source; mv moves files and folders by the copy job, which renames
// within one file system and copies and deletes across; rm deletes a file, and with -r files
// and folders; trash URL... trashes them.
#include "copycommands.h"
#include "command.h"

#include "copyjob.h"
#include "deletejob.h"
#include "filecopyjob.h"
#include "simplejob.h"

#include <QCoreApplication>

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
    const bool recursive = rest.removeAll(QStringLiteral("-r")) > 0;
    const bool skip = rest.removeAll(QStringLiteral("--skip")) > 0;
    const bool rename = rest.removeAll(QStringLiteral("--rename")) > 0;
    Tovo::JobFlags flags;
    if (!copyArguments(rest, !recursive, flags, 2)) {
        return usage();
    }
    if (!recursive) {
        if (rest.size() != 2 || skip || rename) {
            return usage();
        }
        return runJob(Tovo::file_copy(urlFromArgument(rest.at(0)), urlFromArgument(rest.at(1)), -1, flags));
    }
    const QUrl dest = urlFromArgument(rest.takeLast());
    Tovo::CopyJob *job = Tovo::copy(urlsFromArguments(rest), dest, flags);
    job->setAutoSkip(skip);
    job->setAutoRename(rename);
    return runJob(job);
}

int ln(const QStringList &arguments)
{
    QStringList rest = arguments;
    if (rest.removeAll(QStringLiteral("-s")) == 0 || rest.size() < 2) {
        return usage();
    }
    const QUrl dest = urlFromArgument(rest.takeLast());
    return runJob(Tovo::link(urlsFromArguments(rest), dest, Tovo::HideProgressInfo));
}

int mv(const QStringList &arguments)
{
    QStringList rest = arguments;
    Tovo::JobFlags flags;
    if (!copyArguments(rest, false, flags, 2)) {
        return usage();
    }
    const QUrl dest = urlFromArgument(rest.takeLast());
    // Into DST when it is a folder, else onto that name; renamed where one file system holds
    // both, copied and deleted where not.
    return runJob(Tovo::move(urlsFromArguments(rest), dest, flags));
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

TOVO_EXAMPLE_COMMAND("cp",
                     "[-f] [--resume] SRC DST  (a file; -f overwrites) | -r [-f|--skip|--rename] SRC... DST  (trees)",
                     cp);
TOVO_EXAMPLE_COMMAND("ln", "-s SRC... DST  (links to each source, in DST when it is a folder)", ln);
TOVO_EXAMPLE_COMMAND("mv", "[-f] SRC... DST  (into DST when it is a folder)", mv);
TOVO_EXAMPLE_COMMAND("rm", "URL  (a file) | -r URL...  (files and folders)", rm);
