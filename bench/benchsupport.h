#pragma once
// What the benchmarks share: sizes from the environment, rounds measured as a median with the
// spread, one line per figure beside its baseline, running a job to its end and the raw
// socket-pair copy that stands for "moving a file's bytes to another process".
#include "mjob.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Bench {

inline qint64 envNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// Writes a file of the size with bytes that neither compress nor repeat in short runs.
inline void writePatternFile(const QString &path, qint64 megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + i / 4096);
    for (qint64 written = 0; written < megabytes * 1024 * 1024; written += block.size())
        file.write(block.constData(), qMin<qint64>(block.size(), megabytes * 1024 * 1024 - written));
}

// The median and the spread (largest minus smallest) of a few rounds.
struct Rounds
{
    QList<double> values;

    void add(double value) { values.append(value); }
    double median() const
    {
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted.at(sorted.size() / 2);
    }
    double spread() const
    {
        if (values.isEmpty()) {
            return 0;
        }
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return *high - *low;
    }
};

inline double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs round `rounds` times; each returns its own measurement.
inline Rounds measure(int rounds, const std::function<double()> &round)
{
    Rounds result;
    for (int i = 0; i < rounds; ++i) {
        result.add(round());
    }
    return result;
}

// One line: the median and spread of the rounds beside the baseline's, and their ratio.
inline void printRatio(const char *what, const char *unit, const Rounds &tovo, const char *baselineName,
                       const Rounds &baseline)
{
    const double base = baseline.median();
    std::printf("%-38s tovo %9.2f %s (spread %7.2f)   %-16s %9.2f %s (spread %7.2f)   ratio %.2f\n", what,
                tovo.median(), unit, tovo.spread(), baselineName, base, unit, baseline.spread(),
                base > 0 ? tovo.median() / base : 0.0);
    std::fflush(stdout);
}

// The same in milliseconds.
inline void report(const QString &what, const Rounds &tovo, const char *baselineName, const Rounds &baseline)
{
    printRatio(qPrintable(what), "ms", tovo, baselineName, baseline);
}

// Runs a program to its end; milliseconds.
inline double runProgram(const QString &program, const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(program, arguments);
    if (status != 0) {
        std::fprintf(stderr, "%s failed: %d\n", qPrintable(program), status);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Turns the event loop until the job's result; its error code.
inline int runJob(MJob *job)
{
    int error = -1;
    QEventLoop loop;
    QObject::connect(job, &MJob::result, &loop, [&](MJob *finished) {
        error = finished->error();
        loop.quit();
    });
    loop.exec();
    return error;
}

// Writes all of n bytes; false when the other end went away.
inline bool writeAll(int fd, const char *data, ssize_t n)
{
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, data + done, size_t(n - done));
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

// Reads the file and writes it into one end of an AF_UNIX socket pair that a second thread
// drains: the least any transfer of the file to another thread or process costs. With relay, a
// third thread reads that pair and writes a second one, which the draining thread reads: the
// least a hand-over from one peer to another through this process costs. Milliseconds.
inline double socketPairCopyMs(const QByteArray &path, qint64 &bytes, bool relay = false)
{
    int pair[2];
    int second[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0
        || (relay && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, second) != 0)) {
        bytes = -1;
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    qint64 received = 0;
    std::thread relayer;
    if (relay) {
        relayer = std::thread([from = pair[1], to = second[0]] {
            QByteArray buffer(1024 * 1024, Qt::Uninitialized);
            while (true) {
                const ssize_t n = ::read(from, buffer.data(), size_t(buffer.size()));
                if (n <= 0 || !writeAll(to, buffer.constData(), n))
                    break;
            }
            ::close(to);
        });
    }
    std::thread reader([&received, fd = relay ? second[1] : pair[1]] {
        QByteArray buffer(1024 * 1024, Qt::Uninitialized);
        while (true) {
            const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
            if (n <= 0)
                break;
            received += n;
        }
    });
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    while (fd >= 0) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n <= 0)
            break;
        if (!writeAll(pair[0], buffer.constData(), n))
            break;
    }
    if (fd >= 0)
        ::close(fd);
    ::close(pair[0]);
    if (relayer.joinable())
        relayer.join();
    reader.join();
    ::close(pair[1]);
    if (relay)
        ::close(second[1]);
    bytes = received;
    return double(timer.nsecsElapsed()) / 1e6;
}
} // namespace Bench
