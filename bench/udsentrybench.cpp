// Entries of a 100,000-file listing: encoding them into list-entries payloads (batches of 200,
// as a worker sends them) and decoding them again, against the lstat() calls that produced them,
// measured in the same run.
//
// TOVO_BENCH_ENTRIES sets the number of files (default 100000).
#include "udsentry.h"

#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Tovo::UDSEntry;
using Tovo::UDSEntryList;

namespace {
constexpr int Rounds = 3;
constexpr int BatchSize = 200;

// The best of three rounds of work, each after an untimed prepare (freeing the previous round's
// results, so their destruction is not counted as decoding).
template<typename Prepare, typename Work>
double bestOf(Prepare prepare, Work work)
{
    double best = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

template<typename Work>
double bestOf(Work work)
{
    return bestOf([] {}, work);
}

void print(const char *what, int count, double tovo, const char *baselineName, double baseline)
{
    std::printf("%-34s %d entries   tovo %.1f ms   %s %.1f ms   ratio %.2f\n", what, count, tovo, baselineName,
                baseline, tovo / baseline);
}
} // namespace

int main()
{
    const char *countText = std::getenv("TOVO_BENCH_ENTRIES");
    const int count = countText ? std::atoi(countText) : 100000;

    char dirTemplate[] = "/tmp/udsentrybench-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    std::vector<std::string> paths;
    std::vector<QString> names;
    paths.reserve(count);
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "document-%06d.txt", i);
        paths.push_back(dir + '/' + name);
        names.push_back(QString::fromLatin1(name));
        const int fd = ::open(paths.back().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
    }

    std::vector<struct stat> stats(count);
    long long check = 0;
    const double lstatMs = bestOf([&] {
        for (int i = 0; i < count; ++i) {
            ::lstat(paths[i].c_str(), &stats[i]);
            check += stats[i].st_ino;
        }
    });

    UDSEntryList entries;
    const double buildMs = bestOf(
        [&] {
            entries = UDSEntryList();
            entries.reserve(count);
        },
        [&] {
            for (int i = 0; i < count; ++i)
                entries.append(UDSEntry(stats[i], names[i]));
        });

    // Through the stream operators, as the worker writes and the handle reads a payload.
    std::vector<QByteArray> payloads;
    const double streamEncodeMs = bestOf([&] { payloads.clear(); },
                                         [&] {
                                             for (int first = 0; first < count; first += BatchSize) {
                                                 QByteArray payload;
                                                 QDataStream stream(&payload, QIODevice::WriteOnly);
                                                 for (int i = first; i < std::min(count, first + BatchSize); ++i)
                                                     stream << entries.at(i);
                                                 payloads.push_back(std::move(payload));
                                             }
                                         });
    qsizetype bytes = 0;
    for (const QByteArray &payload : payloads)
        bytes += payload.size();
    UDSEntryList decoded;
    const double streamDecodeMs = bestOf(
        [&] {
            decoded = UDSEntryList();
            decoded.reserve(count);
        },
        [&] {
            for (const QByteArray &payload : payloads) {
                QDataStream stream(payload);
                while (!stream.atEnd()) {
                    UDSEntry entry;
                    stream >> entry;
                    decoded.append(std::move(entry));
                }
            }
        });
    if (decoded != entries) {
        std::fprintf(stderr, "stream round trip lost entries\n");
        return 1;
    }

    // Through the payload helpers.
    const double listEncodeMs = bestOf([&] { payloads.clear(); },
                                       [&] {
                                           for (int first = 0; first < count; first += BatchSize)
                                               payloads.push_back(Tovo::encodeEntryList(entries.mid(first, BatchSize)));
                                       });
    const double listDecodeMs = bestOf(
        [&] {
            decoded = UDSEntryList();
            decoded.reserve(count);
        },
        [&] {
            UDSEntryList batch;
            for (const QByteArray &payload : payloads) {
                Tovo::decodeEntryList(payload, batch);
                decoded.append(batch);
            }
        });
    if (decoded != entries) {
        std::fprintf(stderr, "payload round trip lost entries\n");
        return 1;
    }

    print("encode+decode (stream operators)", count, streamEncodeMs + streamDecodeMs, "lstat", lstatMs);
    print("  encode only", count, streamEncodeMs, "lstat", lstatMs);
    print("  decode only", count, streamDecodeMs, "lstat", lstatMs);
    print("encode+decode (payload helpers)", count, listEncodeMs + listDecodeMs, "lstat", lstatMs);
    print("build from struct stat", count, buildMs, "lstat", lstatMs);
    std::printf("payload %.1f MiB, %.1f bytes per entry (checksum %lld)\n", bytes / 1048576.0, double(bytes) / count,
                check % 1000);

    for (const std::string &path : paths)
        ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
