// Stat jobs against their baselines, each measured in the same run, in rounds taken in turns so
// that noise from the rest of the machine weighs on both alike:
//  - sequential stat jobs on a reused "file" worker, beside the bare command round trip on a
//    worker handle (CMD_STAT answered by an entry and finished) and beside the system call
//    itself (fstatat in a loop);
//  - 64 stat jobs in flight on one host: jobs per second beside the sequential jobs of the same
//    run, and the application thread's CPU time per job beside that of 64 bare round trips in
//    flight on 64 worker handles;
//  - both with the worker in a thread and, from a second run of this program with
//    TOVO_ENABLE_WORKER_THREADS=0, in a tovoworker process;
//  - the cost per job of queueing 1,000 and 100,000 jobs at once, and memory per queued job;
//  - the `tovo stat` process beside a minimal Qt Core + Network program that does one lstat and
//    prints it, and beside stat(1): the project's share is what it costs above the Qt program;
//    the same program with Qt Gui loaded shows how much of that share Qt Gui's start-up is.
// Sizes: TOVO_BENCH_SCALE divides the job counts (default 1), TOVO_BENCH_ROUNDS (default 5),
// TOVO_BENCH_IN_FLIGHT (default 64). TOVO_BENCH_ONLY=jobs runs only sequential stat jobs and
// =inflight only the jobs in flight, for profiling.
#include "benchsupport.h"

#include "packing_p.h"
#include "scheduler_p.h"
#include "statjob.h"
#include "worker.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Bench::Rounds;
using Tovo::pack;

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

Tovo::Worker *connectedFileWorker(const QUrl &url)
{
    int error = 0;
    QString errorText;
    Tovo::Worker *worker = Tovo::Worker::createWorker(QStringLiteral("file"), url, error, errorText);
    if (!worker) {
        std::fprintf(stderr, "no file worker: %s\n", qPrintable(errorText));
        std::exit(1);
    }
    worker->setConfig(Tovo::MetaData());
    worker->setHost(QString(), 0, QString(), QString());
    return worker;
}

// What one measurement of `count` operations gives: wall time and the CPU time of this thread.
struct Run
{
    double wallNs = 0;
    double cpuNs = 0;
};

// Round trips of CMD_STAT on the handles, each with one in flight, `count` in all.
Run bareRoundTrips(const QList<Tovo::Worker *> &workers, const QUrl &url, int count)
{
    const QByteArray packed = pack(url);
    int sent = 0;
    int done = 0;
    QEventLoop loop;
    QList<QMetaObject::Connection> connections;
    for (Tovo::Worker *worker : workers) {
        connections << QObject::connect(worker, &Tovo::WorkerInterface::finished, &loop, [&, worker]() {
            if (++done == count) {
                loop.quit();
            } else if (sent < count) {
                ++sent;
                worker->send(Tovo::CMD_STAT, packed);
            }
        });
    }
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = Bench::threadCpuNs();
    for (Tovo::Worker *worker : workers) {
        if (sent < count) {
            ++sent;
            worker->send(Tovo::CMD_STAT, packed);
        }
    }
    loop.exec();
    const Run run{double(timer.nsecsElapsed()), double(Bench::threadCpuNs() - cpu)};
    for (const QMetaObject::Connection &connection : std::as_const(connections)) {
        QObject::disconnect(connection);
    }
    return run;
}

// Stat jobs with `inFlight` of them running at any time, each started from a result, `count`
// in all.
Run statJobs(const QUrl &url, int count, int inFlight, int *failures)
{
    int started = 0;
    int done = 0;
    QEventLoop loop;
    std::function<void()> next = [&]() {
        ++started;
        Tovo::StatJob *job = Tovo::stat(url, Tovo::HideProgressInfo);
        QObject::connect(job, &MJob::result, &loop, [&](MJob *finished) {
            if (finished->error()) {
                ++*failures;
            }
            if (++done == count) {
                loop.quit();
            } else if (started < count) {
                next();
            }
        });
    };
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = Bench::threadCpuNs();
    for (int i = 0; i < inFlight && started < count; ++i) {
        next();
    }
    loop.exec();
    return {double(timer.nsecsElapsed()), double(Bench::threadCpuNs() - cpu)};
}

double usPerItem(const Run &run, int count)
{
    return run.wallNs / 1000.0 / count;
}

double perSecond(const Run &run, int count)
{
    return count * 1e9 / run.wallNs;
}

double cpuUsPerItem(const Run &run, int count)
{
    return run.cpuNs / 1000.0 / count;
}

// The figures of one way of running the worker: in a thread, or in a tovoworker process.
void workerFigures(const QString &path, const char *mode, int scale, int rounds, int inFlight)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const QByteArray localPath = QFile::encodeName(path);
    const int sequentialCount = 2000 / scale;
    const int inFlightCount = 10000 / scale;
    int failures = 0;

    // The sequential rounds come first, while only one worker of each kind exists: every idle
    // worker's socket is one more descriptor for each turn of the event loop to look at, a cost
    // the jobs in flight would otherwise leave on the sequential figures.
    Tovo::Worker *bare = connectedFileWorker(url);
    bareRoundTrips({bare}, url, 500);
    statJobs(url, 500, 1, &failures);
    rawFstatat(localPath, sequentialCount, &failures);
    Rounds bareUs;
    Rounds jobUs;
    Rounds syscallUs;
    Rounds sequentialPerSecond;
    for (int round = 0; round < rounds; ++round) {
        bareUs.add(usPerItem(bareRoundTrips({bare}, url, sequentialCount), sequentialCount));
        const Run sequential = statJobs(url, sequentialCount, 1, &failures);
        jobUs.add(usPerItem(sequential, sequentialCount));
        sequentialPerSecond.add(perSecond(sequential, sequentialCount));
        syscallUs.add(rawFstatat(localPath, sequentialCount, &failures));
    }

    QList<Tovo::Worker *> bareInFlight;
    for (int i = 0; i < inFlight; ++i) {
        bareInFlight << connectedFileWorker(url);
    }
    // Connects the handles, makes the scheduler's workers, and warms up.
    bareRoundTrips(bareInFlight, url, inFlight * 20);
    statJobs(url, inFlight * 20, inFlight, &failures);
    Rounds inFlightPerSecond;
    Rounds inFlightCpuUs;
    Rounds bareInFlightCpuUs;
    for (int round = 0; round < rounds; ++round) {
        const Run many = statJobs(url, inFlightCount, inFlight, &failures);
        inFlightPerSecond.add(perSecond(many, inFlightCount));
        inFlightCpuUs.add(cpuUsPerItem(many, inFlightCount));
        bareInFlightCpuUs.add(cpuUsPerItem(bareRoundTrips(bareInFlight, url, inFlightCount), inFlightCount));
    }
    bare->kill();
    for (Tovo::Worker *worker : std::as_const(bareInFlight)) {
        worker->kill();
    }
    if (failures) {
        std::fprintf(stderr, "%d stat jobs or calls failed\n", failures);
        std::exit(1);
    }
    const QByteArray sequentialName = QByteArray("stat job, sequential, ") + mode;
    const QByteArray inFlightName = QByteArray("stat jobs, ") + QByteArray::number(inFlight) + " in flight, " + mode;
    const QByteArray cpuName = QByteArray("app CPU per job, ") + QByteArray::number(inFlight) + " in flight, " + mode;
    Bench::printRatio(sequentialName.constData(), "us", jobUs, "bare round trip", bareUs);
    Bench::printRatio(sequentialName.constData(), "us", jobUs, "fstatat", syscallUs);
    Bench::printRatio(inFlightName.constData(), "jobs/s", inFlightPerSecond, "sequential", sequentialPerSecond);
    Bench::printRatio(cpuName.constData(), "us", inFlightCpuUs, "bare round trips in flight", bareInFlightCpuUs);
}

// Queueing `count` jobs at once and killing them while queued; µs per job, and the memory each
// queued job holds.
struct QueueFigures
{
    double queueUs;
    double killUs;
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
// after each other: queueing many jobs must cost no more per job than queueing a few.
void measureQueueing(const QUrl &url, int largeCount, int rounds, const char *note)
{
    constexpr int SmallCount = 1000;
    queueJobs(url, SmallCount); // warm-up
    Rounds smallQueue;
    Rounds smallKill;
    Rounds largeQueue;
    Rounds largeKill;
    double bytesPerJob = 0;
    const int batchCount = std::max(1, largeCount / SmallCount);
    for (int round = 0; round < rounds; ++round) {
        double queueUs = 0;
        double killUs = 0;
        for (int batch = 0; batch < batchCount; ++batch) {
            const QueueFigures one = queueJobs(url, SmallCount);
            queueUs += one.queueUs / batchCount;
            killUs += one.killUs / batchCount;
        }
        smallQueue.add(queueUs);
        smallKill.add(killUs);
        const QueueFigures whole = queueJobs(url, largeCount);
        largeQueue.add(whole.queueUs);
        largeKill.add(whole.killUs);
        bytesPerJob = whole.bytesPerJob;
    }
    const QByteArray queueLabel = QByteArray("queue ") + QByteArray::number(largeCount) + " jobs" + note;
    const QByteArray killLabel = QByteArray("kill ") + QByteArray::number(largeCount) + " queued" + note;
    Bench::printRatio(queueLabel.constData(), "us/job", largeQueue, "at 1000", smallQueue);
    Bench::printRatio(killLabel.constData(), "us/job", largeKill, "at 1000", smallKill);
    if (!*note) {
        std::printf("%-40s %.0f bytes\n", "memory per queued job", bytesPerJob);
    }
}

// Whole processes, in turns: `tovo stat` with the worker in a thread and in a process, the
// minimal Qt program and stat(1), all on the same file.
void processFigures(const QByteArray &file, int runs)
{
    const QString statProgram = QStandardPaths::findExecutable(QStringLiteral("stat"));
    if (statProgram.isEmpty()) {
        std::fprintf(stderr, "no stat(1) on PATH\n");
        std::exit(1);
    }
    const QList<QByteArray> tovo{QByteArrayLiteral(TOVO_EXECUTABLE), "stat", file};
    const QList<QByteArray> floor{QByteArrayLiteral(QT_FLOOR_EXECUTABLE), file};
    const QList<QByteArray> guiFloor{QByteArrayLiteral(QT_GUI_FLOOR_EXECUTABLE), file};
    const QList<QByteArray> stat{QFile::encodeName(statProgram), file};
    const QList<QByteArray> threads = Bench::environmentWith({"TOVO_ENABLE_WORKER_THREADS"});
    const QList<QByteArray> processes = Bench::environmentWith({"TOVO_ENABLE_WORKER_THREADS=0"});
    Rounds tovoMs;
    Rounds tovoProcessMs;
    Rounds floorMs;
    Rounds guiFloorMs;
    Rounds statMs;
    Rounds shareMs;
    Rounds guiShareMs;
    for (int i = -3; i < runs; ++i) {
        const double t = Bench::spawnAndWaitMs(tovo, threads);
        const double q = Bench::spawnAndWaitMs(floor);
        const double p = Bench::spawnAndWaitMs(tovo, processes);
        const double s = Bench::spawnAndWaitMs(stat);
        const double g = Bench::spawnAndWaitMs(guiFloor);
        if (t < 0 || q < 0 || p < 0 || s < 0 || g < 0) {
            std::fprintf(stderr, "a program of the process figures failed\n");
            std::exit(1);
        }
        if (i < 0) {
            continue; // warm-up: page cache and dynamic loader
        }
        tovoMs.add(t);
        floorMs.add(q);
        tovoProcessMs.add(p);
        statMs.add(s);
        guiFloorMs.add(g);
        shareMs.add(t - q);
        guiShareMs.add(t - g);
    }
    Bench::printRatio("tovo stat process, thread worker", "ms", tovoMs, "Qt Core+Network lstat", floorMs);
    Bench::printRatio("tovo stat process, thread worker", "ms", tovoMs, "stat(1)", statMs);
    Bench::printRatio("tovo stat process, thread worker", "ms", tovoMs, "Qt Core+Network+Gui lstat", guiFloorMs);
    Bench::printRatio("tovo stat process, process worker", "ms", tovoProcessMs, "Qt Core+Network lstat", floorMs);
    std::printf("%-40s %.2f ms (spread %.2f), each run against the Qt program run beside it\n",
                "tovo's share above the Qt program", shareMs.median(), shareMs.spread());
    std::printf("%-40s %.2f ms (spread %.2f), each run against the Qt Gui program run beside it\n",
                "tovo's share above the Qt Gui program", guiShareMs.median(), guiShareMs.spread());
}

} // namespace

int main(int argc, char **argv)
{
    const bool processMode = Bench::isProcessWorkerRun(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR));
    const int scale = int(Bench::envNumber("TOVO_BENCH_SCALE", 1));
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 5));
    const int inFlight = int(Bench::envNumber("TOVO_BENCH_IN_FLIGHT", 64));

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

    const QByteArray only = qgetenv("TOVO_BENCH_ONLY");
    if (only == "jobs" || only == "inflight") {
        int failures = 0;
        const int count = 20000 / scale;
        const int concurrency = only == "jobs" ? 1 : inFlight;
        statJobs(url, 500, concurrency, &failures);
        const Run run = statJobs(url, count, concurrency, &failures);
        std::printf("%d stat jobs, %d in flight: %.2f us each, %.2f us of CPU, %d failed\n", count, concurrency,
                    usPerItem(run, count), cpuUsPerItem(run, count), failures);
        return failures ? 1 : 0;
    }

    workerFigures(path, processMode ? "process" : "thread", scale, rounds, inFlight);
    if (processMode) {
        return 0;
    }
    if (Bench::runWithProcessWorkers() != 0) {
        return 1;
    }

    // Queueing: per-job cost at 1,000 and 100,000 jobs queued at once. The second pair runs
    // with an allocator that keeps freed memory, which leaves out the kernel's cost of faulting
    // in fresh pages for 100,000 jobs after the allocator gave the last round's back.
    const int queueRounds = std::max(3, rounds / 2);
    measureQueueing(url, 100000 / scale, queueRounds, "");
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    measureQueueing(url, 100000 / scale, queueRounds, ", memory kept");

    processFigures(QFile::encodeName(path), std::max(5, 20 / scale));
    return 0;
}
