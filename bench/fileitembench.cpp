// File items of a real folder: building them from the folder's entries, their accessors on first
// and cached calls, and the selection properties of 10,000 of them, each beside lstat() of the
// same paths measured in the same run. Figures are medians of the rounds with their spread.
//
// TOVO_BENCH_ITEMS sets the number of files (default 100000), TOVO_BENCH_SELECTION the size of
// the selection (default 10000), TOVO_BENCH_ROUNDS the rounds (default 5).
#include "mfileitem.h"
#include "mfileitemlist.h"
#include "mfileitemlistproperties.h"
#include "udsentry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Tovo::UDSEntry;

namespace {
// Unset, non-numeric, zero and negative values all give the fallback, so the result is at least 1.
// The code below relies on that: measure() needs one round or more, and print() divides by the
// item count.
int envNumber(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// One measurement in milliseconds: the middle round, the fastest and the slowest.
struct Figure
{
    double median;
    double low;
    double high;
};

// Runs prepare (untimed) and work `rounds` times; milliseconds.
Figure measure(int rounds, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        // Runs before the timer starts, so clearing or rebuilding items here stays out of the
        // figure.
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Sorting puts the median in the middle: index 2 of 5 rounds. An even number of rounds takes
    // the upper of the two middle times, index 2 of 4.
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

// The ratio divides whole-run medians, so both figures must cover the same number of items. The
// cost per item turns milliseconds into nanoseconds first: 50 ms over 100000 items is 500 ns.
void print(const char *what, int count, const Figure &tovo, const char *baselineName, const Figure &baseline)
{
    std::printf("%-36s %6d items   tovo %8.1f ms (%.1f-%.1f) %6.0f ns/item   %s %.1f ms   ratio %.2f\n", what, count,
                tovo.median, tovo.low, tovo.high, tovo.median * 1e6 / count, baselineName, baseline.median,
                tovo.median / baseline.median);
}

// Volatile, so the stores must happen and the loops that compute the totals can't be dropped as
// unused.
volatile size_t sink = 0;
} // namespace

int main()
{
    const int count = envNumber("TOVO_BENCH_ITEMS", 100000);
    // Capped at count, because the selection indexes both items and paths up to this size.
    const int selectionSize = std::min(count, envNumber("TOVO_BENCH_SELECTION", 10000));
    const int rounds = envNumber("TOVO_BENCH_ROUNDS", 5);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::perror("temporary folder");
        return 1;
    }
    std::vector<QByteArray> paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("document-%1.txt").arg(i, 6, 10, QLatin1Char('0'));
        // Every tenth file gets a leading dot, starting with ".document-000000.txt", so isHidden()
        // meets both answers.
        paths.push_back(QFile::encodeName(dir.filePath(i % 10 == 0 ? QLatin1Char('.') + name : name)));
        const int fd = ::open(paths.back().constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
    }

    // What the file worker sends for the folder: one stat entry per file.
    std::vector<UDSEntry> entries;
    entries.reserve(count);
    for (const QByteArray &path : paths) {
        struct stat info;
        ::lstat(path.constData(), &info);
        // The entry gets the bare file name: everything after the last slash of the path.
        entries.emplace_back(info, QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)));
    }
    const QUrl folder = QUrl::fromLocalFile(dir.path());

    auto lstatAll = [&](int n) {
        // The returned lambda outlives this call, so n is captured by value; paths lives in main
        // and can be held by reference.
        return [&paths, n] {
            struct stat info;
            size_t total = 0;
            for (int i = 0; i < n; ++i) {
                // The files are empty, so the added 1 is what makes each successful lstat() count
                // in the total.
                total += ::lstat(paths[size_t(i)].constData(), &info) == 0 ? size_t(info.st_size) + 1 : 0;
            }
            sink = total;
        };
    };
    const Figure baseline = measure(
        rounds, [] {}, lstatAll(count));

    std::vector<MFileItem> items;
    auto build = [&] {
        // clear() keeps the vector's capacity, so only the first round allocates its storage here.
        items.reserve(size_t(count));
        for (const UDSEntry &entry : entries) {
            items.emplace_back(entry, folder, true, true);
        }
    };
    print("items from entries", count,
          measure(
              rounds, [&] { items.clear(); }, build),
          "lstat", baseline);

    // Accessors: the first call fills the item's caches, the second reads them.
    struct Accessor
    {
        const char *name;
        const char *cachedName;
        std::function<size_t(const MFileItem &)> call;
    };
    // Each accessor's result is reduced to a size_t, so one summing loop serves them all.
    const Accessor accessors[] = {
        {"permissionsString, first call", "permissionsString, cached",
         [](const MFileItem &item) { return size_t(item.permissionsString().size()); }},
        {"isHidden, first call", "isHidden, cached", [](const MFileItem &item) { return size_t(item.isHidden()); }},
        {"user, first call", "user, cached", [](const MFileItem &item) { return size_t(item.user().size()); }},
        {"group, first call", "group, cached", [](const MFileItem &item) { return size_t(item.group().size()); }},
        {"isReadable, first call", "isReadable, cached",
         [](const MFileItem &item) { return size_t(item.isReadable()); }},
    };
    for (const Accessor &accessor : accessors) {
        auto callAll = [&] {
            size_t total = 0;
            for (const MFileItem &item : items) {
                total += accessor.call(item);
            }
            sink = total;
        };
        const Figure first = measure(
            rounds,
            [&] {
                // Without the clear, build() would append to the items of the round before, whose
                // caches are already filled.
                items.clear();
                build();
            },
            callAll);
        print(accessor.name, count, first, "lstat", baseline);
        // Nothing is prepared here: the items are those the last first-call round left behind,
        // with this accessor already called on each. The two measurements therefore have to run in
        // this order.
        print(accessor.cachedName, count,
              measure(
                  rounds, [] {}, callAll),
              "lstat", baseline);
    }

    // Taken from the last rebuild in the loop above, so isReadable() is the only accessor of the
    // table already called on these items.
    MFileItemList selection;
    selection.reserve(selectionSize);
    for (int i = 0; i < selectionSize; ++i) {
        selection.append(items[size_t(i)]);
    }
    // A separate baseline over selectionSize paths, since the one for count files would skew the
    // ratio.
    const Figure selectionBaseline = measure(
        rounds, [] {}, lstatAll(selectionSize));
    MFileItemListProperties properties;
    print("selection properties (setItems)", selectionSize,
          measure(
              rounds, [] {}, [&] { properties.setItems(selection); }),
          "lstat", selectionBaseline);
    sink = properties.supportsDeleting() ? 1 : 0;
    return 0;
}
