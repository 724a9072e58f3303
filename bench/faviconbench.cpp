// FavIconsCache::iconForUrl() for pages whose icon is cached, beside a bare stat() of the same
// icon files: the lookup is a look at the disk, and should cost little more than one. Then the
// same with several threads asking at once, beside as many threads calling stat().
//
// TOVO_BENCH_PAGES sets the number of pages (default 50), TOVO_BENCH_QUERIES the queries per
// round and thread (default 100000), TOVO_BENCH_THREADS the threads of the second figure
// (default 4), TOVO_BENCH_ROUNDS the rounds (default 7).
#include "benchsupport.h"
#include "faviconscache.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Runs `work(thread)` on `threads` threads at once and returns the wall-clock nanoseconds.
template<typename Work>
double runThreads(int threads, const Work &work)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ++ready;
            while (!go) { }
            work(t);
        });
    }
    while (ready < threads) { }
    QElapsedTimer timer;
    timer.start();
    go = true;
    for (std::thread &thread : pool) {
        thread.join();
    }
    return double(timer.nsecsElapsed());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pages = int(Bench::envNumber("TOVO_BENCH_PAGES", 50));
    const int queries = int(Bench::envNumber("TOVO_BENCH_QUERIES", 100000));
    const int threads = int(Bench::envNumber("TOVO_BENCH_THREADS", 4));
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 7));

    QTemporaryDir root;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path()));
    Tovo::FavIconsCache *cache = Tovo::FavIconsCache::instance();
    cache->ensureCacheExists();
    QList<QUrl> pageUrls;
    std::vector<QByteArray> iconFiles;
    for (int i = 0; i < pages; ++i) {
        pageUrls.append(QUrl(QStringLiteral("https://www.site%1.example/news/today.html").arg(i)));
        const QUrl iconUrl(QStringLiteral("https://static.site%1.example/img/icon.png").arg(i));
        cache->setIconForUrl(pageUrls.last(), iconUrl);
        const QString file = cache->cachePathForIconUrl(iconUrl);
        QFile icon(file);
        if (!icon.open(QIODevice::WriteOnly) || icon.write("png") != 3) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        iconFiles.push_back(QFile::encodeName(file));
    }
    for (int i = 0; i < pages; ++i) {
        if (cache->iconForUrl(pageUrls.at(i)) != QFile::decodeName(iconFiles[size_t(i)])) {
            std::fprintf(stderr, "page %d has no cached icon\n", i);
            return 1;
        }
    }

    std::atomic<qint64> found{0};
    const auto lookups = [&](int thread) {
        qint64 n = 0;
        for (int i = 0; i < queries; ++i) {
            n += !cache->iconForUrl(pageUrls.at((i + thread) % pages)).isEmpty();
        }
        found += n;
    };
    const auto stats = [&](int thread) {
        qint64 n = 0;
        struct stat st;
        for (int i = 0; i < queries; ++i) {
            n += ::stat(iconFiles[size_t((i + thread) % pages)].constData(), &st) == 0;
        }
        found += n;
    };

    for (int width : {1, threads}) {
        Bench::Rounds tovo;
        Bench::Rounds baseline;
        for (int round = 0; round < rounds; ++round) {
            // Nanoseconds per call of one thread, while `width` threads ask at once.
            tovo.add(runThreads(width, lookups) / queries);
            baseline.add(runThreads(width, stats) / queries);
        }
        const QByteArray what = "iconForUrl, " + QByteArray::number(width) + " thread(s)";
        Bench::printRatio(what.constData(), "ns/call", tovo, "stat", baseline);
    }
    if (found != qint64(queries) * rounds * (1 + threads) * 2) {
        std::fprintf(stderr, "some lookups found no icon\n");
        return 1;
    }
    return 0;
}
