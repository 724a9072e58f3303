// Stat jobs against their baselines, each measured in the same run:
//  - sequential stat jobs on a reused "file" worker in a thread, beside the bare command round
//    trip on a worker handle (CMD_STAT answered by an entry and finished) and beside the system
//    call itself (fstatat in a loop);
//  - the cost per job of queueing 1,000 and 100,000 jobs at once, and memory per queued job;
//  - the `tovo stat` process beside stat(1) on the same file.
#include "packing_p.h"
#include "scheduler_p.h"
#include "statjob.h"
#include "worker.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

extern char **environ;

namespace {

using Tovo::pack;

// The figures of the rounds of one measurement.
class Rounds
{
public:
    void add(double value) { m_values.push_back(value); }
    double median() const
    {
        std::vector<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : (n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2);
    }
    double min() const { return m_values.empty() ? 0 : *std::min_element(m_values.begin(), m_values.end()); }
    double max() const { return m_values.empty() ? 0 : *std::max_element(m_values.begin(), m_values.end()); }

private:
    std::vector<double> m_values;
};

// The median of each, with the spread of its rounds, and the ratio of the medians.
void printRounds(const char *figure, const Rounds &tovo, const char *baseName, const Rounds &base, const char *unit)
{
    std::printf("%-34s tovo %8.2f %s (%.2f-%.2f)   %s %8.2f %s (%.2f-%.2f)   ratio %.2f\n", figure, tovo.median(), unit,
                tovo.min(), tovo.max(), baseName, base.median(), unit, base.min(), base.max(),
                tovo.median() / base.median());
}

// fstatat of the file, one call after another, as the file worker's stat makes it; µs per call.
double rawFstatat(const QByteArray &path, int count, int *failures)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        struct stat buff;
        if (::fstatat(AT_FDCWD, path.constData(), &buff, AT_SYMLINK_NOFOLLOW) != 0) {
            ++*failures;
        }
    }
    return double(timer.nsecsElapsed()) / 1000.0 / count;
}

// Round trips of CMD_STAT on one connected worker handle, one in flight; µs per round trip.
double bareRoundTrip(Tovo::Worker *worker, const QUrl &url, int count)
{
    const QByteArray packed = pack(url);
    int done = 0;
    QEventLoop loop;
    QElapsedTimer timer;
    const auto connection = QObject::connect(worker, &Tovo::WorkerInterface::finished, &loop, [&]() {
        if (++done == count) {
            loop.quit();
        } else {
            worker->send(Tovo::CMD_STAT, packed);
        }
    });
    timer.start();
    worker->send(Tovo::CMD_STAT, packed);
    loop.exec();
    QObject::disconnect(connection);
    return double(timer.nsecsElapsed()) / 1000.0 / count;
}

// Stat jobs one after another, each started from the previous one's result; µs per job.
double sequentialStatJobs(const QUrl &url, int count, int *failures)
{
    int done = 0;
    QEventLoop loop;
    QElapsedTimer timer;
    std::function<void()> next = [&]() {
        Tovo::StatJob *job = Tovo::stat(url, Tovo::HideProgressInfo);
        QObject::connect(job, &MJob::result, &loop, [&](MJob *finished) {
            if (finished->error()) {
                ++*failures;
            }
            if (++done == count) {
                loop.quit();
            } else {
                next();
            }
        });
    };
    timer.start();
    next();
    loop.exec();
    return double(timer.nsecsElapsed()) / 1000.0 / count;
}

struct QueueFigures
{
    double queueUs; // per job: creation and queueing
    double killUs; // per job: killing while queued
    double bytesPerJob;
};

QueueFigures queueJobs(const QUrl &url, int count)
{
    std::vector<Tovo::StatJob *> jobs;
    jobs.reserve(count);
    const size_t before = mallinfo2().uordblks;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        jobs.push_back(Tovo::stat(url, Tovo::HideProgressInfo));
    }
    const qint64 queueNs = timer.nsecsElapsed();
    const size_t after = mallinfo2().uordblks;
    timer.restart();
    for (Tovo::StatJob *job : jobs) {
        job->kill();
    }
    const qint64 killNs = timer.nsecsElapsed();
    // Let the killed jobs delete themselves before the next round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return {double(queueNs) / 1000.0 / count, double(killNs) / 1000.0 / count, double(after - before) / count};
}

// Each round measures as many jobs in batches of 1,000 as in one batch of largeCount, right
// after each other, so that noise from the rest of the machine weighs on both alike; the best
// round counts.
void measureQueueing(const QUrl &url, int largeCount, const char *note)
{
    constexpr int SmallCount = 1000;
    queueJobs(url, SmallCount); // warm-up
    QueueFigures small{1e9, 1e9, 0};
    QueueFigures large{1e9, 1e9, 0};
    for (int round = 0; round < 3; ++round) {
        QueueFigures batches{0, 0, 0};
        const int batchCount = largeCount / SmallCount;
        for (int batch = 0; batch < batchCount; ++batch) {
            const QueueFigures one = queueJobs(url, SmallCount);
            batches.queueUs += one.queueUs / batchCount;
            batches.killUs += one.killUs / batchCount;
        }
        const QueueFigures whole = queueJobs(url, largeCount);
        small.queueUs = std::min(small.queueUs, batches.queueUs);
        small.killUs = std::min(small.killUs, batches.killUs);
        large.queueUs = std::min(large.queueUs, whole.queueUs);
        large.killUs = std::min(large.killUs, whole.killUs);
        large.bytesPerJob = whole.bytesPerJob;
    }
    const QByteArray queueLabel = QByteArray("queue ") + QByteArray::number(largeCount) + " jobs" + note;
    const QByteArray killLabel = QByteArray("kill ") + QByteArray::number(largeCount) + " queued" + note;
    std::printf("%-34s per job %6.3f us   at 1000: %6.3f us   ratio %.2f\n", queueLabel.constData(), large.queueUs,
                small.queueUs, large.queueUs / small.queueUs);
    std::printf("%-34s per job %6.3f us   at 1000: %6.3f us   ratio %.2f\n", killLabel.constData(), large.killUs,
                small.killUs, large.killUs / small.killUs);
    if (!*note) {
        std::printf("%-34s %.0f bytes\n", "memory per queued job", large.bytesPerJob);
    }
}

// Wall time of each run of the program to its end, in ms.
Rounds processRuns(const QList<QByteArray> &arguments, int count)
{
    Rounds rounds;
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.constData()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", argv[0]);
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        rounds.add(double(timer.nsecsElapsed()) / 1e6);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s failed with status %d\n", argv[0], status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return rounds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR));
    const int scale =
        qEnvironmentVariableIntValue("TOVO_BENCH_SCALE") > 0 ? qEnvironmentVariableIntValue("TOVO_BENCH_SCALE") : 1;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("some content\n") < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QUrl url = QUrl::fromLocalFile(path);

    // TOVO_BENCH_ONLY=queue runs only the queueing figures, =jobs only sequential stat jobs
    // (for profiling).
    const QByteArray only = qgetenv("TOVO_BENCH_ONLY");
    const bool onlyQueue = only == "queue";
    if (only == "jobs") {
        int failures = 0;
        const double us = sequentialStatJobs(url, 20000 / scale, &failures);
        std::printf("%-34s %.2f us, %d failed\n", "stat job, sequential", us, failures);
        return failures ? 1 : 0;
    }
    if (!onlyQueue) {
        // The bare round trip, on its own handle.
        int error = 0;
        QString errorText;
        Tovo::Worker *worker = Tovo::Worker::createWorker(QStringLiteral("file"), url, error, errorText);
        if (!worker) {
            std::fprintf(stderr, "no file worker: %s\n", qPrintable(errorText));
            return 1;
        }
        worker->setConfig(Tovo::MetaData());
        worker->setHost(QString(), 0, QString(), QString());

        const int roundTrips = 4000 / scale;
        const QByteArray localPath = QFile::encodeName(path);
        int failures = 0;
        bareRoundTrip(worker, url, 500); // connects and warms up
        sequentialStatJobs(url, 500, &failures); // creates the scheduler's worker
        rawFstatat(localPath, roundTrips, &failures);
        Rounds bare;
        Rounds jobs;
        Rounds syscall;
        // Alternate the three in short rounds, so that noise from the rest of the machine hits
        // them alike.
        const int rounds = qEnvironmentVariableIntValue("TOVO_BENCH_ROUNDS") > 0
                               ? qEnvironmentVariableIntValue("TOVO_BENCH_ROUNDS")
                               : 10;
        for (int round = 0; round < rounds; ++round) {
            bare.add(bareRoundTrip(worker, url, roundTrips));
            jobs.add(sequentialStatJobs(url, roundTrips, &failures));
            syscall.add(rawFstatat(localPath, roundTrips, &failures));
        }
        worker->kill();
        if (failures) {
            std::fprintf(stderr, "%d stat jobs or calls failed\n", failures);
            return 1;
        }
        printRounds("stat job, sequential, file thread", jobs, "bare round trip", bare, "us");
        printRounds("stat job, sequential, file thread", jobs, "fstatat", syscall, "us");
        std::printf("%-34s %.0f jobs/s\n", "stat jobs per second", 1e6 / jobs.median());
    }

    // Queueing: per-job cost at 1,000 and 100,000 jobs queued at once. The second pair runs
    // with an allocator that keeps freed memory, which leaves out the kernel's cost of faulting
    // in fresh pages for 100,000 jobs after the allocator gave the last round's back.
    measureQueueing(url, 100000 / scale, "");
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    measureQueueing(url, 100000 / scale, ", memory kept");
    if (onlyQueue) {
        return 0;
    }

    // Whole processes.
    const QString statProgram = QStandardPaths::findExecutable(QStringLiteral("stat"));
    if (statProgram.isEmpty()) {
        std::fprintf(stderr, "no stat(1) on PATH\n");
        return 1;
    }
    const int runs = std::max(5, 30 / scale);
    const QByteArray file = QFile::encodeName(path);
    processRuns({QByteArrayLiteral(TOVO_EXECUTABLE), "stat", file}, 3);
    processRuns({QFile::encodeName(statProgram), file}, 3);
    const Rounds tovoMs = processRuns({QByteArrayLiteral(TOVO_EXECUTABLE), "stat", file}, runs);
    const Rounds statMs = processRuns({QFile::encodeName(statProgram), file}, runs);
    printRounds("tovo stat process", tovoMs, "stat(1)", statMs, "ms");
    return 0;
}
