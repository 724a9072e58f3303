// The application database and the recent documents, each beside what a user would compare it with:
//   queries once cached, for growing numbers of installed files, beside the same query with only
//   the three applications that handle the type;
//   a cache rebuild from the files beside reading and splitting them raw (open, read, split
//   key=value, keep nothing), and opening the valid cache beside it;
//   MRecentDocument::add on a file of 300 bookmarks beside reading it and rewriting the same bytes
//   through QSaveFile.
// Figures are medians of the rounds with their spread. TOVO_BENCH_FILES sets the largest number
// of installed files (default 5000), TOVO_BENCH_ROUNDS the rounds (default 7).
#include "benchsupport.h"
#include "mapplicationtrader.h"
#include "mfileutils.h"
#include "mrecentdocument.h"
#include "msycoca.h"
#include "msycocadatabase_p.h"
#include "xdgtree.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/time.h>
#include <vector>

using TovoTest::XdgTree;

namespace {
// Declared by exactly three applications in every tree, so a query has the same answer at any size
// and only the number of unrelated files around it changes.
const QString Type = QStringLiteral("application/x-tovo-bench");

// Milliseconds per call. low and high are the fastest and slowest round averages, so a single slow
// call shows only as its share of its round.
struct Figure
{
    double median;
    double low;
    double high;
};

// Milliseconds per call of `work`, repeated `calls` times in each of `rounds` rounds.
Figure timeRounds(int rounds, int calls, const std::function<void()> &work)
{
    // Holds one average per round. At least one round is needed, because the minimum and maximum
    // below are read through iterators that an empty list does not have.
    Bench::Rounds perCall;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i) {
            work();
        }
        // Nanoseconds to milliseconds, then per call: 5,000,000 ns for 2000 calls is 5 ms, stored
        // as 0.0025.
        perCall.add(timer.nsecsElapsed() / 1e6 / calls);
    }
    const auto [low, high] = std::minmax_element(perCall.values.cbegin(), perCall.values.cend());
    return {perCall.median(), *low, *high};
}

// The ratio divides the tovo median by the baseline's, so 2.00 means twice as slow as the baseline
// and values under 1 mean faster.
void report(const QString &what, const Figure &tovo, const char *baselineName, const Figure &baseline)
{
    std::printf("%-40s tovo %9.4f ms (%.4f-%.4f)   %s %9.4f ms (%.4f-%.4f)   ratio %.2f\n", qPrintable(what),
                tovo.median, tovo.low, tovo.high, baselineName, baseline.median, baseline.low, baseline.high,
                tovo.median / baseline.median);
}

// Installed files are old: none is modified within the time stamp granularity of a build.
void ageFiles(const QString &folder)
{
    // utimes takes the access time first and the modification time second; both get the same old
    // value.
    const timeval old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        utimes(QFile::encodeName(it.next()).constData(), old);
    }
    // The iterator returns what lies below the folder but not the folder itself, which needs its
    // own call.
    utimes(QFile::encodeName(folder).constData(), old);
}

// A tree of `files` applications, three of which handle the type.
std::unique_ptr<XdgTree> makeTree(int files)
{
    auto tree = std::make_unique<XdgTree>();
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("org.example.App%1.desktop").arg(i);
        // Files 0 to 2 handle Type and text/plain. Each later file gets a type of its own, file 3
        // for instance application/x-filler-3, so it adds to the database without adding to the
        // answer. A tree of fewer than three files would make the query check abort.
        const QByteArray types = i < 3 ? QByteArray(Type.toUtf8() + ";text/plain;")
                                       : QByteArray("application/x-filler-" + QByteArray::number(i) + ';');
        tree->writeApplication(XdgTree::SystemData, name, types,
                               "GenericName=Example\nComment=An application among many\nIcon=example\n"
                               "Categories=Utility;\nKeywords=one;two;three;\n");
    }
    // Has to follow the last write: creating a file renews the modification time of its folder,
    // which would undo the ageing.
    ageFiles(tree->applications(XdgTree::SystemData));
    tree->activate();
    return tree;
}

void benchQueries(int maxFiles, int rounds)
{
    constexpr int Calls = 2000;
    // The count is checked inside the timed call, so a wrong or empty answer ends the run instead
    // of being reported as a fast one.
    const auto query = [] {
        if (MApplicationTrader::queryByMimeType(Type).size() != 3) {
            std::abort();
        }
    };
    auto tree = makeTree(3);
    // Brings the cache up to date outside the timing, so that the first timed query does not pay
    // for a rebuild.
    MSycoca::self()->ensureCacheValid();
    const Figure three = timeRounds(rounds, Calls, query);
    // The 3-file figure is measured once and serves all rows. maxFiles replaces only the last
    // size; 100 and 1000 are measured whatever it is.
    for (int files : {100, 1000, maxFiles}) {
        tree = makeTree(files);
        MSycoca::self()->ensureCacheValid();
        report(QStringLiteral("query, %1 installed files").arg(files), timeRounds(rounds, Calls, query),
               "3 installed files", three);
    }
}

void benchRebuild(int files, int rounds)
{
    const auto tree = makeTree(files);
    const QString folder = tree->applications(XdgTree::SystemData);
    // Listed before the timing, so the raw baseline covers opening, reading and splitting but not
    // the folder scan. entryList returns bare names, hence the folder prefix below.
    const QStringList paths = QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files);
    const Figure raw = timeRounds(rounds, 1, [&] {
        // The count gives the splitting a result that is used, and zero at the end shows that
        // nothing was really read.
        size_t entries = 0;
        for (const QString &name : paths) {
            QFile file(folder + QLatin1Char('/') + name);
            if (!file.open(QIODevice::ReadOnly)) {
                std::abort();
            }
            for (const QByteArray &line : file.readAll().split('\n')) {
                // Only a line with a non-empty key counts: "Icon=example" has its sign at index 4,
                // while a group header gives -1 and a line starting with the sign gives 0.
                entries += line.indexOf('=') > 0 ? 1 : 0;
            }
        }
        if (entries == 0) {
            std::abort();
        }
    });
    // One call per round, since each call does the whole rebuild. The cache left by the last round
    // is the one opened below.
    const Figure rebuild = timeRounds(rounds, 1, [] {
        if (!MSycoca::rebuildCache()) {
            std::abort();
        }
    });
    report(QStringLiteral("cache rebuild, %1 files").arg(files), rebuild, "raw read and split", raw);
    const QString cache = MSycoca::absoluteFilePath();
    // Worked out once, outside the timing: the figure for opening covers reading the cache,
    // building the database from it and comparing it with these locations.
    const auto locations = MSycocaDatabase::currentLocations();
    const Figure open = timeRounds(rounds, 1, [&] {
        QByteArray data;
        if (!MFileUtils::readRegularFile(cache, 256 << 20, &data)) {
            std::abort();
        }
        const auto db = MSycocaDatabase::fromCache(data, nullptr);
        if (!db || !db->isCurrent(locations)) {
            std::abort();
        }
    });
    report(QStringLiteral("open valid cache, %1 files").arg(files), open, "raw read and split", raw);
}

void benchRecentDocuments(int rounds)
{
    QTemporaryDir data;
    // Set before the path of the recent documents is asked for, so that the benchmark works in the
    // temporary folder and not on the user's own list.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QByteArray xbel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
    for (int i = 0; i < 300; ++i) {
        xbel +=
            "  <bookmark href=\"https://example.org/document" + QByteArray::number(i)
            + "\" added=\"2020-01-01T00:00:00Z\" modified=\"2020-01-01T00:00:00Z\" visited=\"2020-01-01T00:00:00Z\">\n"
              "    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
              "        <mime:mime-type type=\"text/html\"/>\n        <bookmark:applications>\n"
              "          <bookmark:application name=\"viewer\" exec=\"viewer %u\" modified=\"2020-01-01T00:00:00Z\" "
              "count=\"1\"/>\n"
              "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n";
    }
    xbel += "</xbel>\n";
    const QString path = MRecentDocument::recentDocumentsFile();
    QFile seed(path);
    if (!seed.open(QIODevice::WriteOnly) || seed.write(xbel) != xbel.size()) {
        std::abort();
    }
    // Closing flushes what QFile still buffers; the timed calls open the path afresh and need the
    // complete document.
    seed.close();
    constexpr int Calls = 20;
    // Writes back the bytes it read, so the file still holds the same 300 bookmarks when the add
    // measurements begin.
    const Figure baseline = timeRounds(rounds, Calls, [&] {
        QByteArray content;
        if (!MFileUtils::readRegularFile(path, 64 << 20, &content)) {
            std::abort();
        }
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so the
        // baseline includes that replacement.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
            std::abort();
        }
    });
    // Shared by both measurements. With 7 rounds of 20 calls the first re-adds document0 to
    // document139, and the modulo keeps longer runs within the 300 seeded addresses. The second
    // goes on from new140, so none of its addresses is in the file yet.
    int n = 0;
    const Figure readd = timeRounds(rounds, Calls, [&] {
        MRecentDocument::add(QUrl(QStringLiteral("https://example.org/document%1").arg(n++ % 300)),
                             QStringLiteral("viewer"));
    });
    report(QStringLiteral("recent add, 300 bookmarks, re-add"), readd, "read + QSaveFile", baseline);
    const Figure fresh = timeRounds(rounds, Calls, [&] {
        MRecentDocument::add(QUrl(QStringLiteral("https://example.org/new%1").arg(n++)), QStringLiteral("viewer"));
    });
    report(QStringLiteral("recent add, 300 bookmarks, new (trims)"), fresh, "read + QSaveFile", baseline);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = int(Bench::envNumber("TOVO_BENCH_FILES", 5000));
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 7));
    benchQueries(files, rounds);
    benchRebuild(files, rounds);
    benchRecentDocuments(rounds);
    return 0;
}
