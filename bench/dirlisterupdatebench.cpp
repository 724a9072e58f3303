// The lister cache's updates against their baselines, each measured in the same run:
//  - one changed file in a held folder of 1,000, 10,000 and N items, reported through
//    slotFilesChanged (refreshed at once, so no timer sits in the figure), beside one lstat;
//    and the same through a real change and the watcher, which waits for the 200 ms timer;
//  - an update listing of the held N-entry folder, every file changed and nothing changed,
//    beside readdir + fstatat of the folder;
//  - touching 1,000 files in a held 10,000-entry folder: refreshItems batches and time to
//    settle; a storm of changes from another thread: time to settle and the relistings.
// Sizes: TOVO_BENCH_ENTRIES (100000), TOVO_BENCH_TOUCHED (1000), TOVO_BENCH_STORM (10000),
// TOVO_BENCH_ROUNDS (5).
#include "benchfolders.h"
#include "benchsupport.h"
#include "mcoredirlister.h"
#include "mcoredirlistercache_p.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Bench;

namespace {

// Runs the event loop until the lister completes.
void waitForCompletion(MCoreDirLister &lister, const std::function<void()> &start)
{
    QEventLoop loop;
    const auto done = QObject::connect(&lister, &MCoreDirLister::completed, &loop, &QEventLoop::quit);
    const auto failed = QObject::connect(&lister, &MCoreDirLister::canceled, &loop, &QEventLoop::quit);
    start();
    loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
}

QUrl urlOf(const QByteArray &path)
{
    return QUrl::fromLocalFile(QFile::decodeName(path));
}

// Runs the event loop until nothing has run or been queued for quietMs; returns the time from
// the call to the last activity, in milliseconds.
double settle(const int &activity, int quietMs = 500)
{
    QElapsedTimer timer;
    timer.start();
    double last = 0;
    int seen = activity;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quietMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        MCoreDirListerCache *cache = threadListerCache();
        if (activity != seen || cache->runningListJobCount() > 0 || cache->pendingFileCount() > 0
            || cache->pendingDirCount() > 0) {
            seen = activity;
            last = msSince(timer);
            quiet.restart();
        }
    }
    return last;
}

// One changed file per call, reported by name: the cost per call in nanoseconds.
Rounds perChange(int rounds, const QByteArray &folder, MCoreDirLister &lister)
{
    constexpr int Calls = 200;
    const QByteArray file = folder + "/file0";
    const QString text = urlOf(file).toString();
    MCoreDirListerCache *cache = threadListerCache();
    Q_UNUSED(lister)
    return measure(rounds, [&] {
        qint64 spent = 0;
        for (int i = 0; i < Calls; ++i) {
            ::chmod(file.constData(), i % 2 ? 0644 : 0640);
            QElapsedTimer timer;
            timer.start();
            QMetaObject::invokeMethod(cache, "slotFilesChanged", Q_ARG(QStringList, QStringList{text}));
            spent += timer.nsecsElapsed();
        }
        return double(spent) / Calls;
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = int(envNumber("TOVO_BENCH_ENTRIES", 100000));
    const int touched = int(envNumber("TOVO_BENCH_TOUCHED", 1000));
    const int stormSize = int(envNumber("TOVO_BENCH_STORM", 10000));
    const int rounds = int(envNumber("TOVO_BENCH_ROUNDS", 5));

    QTemporaryDir dir;
    const auto folderOf = [&dir](int count) {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("f%1").arg(count)));
        makeFiles(path, count);
        return path;
    };

    // One changed file, by size of the held folder.
    Rounds lstatCall;
    QList<std::pair<int, Rounds>> perSize;
    for (const int size : {std::min(1000, entries), std::min(10000, entries), entries}) {
        const QByteArray folder = folderOf(size);
        MCoreDirLister lister;
        lister.setAutoUpdate(false);
        waitForCompletion(lister, [&] { lister.openUrl(urlOf(folder)); });
        const QByteArray probe = folder + "/file0";
        lstatCall = measure(rounds, [&] {
            QElapsedTimer timer;
            timer.start();
            struct stat info;
            for (int i = 0; i < 1000; ++i) {
                ::lstat(probe.constData(), &info);
            }
            return double(timer.nsecsElapsed()) / 1000;
        });
        const Rounds figure = perChange(rounds, folder, lister);
        const QByteArray what = "changed file, " + QByteArray::number(size) + " items";
        printRatio(what.constData(), "ns", figure, "lstat", lstatCall);
        perSize.append({size, figure});
    }
    std::printf("%-38s ratio %.2f (at %d items against 1000)\n", "  flat per update",
                perSize.constLast().second.median() / perSize.constFirst().second.median(), perSize.constLast().first);

    // The same through a real change and the watcher: the 200 ms timer dominates.
    const QByteArray held = QFile::encodeName(dir.filePath(QStringLiteral("f%1").arg(entries)));
    {
        MCoreDirLister lister;
        waitForCompletion(lister, [&] { lister.openUrl(urlOf(held)); });
        const QByteArray file = held + "/file1";
        int mode = 0;
        const Rounds watched = measure(rounds, [&] {
            QEventLoop loop;
            const auto refreshed = QObject::connect(&lister, &MCoreDirLister::refreshItems, &loop, &QEventLoop::quit);
            QElapsedTimer timer;
            timer.start();
            ::chmod(file.constData(), ++mode % 2 ? 0640 : 0644);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            QObject::disconnect(refreshed);
            return msSince(timer);
        });
        Rounds lstatMs;
        for (const double ns : std::as_const(lstatCall.values)) {
            lstatMs.add(ns / 1e6);
        }
        printRatio("changed file through the watcher", "ms", watched, "lstat", lstatMs);
    }

    // An update listing of the held folder: every file changed, then nothing changed.
    {
        MCoreDirLister lister;
        lister.setAutoUpdate(false);
        waitForCompletion(lister, [&] { lister.openUrl(urlOf(held)); });
        const Rounds baseline = measure(rounds, [&] {
            QElapsedTimer timer;
            timer.start();
            walk(held, false);
            return msSince(timer);
        });
        int mode = 0;
        const Rounds allChanged = measure(rounds, [&] {
            const mode_t next = ++mode % 2 ? 0640 : 0644;
            for (int i = 0; i < entries; ++i) {
                ::chmod(QByteArray(held + "/file" + QByteArray::number(i)).constData(), next);
            }
            QElapsedTimer timer;
            timer.start();
            waitForCompletion(lister, [&] { lister.updateDirectory(urlOf(held)); });
            return msSince(timer);
        });
        printRatio("update, every file changed", "ms", allChanged, "readdir+fstatat", baseline);
        const Rounds unchanged = measure(rounds, [&] {
            QElapsedTimer timer;
            timer.start();
            waitForCompletion(lister, [&] { lister.updateDirectory(urlOf(held)); });
            return msSince(timer);
        });
        printRatio("update, nothing changed", "ms", unchanged, "readdir+fstatat", baseline);
    }

    // Touching files of a held 10,000-entry folder, then a storm of changes.
    {
        // Made earlier, unless the entries were set below it.
        const QByteArray folder = folderOf(10000);
        MCoreDirLister lister;
        int activity = 0;
        int batches = 0;
        int listings = 0;
        QObject::connect(&lister, &MCoreDirLister::refreshItems, &lister, [&] {
            ++batches;
            ++activity;
        });
        QObject::connect(&lister, &MCoreDirLister::itemsAdded, &lister, [&] { ++activity; });
        QObject::connect(&lister, &MCoreDirLister::itemsDeleted, &lister, [&] { ++activity; });
        QObject::connect(&lister, &MCoreDirLister::started, &lister, [&] { ++listings; });
        waitForCompletion(lister, [&] { lister.openUrl(urlOf(folder)); });
        listings = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < touched; ++i) {
            ::chmod(QByteArray(folder + "/file" + QByteArray::number(i)).constData(), 0600);
        }
        const double touchMs = settle(activity);
        std::printf("%-38s %d refreshItems batches, settled in %.0f ms, %d listings\n", "touch files of 10000", batches,
                    touchMs, listings);

        listings = 0;
        std::atomic<bool> done{false};
        std::thread changer([&] {
            for (int i = 0; i < stormSize; ++i) {
                const QByteArray path = folder + "/storm" + QByteArray::number(i % 500);
                switch (i % 4) {
                case 0:
                    ::close(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                    break;
                case 1:
                    ::chmod(path.constData(), 0600);
                    break;
                case 2:
                    ::chmod(QByteArray(folder + "/file" + QByteArray::number(i % 10000)).constData(), 0644);
                    break;
                default:
                    ::unlink(path.constData());
                }
            }
            done = true;
        });
        QElapsedTimer stormTimer;
        stormTimer.start();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        changer.join();
        const double made = msSince(stormTimer);
        const double settled = settle(activity);
        std::printf("%-38s changes made in %.0f ms, settled %.0f ms after, %d listings\n", "storm", made, settled,
                    listings);
    }
    return 0;
}
