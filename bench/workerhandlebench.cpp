// The worker handle with the real "file" worker, in a thread and as a tovoworker process, each
// figure the median and spread of its rounds beside raw baselines measured in the same run, the
// rounds taken in turns:
//   start-up     createWorker to the first message   vs  a QThread that writes one byte to a
//                                                         socket pair, and one that connects to a
//                                                         socket bound for it and says one byte;
//                                                         posix_spawn of /bin/true and of
//                                                         tovoworker itself for the process
//   stat         one stat answered by entry+finished  vs  AF_UNIX ping-pong of the same sizes + lstat
//   get          a get of a 1 GiB file                vs  read() into an AF_UNIX socket pair
// The process figures come from a second run of this program with TOVO_ENABLE_WORKER_THREADS=0,
// since a process decides once how its workers run. TOVO_BENCH_GET_MB shrinks the file,
// TOVO_BENCH_ROUNDS (default 5) sets the rounds.
#include "benchsupport.h"

#include "packing_p.h"
#include "udsentry.h"
#include "worker.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {
// Starts per round of a start-up figure, and stats per round of the stat figure.
constexpr int StartupRounds = 10;
constexpr int StatRounds = 2000;
constexpr qsizetype GetChunk = 1024 * 1024;

using Bench::Rounds;
using Tovo::pack;

QByteArray figureName(const char *figure, const char *mode)
{
    return QByteArray(figure) + ", " + mode;
}

bool fullWrite(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool fullRead(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Runs the event loop, sleeping while there is nothing to do, until `done` says so.
template<typename Done>
void spin(Done done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

Tovo::Worker *createFileWorker()
{
    int error = 0;
    QString errorText;
    Tovo::Worker *worker = Tovo::Worker::createWorker(QStringLiteral("file"), QUrl(), error, errorText);
    if (!worker) {
        std::fprintf(stderr, "cannot create a file worker: %s\n", qPrintable(errorText));
        std::exit(1);
    }
    return worker;
}

// createWorker to the first message: the worker answers a queued status request when it connects.
double tovoStartup()
{
    QElapsedTimer timer;
    qint64 total = 0;
    for (int i = 0; i < StartupRounds; ++i) {
        timer.start();
        Tovo::Worker *worker = createFileWorker();
        bool answered = false;
        QObject::connect(worker, &Tovo::Worker::workerStatus, [&answered] { answered = true; });
        worker->send(Tovo::CMD_WORKER_STATUS);
        spin([&] { return answered; });
        total += timer.nsecsElapsed();
        worker->kill();
    }
    return total / 1e6 / StartupRounds;
}

QByteArray listenPath(const QTemporaryDir &dir, int &listener)
{
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("s")));
    ::unlink(path.constData());
    listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.constData());
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::listen(listener, 1);
    return path;
}

int connectTo(const QByteArray &path)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.constData());
    ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    return s;
}

// A QThread that writes one byte to a socket pair: a thread and a channel at the least.
double rawThreadSocketPairStartup()
{
    QElapsedTimer timer;
    qint64 total = 0;
    for (int i = 0; i < StartupRounds; ++i) {
        timer.start();
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        QThread *peer = QThread::create([fd = pair[1]] { fullWrite(fd, "x", 1); });
        peer->start();
        char byte;
        fullRead(pair[0], &byte, 1);
        total += timer.nsecsElapsed();
        peer->wait();
        delete peer;
        ::close(pair[0]);
        ::close(pair[1]);
    }
    return total / 1e6 / StartupRounds;
}

// A QThread that connects to a socket bound for it and says one byte: what a worker thread's
// start needs at the least, since its channel has a name.
double rawThreadConnectStartup(const QTemporaryDir &dir)
{
    QElapsedTimer timer;
    qint64 total = 0;
    for (int i = 0; i < StartupRounds; ++i) {
        timer.start();
        int listener = -1;
        const QByteArray path = listenPath(dir, listener);
        QThread *peer = QThread::create([&path] {
            const int s = connectTo(path);
            fullWrite(s, "x", 1);
            ::close(s);
        });
        peer->start();
        const int c = ::accept(listener, nullptr, nullptr);
        char byte;
        fullRead(c, &byte, 1);
        ::close(listener);
        ::unlink(path.constData());
        total += timer.nsecsElapsed();
        peer->wait();
        delete peer;
        ::close(c);
    }
    return total / 1e6 / StartupRounds;
}

// Spawning a program and waiting for it: /bin/true for a process at the least, and the worker
// executable itself, which exits at once without arguments, for what starting it costs.
double rawProcessStartup(const QString &program)
{
    const QList<QByteArray> arguments{QFile::encodeName(program)};
    double total = 0;
    for (int i = 0; i < StartupRounds; ++i) {
        total += std::max(0.0, Bench::spawnAndWaitMs(arguments, {}, Bench::ExitStatus::Any));
    }
    return total / StartupRounds;
}

struct StatSizes
{
    size_t request = 0;
    size_t answer = 0;
};

double tovoStat(const QString &path, StatSizes *sizes)
{
    Tovo::Worker *worker = createFileWorker();
    const QByteArray command = pack(QUrl::fromLocalFile(path));
    int remaining = StatRounds;
    bool done = false;
    Tovo::UDSEntry last;
    QObject::connect(worker, &Tovo::Worker::statEntry, [&last](const Tovo::UDSEntry &entry) { last = entry; });
    QObject::connect(worker, &Tovo::Worker::finished, [&] {
        if (--remaining > 0) {
            worker->send(Tovo::CMD_STAT, command);
        } else {
            done = true;
        }
    });
    // One round first, so that start-up is not counted.
    remaining = 1;
    worker->send(Tovo::CMD_STAT, command);
    spin([&] { return done; });

    remaining = StatRounds;
    done = false;
    QElapsedTimer timer;
    timer.start();
    worker->send(Tovo::CMD_STAT, command);
    spin([&] { return done; });
    const double ms = timer.nsecsElapsed() / 1e6;
    sizes->request = 10 + size_t(command.size());
    sizes->answer = 10 + size_t(pack(last).size()) + 10;
    worker->kill();
    return ms;
}

// The peer reads a request of the stat command's size, calls lstat() and writes an answer of
// the entry's and finished's size.
void servePingPong(int fd, const QByteArray &path, StatSizes sizes)
{
    std::vector<char> request(sizes.request);
    std::vector<char> answer(sizes.answer, 'a');
    struct stat buff;
    while (fullRead(fd, request.data(), request.size())) {
        ::lstat(path.constData(), &buff);
        answer[0] = char(buff.st_size);
        if (!fullWrite(fd, answer.data(), answer.size())) {
            break;
        }
    }
}

double rawPingPong(const QString &file, StatSizes sizes, bool peerIsProcess)
{
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    const QByteArray path = QFile::encodeName(file);
    std::thread peerThread;
    pid_t child = 0;
    if (peerIsProcess) {
        child = ::fork();
        if (child == 0) {
            ::close(pair[0]);
            servePingPong(pair[1], path, sizes);
            ::_exit(0);
        }
    } else {
        peerThread = std::thread(servePingPong, pair[1], path, sizes);
    }
    std::vector<char> request(sizes.request, 'r');
    std::vector<char> answer(sizes.answer);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < StatRounds; ++i) {
        fullWrite(pair[0], request.data(), request.size());
        fullRead(pair[0], answer.data(), answer.size());
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    ::shutdown(pair[0], SHUT_RDWR);
    if (peerIsProcess) {
        ::waitpid(child, nullptr, 0);
        ::close(pair[1]);
    } else {
        peerThread.join();
        ::close(pair[1]);
    }
    ::close(pair[0]);
    return ms;
}

double tovoGet(const QString &path, qint64 size)
{
    Tovo::Worker *worker = createFileWorker();
    qint64 received = 0;
    bool done = false;
    QObject::connect(worker, &Tovo::Worker::data, [&received](const QByteArray &data) { received += data.size(); });
    QObject::connect(worker, &Tovo::Worker::finished, [&done] { done = true; });
    QObject::connect(worker, &Tovo::Worker::error, [&done](int, const QString &text) {
        std::fprintf(stderr, "get failed: %s\n", qPrintable(text));
        done = true;
    });
    // Connect first, so that only the transfer is timed.
    bool connected = false;
    QObject::connect(worker, &Tovo::Worker::workerStatus, [&connected] { connected = true; });
    worker->send(Tovo::CMD_WORKER_STATUS);
    spin([&] { return connected; });

    QElapsedTimer timer;
    timer.start();
    worker->send(Tovo::CMD_GET, pack(QUrl::fromLocalFile(path)));
    spin([&] { return done; });
    const double ms = timer.nsecsElapsed() / 1e6;
    if (received != size) {
        std::fprintf(stderr, "get delivered %lld of %lld bytes\n", static_cast<long long>(received),
                     static_cast<long long>(size));
    }
    worker->kill();
    return ms;
}

double rawGet(const QString &path, qint64 size)
{
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    const QByteArray file = QFile::encodeName(path);
    QElapsedTimer timer;
    timer.start();
    std::thread writer([&] {
        const int fd = ::open(file.constData(), O_RDONLY);
        std::vector<char> buffer(GetChunk);
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
            fullWrite(pair[1], buffer.data(), size_t(n));
        }
        ::close(fd);
        ::shutdown(pair[1], SHUT_WR);
    });
    std::vector<char> buffer(GetChunk);
    qint64 received = 0;
    ssize_t n;
    while ((n = ::read(pair[0], buffer.data(), buffer.size())) > 0) {
        received += n;
    }
    writer.join();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (received != size) {
        std::fprintf(stderr, "raw get moved %lld of %lld bytes\n", static_cast<long long>(received),
                     static_cast<long long>(size));
    }
    ::close(pair[0]);
    ::close(pair[1]);
    return ms;
}

void runFigures(bool processMode)
{
    const char *mode = processMode ? "process" : "thread";
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 5));
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/workerhandlebench-XXXXXX"));
    const QString statFile = dir.filePath(QStringLiteral("stat-me"));
    QFile(statFile).open(QIODevice::WriteOnly);
    const QString worker = QStringLiteral(TOVO_BUILD_LIBEXECDIR "/tovoworker");

    // The first worker loads the plug-in; the start-up figures are about every later one.
    tovoStartup();
    Rounds startup;
    Rounds firstBaseline;
    Rounds secondBaseline;
    StatSizes sizes;
    Rounds stat;
    Rounds rawStat;
    for (int round = 0; round < rounds; ++round) {
        startup.add(tovoStartup());
        firstBaseline.add(processMode ? rawProcessStartup(QStringLiteral("/bin/true")) : rawThreadSocketPairStartup());
        secondBaseline.add(processMode ? rawProcessStartup(worker) : rawThreadConnectStartup(dir));
        stat.add(tovoStat(statFile, &sizes));
        rawStat.add(rawPingPong(statFile, sizes, processMode));
    }
    Bench::printRatio(figureName("worker start-up", mode).constData(), "ms", startup,
                      processMode ? "posix_spawn /bin/true" : "QThread+socketpair", firstBaseline);
    Bench::printRatio(figureName("worker start-up", mode).constData(), "ms", startup,
                      processMode ? "posix_spawn tovoworker" : "QThread+bind+connect", secondBaseline);
    char name[64];
    std::snprintf(name, sizeof(name), "stat x%d", StatRounds);
    Bench::printRatio(figureName(name, mode).constData(), "ms", stat, "AF_UNIX ping-pong+lstat", rawStat);

    const qint64 megabytes = Bench::envNumber("TOVO_BENCH_GET_MB", 1024);
    const QString getFile = dir.filePath(QStringLiteral("big"));
    QFile big(getFile);
    big.open(QIODevice::WriteOnly);
    // Sparse: both sides read the same zeros from the page cache.
    big.resize(megabytes * 1024 * 1024);
    big.close();
    Rounds transfer;
    Rounds rawTransfer;
    for (int round = 0; round < std::max(3, rounds / 2); ++round) {
        rawTransfer.add(rawGet(getFile, megabytes * 1024 * 1024));
        transfer.add(tovoGet(getFile, megabytes * 1024 * 1024));
    }
    std::snprintf(name, sizeof(name), "get %lld MiB", static_cast<long long>(megabytes));
    Bench::printRatio(figureName(name, mode).constData(), "ms", transfer, "read()+socketpair", rawTransfer);
}
} // namespace

int main(int argc, char **argv)
{
    const bool processMode = Bench::isProcessWorkerRun(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR));
    QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.*.debug=false"));
    runFigures(processMode);
    if (processMode) {
        return 0;
    }
    return Bench::runWithProcessWorkers();
}
