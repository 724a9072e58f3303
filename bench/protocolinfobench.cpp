// Capability queries for a known scheme with twenty plug-ins' metadata present, on one thread and
// on four at once, beside a plain hash lookup of the same key.
#include "benchsupport.h"

#include "mprotocolinfo.h"
#include "mprotocolmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {
constexpr int QueriesPerThread = 5'000'000;

// Nanoseconds per query over `count` queries of `query`.
template<typename Query>
double timeQueries(int count, Query query)
{
    QElapsedTimer timer;
    timer.start();
    int hits = 0;
    for (int i = 0; i < count; ++i) {
        hits += query() ? 1 : 0;
    }
    const double ns = double(timer.nsecsElapsed()) / count;
    if (hits != count) {
        std::fprintf(stderr, "wrong answers: %d of %d\n", count - hits, count);
        std::exit(1);
    }
    return ns;
}

// Per-query nanoseconds with `threads` threads querying at once (the slowest thread's figure).
// Each thread makes its own query, as threads of an application have URLs of their own.
template<typename MakeQuery>
double timeInThreads(int threads, MakeQuery makeQuery)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    QList<double> results(threads);
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([&, t] {
            ++ready;
            while (!go.load()) { }
            const auto query = makeQuery();
            results[t] = timeQueries(QueriesPerThread, query);
        });
        workers.last()->start();
    }
    while (ready.load() < threads) { }
    go.store(true);
    double slowest = 0;
    for (int t = 0; t < threads; ++t) {
        workers[t]->wait();
        delete workers[t];
        slowest = qMax(slowest, results[t]);
    }
    return slowest;
}

// Five runs, whose median and spread are printed.
template<typename Measure>
Bench::Rounds fiveRuns(Measure measure)
{
    Bench::Rounds rounds;
    for (int i = 0; i < 5; ++i) {
        rounds.add(measure());
    }
    return rounds;
}

void printLine(const char *what, const Bench::Rounds &tovo, const char *baselineName, const Bench::Rounds &baseline)
{
    Bench::printRatio(what, "ns", tovo, baselineName, baseline);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setLibraryPaths({QStringLiteral(PROTOCOLINFO_BENCH_PLUGINS)});
    // The library's own plug-ins come beside the bench plug-ins; only the bench ones are counted.
    const QStringList protocols = MProtocolInfo::protocols();
    const auto benchProtocols = std::count_if(protocols.cbegin(), protocols.cend(), [](const QString &name) {
        return name.startsWith(QLatin1String("bench"));
    });
    if (benchProtocols != 40) {
        std::fprintf(stderr, "expected the 40 protocols of the 20 bench plug-ins, found %d\n", int(benchProtocols));
        return 1;
    }

    const auto makeListing = [] {
        return [url = QUrl(QStringLiteral("bench7://host/folder/file"))] {
            return MProtocolManager::supportsListing(url);
        };
    };
    const auto makeCopyFromFile = [] {
        return [url = QUrl(QStringLiteral("bench7://host/folder/file"))] {
            return MProtocolManager::canCopyFromFile(url);
        };
    };
    const auto makeMaxWorkers = [] {
        return [protocol = QStringLiteral("bench7")] { return MProtocolInfo::maxWorkers(protocol) == 7; };
    };

    // The baseline: the one hash lookup the cache is for, on a plain QHash of the same size.
    QHash<QString, bool> plain;
    for (int i = 1; i <= 20; ++i) {
        plain.insert(QStringLiteral("bench%1").arg(i), true);
        plain.insert(QStringLiteral("benchalt%1").arg(i), false);
    }
    const auto makeHashLookup = [&plain] {
        return [&plain, url = QUrl(QStringLiteral("bench7://host/folder/file"))] { return plain.value(url.scheme()); };
    };

    timeQueries(100000, makeListing()); // warm-up
    const Bench::Rounds hash1 = fiveRuns([&] { return timeQueries(QueriesPerThread, makeHashLookup()); });
    const Bench::Rounds listing1 = fiveRuns([&] { return timeQueries(QueriesPerThread, makeListing()); });
    const Bench::Rounds copy1 = fiveRuns([&] { return timeQueries(QueriesPerThread, makeCopyFromFile()); });
    const Bench::Rounds workers1 = fiveRuns([&] { return timeQueries(QueriesPerThread, makeMaxWorkers()); });
    printLine("supportsListing 1 thread", listing1, "QHash lookup", hash1);
    printLine("canCopyFromFile 1 thread", copy1, "QHash lookup", hash1);
    printLine("maxWorkers 1 thread", workers1, "QHash lookup", hash1);

    const Bench::Rounds listing4 = fiveRuns([&] { return timeInThreads(4, makeListing); });
    const Bench::Rounds hash4 = fiveRuns([&] { return timeInThreads(4, makeHashLookup); });
    printLine("supportsListing 4 threads", listing4, "1 thread", listing1);
    printLine("QHash lookup 4 threads", hash4, "1 thread", hash1);
    return 0;
}
