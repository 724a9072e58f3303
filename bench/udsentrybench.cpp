// Entries of a 100,000-file listing: encoding them into list-entries payloads (batches of 200,
// as a worker sends them) and decoding them again, against the lstat() calls that produced them,
// measured in the same run.
//
// TOVO_BENCH_ENTRIES sets the number of files (default 100000).
#include "benchsupport.h"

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
using Bench::Rounds;

constexpr int RoundCount = 5;
// A count that is no multiple of this leaves a shorter last batch: 450 entries go out as 200, 200
// and 50.
constexpr int BatchSize = 200;

// Rounds of work in milliseconds, each after an untimed prepare (freeing the previous round's
// results, so their destruction is not counted as decoding).
template<typename Prepare, typename Work>
Rounds roundsOf(Prepare prepare, Work work)
{
    Rounds rounds;
    for (int round = 0; round < RoundCount; ++round) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        // Dividing by a double keeps fractions of a millisecond: 1,500,000 ns is recorded as 1.5.
        rounds.add(timer.nsecsElapsed() / 1e6);
    }
    return rounds;
}

// For work that needs no reset between rounds; an empty prepare step stands in.
template<typename Work>
Rounds roundsOf(Work work)
{
    return roundsOf([] {}, work);
}

void print(const char *what, int count, const Rounds &tovo, const char *baselineName, const Rounds &baseline)
{
    // Held in a local so that the pointer from constData() stays valid for the whole printRatio
    // call.
    const QByteArray figure = QByteArray(what) + ", " + QByteArray::number(count) + " entries";
    Bench::printRatio(figure.constData(), "ms", tovo, baselineName, baseline);
}
} // namespace

int main()
{
    const char *countText = std::getenv("TOVO_BENCH_ENTRIES");
    const int count = countText ? std::atoi(countText) : 100000;

    // A writable array, since mkdtemp() replaces the six X characters in place.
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
        // The files stay empty, as only their metadata is read. Each descriptor is closed at once,
        // so the number of open files does not grow with the count.
        const int fd = ::open(paths.back().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
    }

    // Sized up front so that lstat() writes straight into its slot. The last round's results are
    // the input of the build step, so this measurement has to come first.
    std::vector<struct stat> stats(count);
    long long check = 0;
    const Rounds lstatMs = roundsOf([&] {
        for (int i = 0; i < count; ++i) {
            ::lstat(paths[i].c_str(), &stats[i]);
            // Reads each result and feeds the checksum printed at the end, which keeps the loop's
            // outcome in use. It adds up over all rounds.
            check += stats[i].st_ino;
        }
    });

    UDSEntryList entries;
    const Rounds buildMs = roundsOf(
        [&] {
            // Dropping the old list and reserving room happen untimed, so the figure covers
            // constructing and appending entries, not growing the list. The list left by the last
            // round is what both encoders read and both decoders are checked against.
            entries = UDSEntryList();
            entries.reserve(count);
        },
        [&] {
            for (int i = 0; i < count; ++i)
                entries.append(UDSEntry(stats[i], names[i]));
        });

    // Through the stream operators, as the worker writes and the handle reads a payload.
    std::vector<QByteArray> payloads;
    // clear() keeps the vector's capacity, so rounds after the first do not pay for growing it
    // again.
    const Rounds streamEncodeMs = roundsOf([&] { payloads.clear(); },
                                           [&] {
                                               for (int first = 0; first < count; first += BatchSize) {
                                                   QByteArray payload;
                                                   QDataStream stream(&payload, QIODevice::WriteOnly);
                                                   for (int i = first; i < std::min(count, first + BatchSize); ++i)
                                                       stream << entries.at(i);
                                                   // The stream still points at payload, so nothing may
                                                   // be written through it after this move.
                                                   payloads.push_back(std::move(payload));
                                               }
                                           });
    // Counted before the helpers refill payloads, so the printed size is that of the stream
    // operators' output.
    qsizetype bytes = 0;
    for (const QByteArray &payload : payloads)
        bytes += payload.size();
    UDSEntryList decoded;
    const Rounds streamDecodeMs = roundsOf(
        [&] {
            decoded = UDSEntryList();
            decoded.reserve(count);
        },
        [&] {
            for (const QByteArray &payload : payloads) {
                QDataStream stream(payload);
                // These payloads carry no entry count; the end of the data ends the batch, so
                // reading an entry must consume exactly the bytes that writing it produced.
                while (!stream.atEnd()) {
                    UDSEntry entry;
                    stream >> entry;
                    decoded.append(std::move(entry));
                }
            }
        });
    // Compares order and content of the last round's result, outside the timed work.
    if (decoded != entries) {
        std::fprintf(stderr, "stream round trip lost entries\n");
        return 1;
    }

    // Through the payload helpers.
    const Rounds listEncodeMs =
        roundsOf([&] { payloads.clear(); },
                 [&] {
                     // mid() stops at the end of the list, so the last batch needs no std::min
                     // here. Taking the sublist is part of the timed work.
                     for (int first = 0; first < count; first += BatchSize)
                         payloads.push_back(Tovo::encodeEntryList(entries.mid(first, BatchSize)));
                 });
    const Rounds listDecodeMs = roundsOf(
        [&] {
            // Also discards the stream decoder's result, so the check below cannot pass on
            // leftovers.
            decoded = UDSEntryList();
            decoded.reserve(count);
        },
        [&] {
            // One list serves all payloads; the comparison below holds only if each decode
            // replaces what the previous one left in it.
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

    print("encode+decode (stream operators)", count, streamEncodeMs.plus(streamDecodeMs), "lstat", lstatMs);
    print("  encode only", count, streamEncodeMs, "lstat", lstatMs);
    print("  decode only", count, streamDecodeMs, "lstat", lstatMs);
    print("encode+decode (payload helpers)", count, listEncodeMs.plus(listDecodeMs), "lstat", lstatMs);
    print("build from struct stat", count, buildMs, "lstat", lstatMs);
    // For example, 20,000,000 bytes for 100,000 entries print as 19.1 MiB and 200.0 bytes per
    // entry.
    std::printf("payload %.1f MiB, %.1f bytes per entry (checksum %lld)\n", bytes / 1048576.0, double(bytes) / count,
                check % 1000);

    // The files go first, because rmdir() removes only an empty directory.
    for (const std::string &path : paths)
        ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
