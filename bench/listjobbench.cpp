// Listing and trash figures against their baselines, each measured in the same run:
//  - listDir of one folder of N files on the "file" worker to the `entries` slot, with and without
//    IncludeHidden, beside a readdir + fstatat loop over the same folder;
//  - listRecursive of F folders of N/F files beside a recursive readdir + fstatat walk, with the
//    peak number of workers it used;
//  - emptying a trashed tree of T files on tmpfs beside `rm -rf` of the same tree, and one
//    restore beside a rename(2) back and forth.
// Sizes: TOVO_BENCH_ENTRIES (100000), TOVO_BENCH_FOLDERS (100), TOVO_BENCH_TRASH_FILES (10000),
// TOVO_BENCH_ROUNDS (5).
#include "benchfolders.h"
#include "benchsupport.h"
#include "emptytrashjob.h"
#include "listjob.h"
#include "packing_p.h"
#include "protoqueue_p.h"
#include "restorejob.h"
#include "scheduler_p.h"
#include "simplejob_p.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Bench;

namespace {

// Runs a list job to its result; the entry count and the most workers of its queue at once.
qint64 runListing(Tovo::ListJob *job, int *peakWorkers)
{
    qint64 count = 0;
    QEventLoop loop;
    QObject::connect(job, &Tovo::ListJob::entries, &loop, [&](Tovo::Job *, const Tovo::UDSEntryList &list) {
        count += list.size();
        if (peakWorkers) {
            if (Tovo::ProtoQueue *queue = Tovo::currentSchedulerPrivate()->existingQueue(QStringLiteral("file"))) {
                *peakWorkers = std::max(*peakWorkers, int(queue->allWorkers().size()));
            }
        }
    });
    QObject::connect(job, &MJob::result, &loop, &QEventLoop::quit);
    loop.exec();
    return count;
}

QUrl byteUrl(const QByteArray &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

int trash(const QByteArray &path)
{
    const QUrl dest(QStringLiteral("trash:/") + QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)));
    return runJob(Tovo::SimpleJobPrivate::newJob(dest, Tovo::CMD_RENAME, Tovo::pack(byteUrl(path), dest, qint8(0))));
}

void makeTree(const QByteArray &root, int files)
{
    ::mkdir(root.constData(), 0755);
    constexpr int PerFolder = 100;
    for (int folder = 0; folder * PerFolder < files; ++folder) {
        Bench::makeFiles(root + "/d" + QByteArray::number(folder), std::min(PerFolder, files - folder * PerFolder));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The trash lives on tmpfs, and the worker process inherits the setting.
    QTemporaryDir shm(QStringLiteral("/dev/shm/listjobbench-XXXXXX"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(shm.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(shm.filePath(QStringLiteral("config"))));
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR));

    const int entries = int(envNumber("TOVO_BENCH_ENTRIES", 100000));
    const int folders = int(envNumber("TOVO_BENCH_FOLDERS", 100));
    const int trashFiles = int(envNumber("TOVO_BENCH_TRASH_FILES", 10000));
    const int rounds = int(envNumber("TOVO_BENCH_ROUNDS", 5));

    QTemporaryDir dir;
    const QByteArray flat = QFile::encodeName(dir.filePath(QStringLiteral("flat")));
    Bench::makeFiles(flat, entries);
    const QByteArray tree = QFile::encodeName(dir.filePath(QStringLiteral("tree")));
    ::mkdir(tree.constData(), 0755);
    for (int i = 0; i < folders; ++i) {
        Bench::makeFiles(tree + "/d" + QByteArray::number(i), entries / folders);
    }
    // Warm the worker and the page cache.
    runListing(Tovo::listDir(QUrl::fromLocalFile(QFile::decodeName(flat)), Tovo::HideProgressInfo), nullptr);

    const Rounds readdirFlat = measure(rounds, [&] {
        QElapsedTimer timer;
        timer.start();
        Bench::walk(flat, false);
        return msSince(timer);
    });
    for (const bool hidden : {true, false}) {
        const Rounds listed = measure(rounds, [&] {
            QElapsedTimer timer;
            timer.start();
            runListing(Tovo::listDir(QUrl::fromLocalFile(QFile::decodeName(flat)), Tovo::HideProgressInfo,
                                     hidden ? Tovo::ListJob::IncludeHidden : Tovo::ListJob::ListFlags()),
                       nullptr);
            return msSince(timer);
        });
        const QByteArray what = "listDir " + QByteArray::number(entries) + (hidden ? " IncludeHidden" : " default");
        printRatio(what.constData(), "ms", listed, "readdir+fstatat", readdirFlat);
    }

    int peakWorkers = 0;
    const Rounds walked = measure(rounds, [&] {
        QElapsedTimer timer;
        timer.start();
        Bench::walk(tree, true);
        return msSince(timer);
    });
    const Rounds recursive = measure(rounds, [&] {
        QElapsedTimer timer;
        timer.start();
        runListing(Tovo::listRecursive(QUrl::fromLocalFile(QFile::decodeName(tree)), Tovo::HideProgressInfo),
                   &peakWorkers);
        return msSince(timer);
    });
    const QByteArray what =
        "listRecursive " + QByteArray::number(folders) + "x" + QByteArray::number(entries / folders);
    printRatio(what.constData(), "ms", recursive, "recursive walk", walked);
    std::printf("%-36s peak workers %d\n", "listRecursive", peakWorkers);

    const QByteArray source = QFile::encodeName(shm.filePath(QStringLiteral("src")));
    ::mkdir(source.constData(), 0755);
    const Rounds emptied = measure(rounds, [&] {
        makeTree(source + "/tree", trashFiles);
        if (trash(source + "/tree") != 0) {
            std::fprintf(stderr, "trashing failed\n");
        }
        QElapsedTimer timer;
        timer.start();
        runJob(Tovo::emptyTrash());
        return msSince(timer);
    });
    const Rounds removed = measure(rounds, [&] {
        makeTree(source + "/rmtree", trashFiles);
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QFile::decodeName(source + "/rmtree")});
        return msSince(timer);
    });
    const QByteArray emptyWhat = "emptyTrash " + QByteArray::number(trashFiles) + " files";
    printRatio(emptyWhat.constData(), "ms", emptied, "rm -rf", removed);

    const QByteArray file = source + "/restored";
    ::close(::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const Rounds restored = measure(rounds * 4, [&] {
        trash(file);
        QElapsedTimer timer;
        timer.start();
        runJob(Tovo::restoreFromTrash({QUrl(QStringLiteral("trash:/0-restored"))}, Tovo::HideProgressInfo));
        return msSince(timer);
    });
    const QByteArray other = source + "/renamed";
    const Rounds renamed = measure(rounds * 4, [&] {
        QElapsedTimer timer;
        timer.start();
        ::rename(file.constData(), other.constData());
        ::rename(other.constData(), file.constData());
        return msSince(timer) / 2;
    });
    printRatio("restore one file", "ms", restored, "rename(2)", renamed);
    return 0;
}
