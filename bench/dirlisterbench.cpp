// The folder lister against its baselines, each measured in the same run:
//  - openUrl to completed on a folder of N files, the "file" worker in a thread, the items
//    taken by a slot, beside readdir + fstatat of the same folder; at 10,000 and at N entries,
//    with the cost per entry of both and the heap each held item takes;
//  - a second lister on the held folder, and a reopen from the idle cache, beside the same
//    baseline, with the list jobs they started (none);
//  - per call on the held folder: findByUrl, findByName and itemsForDir beside one lstat, and
//    releasing a held folder of N sub-folders beside an lstat of each of them.
// Sizes: TOVO_BENCH_ENTRIES (100000), TOVO_BENCH_FOLDERS (N sub-folders, 100000),
// TOVO_BENCH_ROUNDS (5).
#include "benchfolders.h"
#include "benchsupport.h"
#include "mcoredirlister.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace Bench;

namespace {

// A lister that counts the jobs started for it.
class Lister : public MCoreDirLister
{
public:
    int jobs = 0;

protected:
    void jobStarted(Tovo::ListJob *job) override
    {
        ++jobs;
        MCoreDirLister::jobStarted(job);
    }
};

// Opens url and runs the event loop until the lister completes; returns the items a slot got.
qint64 open(Lister &lister, const QUrl &url, MCoreDirLister::OpenUrlFlags flags = MCoreDirLister::NoOpenFlags)
{
    qint64 received = 0;
    QEventLoop loop;
    const auto counting = QObject::connect(&lister, &MCoreDirLister::newItems, &loop,
                                           [&received](const MFileItemList &items) { received += items.size(); });
    QObject::connect(&lister, &MCoreDirLister::completed, &loop, &QEventLoop::quit);
    QObject::connect(&lister, &MCoreDirLister::canceled, &loop, &QEventLoop::quit);
    lister.openUrl(url, flags);
    loop.exec();
    QObject::disconnect(counting);
    return received;
}

// Resident memory in bytes: the items are made in this thread, their entries in the worker's.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

Rounds baselineWalk(int rounds, const QByteArray &folder)
{
    return measure(rounds, [&] {
        QElapsedTimer timer;
        timer.start();
        Bench::walk(folder, false);
        return msSince(timer);
    });
}

// A first listing of a folder of `entries` files: the figure, its baseline, and the heap per item.
void firstListing(int rounds, const QByteArray &folder, int entries)
{
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(folder));
    const Rounds baseline = baselineWalk(rounds, folder);
    double bytesPerItem = 0;
    qint64 received = 0;
    bool first = true;
    const Rounds listed = measure(rounds, [&] {
        // The first round finds no copy in memory, so the growth is what the held items take.
        const qint64 before = residentBytes();
        Lister lister;
        QElapsedTimer timer;
        timer.start();
        received = open(lister, url, first ? MCoreDirLister::NoOpenFlags : MCoreDirLister::ReloadDir);
        const double ms = msSince(timer);
        if (first) {
            bytesPerItem = double(residentBytes() - before) / double(entries);
            first = false;
        }
        return ms;
    });
    const QByteArray what = "openUrl " + QByteArray::number(entries) + " entries";
    printRatio(what.constData(), "ms", listed, "readdir+fstatat", baseline);
    std::printf("%-38s tovo %8.0f ns   readdir+fstatat %8.0f ns   items %lld   memory per held item %.0f bytes\n",
                "  per entry", listed.median() * 1e6 / entries, baseline.median() * 1e6 / entries,
                static_cast<long long>(received), bytesPerItem);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = int(envNumber("TOVO_BENCH_ENTRIES", 100000));
    const int folders = int(envNumber("TOVO_BENCH_FOLDERS", 100000));
    const int rounds = int(envNumber("TOVO_BENCH_ROUNDS", 5));
    const int small = std::min(10000, entries);

    QTemporaryDir dir;
    const QByteArray flat = QFile::encodeName(dir.filePath(QStringLiteral("flat")));
    const QByteArray smallFlat = QFile::encodeName(dir.filePath(QStringLiteral("small")));
    Bench::makeFiles(flat, entries);
    Bench::makeFiles(smallFlat, small);
    const QUrl flatUrl = QUrl::fromLocalFile(QFile::decodeName(flat));
    const QUrl elsewhere = QUrl::fromLocalFile(dir.path());
    {
        // Warms the worker and the page cache, leaving no listed copy of the measured folders.
        Lister warm;
        open(warm, elsewhere);
        Bench::walk(flat, false);
        Bench::walk(smallFlat, false);
    }

    firstListing(rounds, smallFlat, small);
    firstListing(rounds, flat, entries);

    // Held by one lister, opened by a second; then released and taken back from the idle cache.
    const Rounds baseline = baselineWalk(rounds, flat);
    Lister holder;
    open(holder, flatUrl, MCoreDirLister::ReloadDir);
    int jobs = 0;
    const Rounds held = measure(rounds, [&] {
        Lister second;
        QElapsedTimer timer;
        timer.start();
        open(second, flatUrl);
        const double ms = msSince(timer);
        jobs += second.jobs;
        return ms;
    });
    printRatio("second lister on the held folder", "ms", held, "readdir+fstatat", baseline);
    std::printf("%-38s list jobs %d\n", "  second lister", jobs);
    jobs = 0;
    const Rounds idle = measure(rounds, [&] {
        open(holder, elsewhere);
        QElapsedTimer timer;
        timer.start();
        const int before = holder.jobs;
        open(holder, flatUrl);
        const double ms = msSince(timer);
        jobs += holder.jobs - before;
        return ms;
    });
    printRatio("reopen from the idle cache", "ms", idle, "readdir+fstatat", baseline);
    std::printf("%-38s list jobs %d\n", "  reopen", jobs);

    // Look-ups on the held folder, per call.
    constexpr int Calls = 100000;
    const QByteArray probe = flat + "/file" + QByteArray::number(entries / 2);
    const Rounds lstatCall = measure(rounds, [&] {
        QElapsedTimer timer;
        timer.start();
        struct stat info;
        for (int i = 0; i < Calls; ++i) {
            ::lstat(probe.constData(), &info);
        }
        return double(timer.nsecsElapsed()) / Calls;
    });
    const auto perCall = [&](int calls, const std::function<void(int)> &call) {
        return measure(rounds, [&] {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < calls; ++i) {
                call(i);
            }
            return double(timer.nsecsElapsed()) / calls;
        });
    };
    QList<QUrl> urls;
    QStringList names;
    for (int i = 0; i < 1000; ++i) {
        names.append(QStringLiteral("file%1").arg(i * (entries / 1000)));
        urls.append(QUrl::fromLocalFile(QFile::decodeName(flat) + QLatin1Char('/') + names.constLast()));
    }
    qint64 found = 0;
    printRatio("findByUrl", "ns",
               perCall(Calls, [&](int i) { found += !holder.findByUrl(urls.at(i % 1000)).isNull(); }), "lstat",
               lstatCall);
    printRatio("findByName", "ns",
               perCall(Calls, [&](int i) { found += !holder.findByName(names.at(i % 1000)).isNull(); }), "lstat",
               lstatCall);
    printRatio("itemsForDir", "ns", perCall(Calls, [&](int) { found += holder.itemsForDir(flatUrl).size(); }), "lstat",
               lstatCall);
    printRatio("itemsForDir visible", "ns",
               perCall(10, [&](int) { found += holder.itemsForDir(flatUrl, MCoreDirLister::VisibleItems).size(); }),
               "lstat", lstatCall);

    // Releasing a held folder of sub-folders: no mount point is resolved, no item is stat'ed.
    const QByteArray tree = QFile::encodeName(dir.filePath(QStringLiteral("folders")));
    ::mkdir(tree.constData(), 0755);
    for (int i = 0; i < folders; ++i) {
        ::mkdir(QByteArray(tree + "/d" + QByteArray::number(i)).constData(), 0755);
    }
    const QUrl treeUrl = QUrl::fromLocalFile(QFile::decodeName(tree));
    Lister folderLister;
    open(folderLister, treeUrl);
    const Rounds released = measure(rounds, [&] {
        open(folderLister, treeUrl);
        QElapsedTimer timer;
        timer.start();
        folderLister.forgetDirs(treeUrl);
        return msSince(timer);
    });
    const Rounds statted = measure(rounds, [&] {
        QElapsedTimer timer;
        timer.start();
        struct stat info;
        for (int i = 0; i < folders; ++i) {
            ::lstat(QByteArray(tree + "/d" + QByteArray::number(i)).constData(), &info);
        }
        return msSince(timer);
    });
    const QByteArray what = "release " + QByteArray::number(folders) + " folders";
    printRatio(what.constData(), "ms", released, "lstat each", statted);
    return found > 0 ? 0 : 1;
}
