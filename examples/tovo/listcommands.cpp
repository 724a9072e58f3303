// tovo ls [-a] [-R] [-l] URL, ls --watch [-a] URL, mkdir [-p] URL and df URL.
#include "listcommands.h"
#include "command.h"
#include "itemcommands.h"

#include "filesystemfreespacejob.h"
#include "listjob.h"
#include "mformat.h"
#include "mkdirjob.h"
#include "mkpathjob.h"
#include "udsentry.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

#include <sys/stat.h>

using Tovo::UDSEntry;
using namespace Example;

namespace Example {

// The "/" is added after escaping, so it is a mark of this listing and not part of the name.
void printEntryName(const QUrl &folder, const UDSEntry &entry)
{
    out() << escaped(entryName(entry, folder)) << (entry.isDir() ? QStringLiteral("/") : QString()) << Qt::endl;
}

// Connects to the job's signals before runJob() starts the event loop, collects every batch, and
// prints only from the success report. A job that fails as a whole therefore prints no entries,
// just its message.
int listEntries(const QUrl &url, bool all, bool recursive, EntryPrinter print)
{
    const Tovo::ListJob::ListFlags flags = all ? Tovo::ListJob::IncludeHidden : Tovo::ListJob::ListFlags();
    Tovo::ListJob *job = recursive ? Tovo::listRecursive(url, Tovo::HideProgressInfo, flags)
                                   : Tovo::listDir(url, Tovo::HideProgressInfo, flags);
    // Sorted by name once everything is in, as ls does.
    static Tovo::UDSEntryList entries;
    // Statics because neither the report, a plain function pointer, nor the slots capture
    // anything. They are set anew on each call, and `entries` is cleared first so that a second
    // listing does not repeat the first.
    static EntryPrinter printer;
    static QUrl folder;
    entries.clear();
    printer = print;
    folder = url;
    QObject::connect(job, &Tovo::ListJob::entries, job,
                     [](Tovo::Job *, const Tovo::UDSEntryList &list) { entries += list; });
    // A failure reported for a sub-job is printed at once and the listing goes on collecting; this
    // slot leaves the exit status alone.
    QObject::connect(job, &Tovo::ListJob::subError, job, [](Tovo::ListJob *, Tovo::ListJob *failed) {
        err() << "tovo: " << failed->errorString() << Qt::endl;
    });
    return runJob(job, [](Tovo::Job *) {
        // By the names printed: two names that are not UTF-8 can share one UDS_NAME.
        QList<std::pair<QString, qsizetype>> order;
        // Pairs each name with its index, so sorting moves small pairs and not the entries.
        // Entries "b", "a" give ("b", 0), ("a", 1), and after sorting index 1 prints first. Equal
        // names fall back to the index and so keep the order they arrived in.
        order.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            order.append({entryName(entries.at(i), folder), i});
        }
        std::sort(order.begin(), order.end());
        for (const auto &named : std::as_const(order)) {
            printer(folder, entries.at(named.second));
        }
    });
}

} // namespace Example

namespace {

int ls(const QStringList &args)
{
    bool all = false;
    bool recursive = false;
    bool longFormat = false;
    bool watch = false;
    QStringList rest;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--watch")) {
            watch = true;
        } else if (arg == QLatin1String("-a")) {
            all = true;
        } else if (arg == QLatin1String("-R")) {
            recursive = true;
        } else if (arg == QLatin1String("-l")) {
            // Letters may also be combined: "-la" without its dash loses "l" and "a" to the
            // expression and is left empty, so it counts as options. "-lx" leaves "x" and is taken
            // as an operand, as is a lone "-".
            longFormat = true;
        } else if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))
                   && QStringView(arg)
                          .mid(1)
                          .toString()
                          .remove(QRegularExpression(QStringLiteral("[aRl]")))
                          .isEmpty()) {
            // Or-ed with the earlier value, so that "-a -l" does not lose the "a" when the second
            // argument is read.
            all = all || arg.contains(QLatin1Char('a'));
            recursive = recursive || arg.contains(QLatin1Char('R'));
            longFormat = longFormat || arg.contains(QLatin1Char('l'));
        } else {
            rest << arg;
        }
    }
    if (rest.size() != 1) {
        return usage();
    }
    const QUrl url = urlFromArgument(rest.at(0));
    if (watch) {
        return recursive || longFormat ? usage() : watchFolder(url, all);
    }
    // A long listing of something that is not a folder shows the thing itself, as ls -l does.
    struct stat st;
    // stat() follows links, so a link to a folder is listed as a folder. `st` is read only after
    // stat() succeeded; when it fails, printLongItem() runs its own stat job, which gives the
    // message and exit status.
    if (longFormat && url.isLocalFile() && !(::stat(pathBytes(url).constData(), &st) == 0 && S_ISDIR(st.st_mode))) {
        return printLongItem(url);
    }
    return listEntries(url, all, recursive, longFormat ? &printLongEntry : &printEntryName);
}

int mkdir(const QStringList &args)
{
    // "-p" counts only as the first argument; after the URL it is a second operand and gives the
    // usage.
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

// The cast is unchecked: this report fits only the job that df() starts. The size is printed
// rounded for reading, then as the exact byte count.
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

TOVO_EXAMPLE_COMMAND("ls", "[-a] [-R] [-l] URL | --watch [-a] URL", &ls);
// sys/stat.h declares a mkdir() too; the signature of Command::run selects the one defined above.
TOVO_EXAMPLE_COMMAND("mkdir", "[-p] URL", &mkdir);
TOVO_EXAMPLE_COMMAND("df", "URL", &df);
