// tovo ls [-a] [-R] URL, mkdir [-p] URL and df URL.
#include "listcommands.h"
#include "command.h"

#include "filesystemfreespacejob.h"
#include "listjob.h"
#include "mformat.h"
#include "mkdirjob.h"
#include "mkpathjob.h"
#include "udsentry.h"

#include <algorithm>

using Tovo::UDSEntry;
using namespace Example;

namespace Example {

void printEntryName(const UDSEntry &entry)
{
    out() << entry.stringValue(UDSEntry::UDS_NAME) << (entry.isDir() ? QStringLiteral("/") : QString()) << Qt::endl;
}

int listEntries(const QUrl &url, bool all, bool recursive, EntryPrinter print)
{
    const Tovo::ListJob::ListFlags flags = all ? Tovo::ListJob::IncludeHidden : Tovo::ListJob::ListFlags();
    Tovo::ListJob *job = recursive ? Tovo::listRecursive(url, Tovo::HideProgressInfo, flags)
                                   : Tovo::listDir(url, Tovo::HideProgressInfo, flags);
    // Sorted by name once everything is in, as ls does.
    static Tovo::UDSEntryList entries;
    static EntryPrinter printer;
    entries.clear();
    printer = print;
    QObject::connect(job, &Tovo::ListJob::entries, job,
                     [](Tovo::Job *, const Tovo::UDSEntryList &list) { entries += list; });
    QObject::connect(job, &Tovo::ListJob::subError, job, [](Tovo::ListJob *, Tovo::ListJob *failed) {
        err() << "tovo: " << failed->errorString() << Qt::endl;
    });
    return runJob(job, [](Tovo::Job *) {
        std::sort(entries.begin(), entries.end(), [](const UDSEntry &a, const UDSEntry &b) {
            return a.stringValue(UDSEntry::UDS_NAME) < b.stringValue(UDSEntry::UDS_NAME);
        });
        for (const UDSEntry &entry : std::as_const(entries)) {
            printer(entry);
        }
    });
}

} // namespace Example

namespace {

int ls(const QStringList &args)
{
    bool all = false;
    bool recursive = false;
    QStringList rest;
    for (const QString &arg : args) {
        if (arg == QLatin1String("-a")) {
            all = true;
        } else if (arg == QLatin1String("-R")) {
            recursive = true;
        } else if (arg == QLatin1String("-aR") || arg == QLatin1String("-Ra")) {
            all = recursive = true;
        } else {
            rest << arg;
        }
    }
    if (rest.size() != 1) {
        return usage();
    }
    return listEntries(urlFromArgument(rest.at(0)), all, recursive, &printEntryName);
}

int mkdir(const QStringList &args)
{
    const bool parents = !args.isEmpty() && args.at(0) == QLatin1String("-p");
    const QStringList rest = parents ? args.mid(1) : args;
    if (rest.size() != 1) {
        return usage();
    }
    const QUrl url = urlFromArgument(rest.at(0));
    if (parents) {
        return runJob(Tovo::mkpath(url, QUrl(), Tovo::HideProgressInfo));
    }
    return runJob(Tovo::mkdir(url));
}

void printSpace(Tovo::Job *job)
{
    auto *space = static_cast<Tovo::FileSystemFreeSpaceJob *>(job);
    out() << "total:     " << MFormat().formatByteSize(double(space->size())) << " (" << space->size() << " bytes)"
          << Qt::endl;
    out() << "available: " << MFormat().formatByteSize(double(space->availableSize())) << " (" << space->availableSize()
          << " bytes)" << Qt::endl;
}

int df(const QStringList &args)
{
    if (args.size() != 1) {
        return usage();
    }
    return runJob(Tovo::fileSystemFreeSpace(urlFromArgument(args.at(0))), &printSpace);
}

} // namespace

TOVO_EXAMPLE_COMMAND("ls", "[-a] [-R] URL", &ls);
TOVO_EXAMPLE_COMMAND("mkdir", "[-p] URL", &mkdir);
TOVO_EXAMPLE_COMMAND("df", "URL", &df);
