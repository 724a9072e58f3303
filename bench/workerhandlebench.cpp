// The worker handle with the real "file" worker, in a thread and as a tovoworker process, each
// figure beside a raw baseline measured in the same run:
//   start-up     createWorker to the first message   vs  thread/posix_spawn + one AF_UNIX message
//   stat         one stat answered by entry+finished  vs  AF_UNIX ping-pong of the same sizes + lstat
//   get          a get of a 1 GiB file                vs  read() into an AF_UNIX socket pair
// The process figures come from a second run of this program with TOVO_ENABLE_WORKER_THREADS=0,
// since a process decides once how its workers run. TOVO_BENCH_GET_MB shrinks the file.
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
#include <QProcess>
#include <QTemporaryDir>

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
constexpr int StartupRounds = 10;
constexpr int StatRounds = 2000;
constexpr qsizetype GetChunk = 1024 * 1024;
// Best of a few rounds, tovo and baseline interleaved, so that both see the same machine load.
constexpr int Rounds = 3;

using Tovo::pack;

void print(const char *figure, const char *mode, double tovoMs, const char *baselineName, double baselineMs)
{
    std::printf("%-10s %-8s tovo %9.3f ms   %-28s %9.3f ms   ratio %.2f\n", figure, mode, tovoMs, baselineName,
                baselineMs, tovoMs / baselineMs);
    std::fflush(stdout);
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

// A thread that connects and says one byte: what a worker thread's start costs at the least.
double rawThreadStartup(const QTemporaryDir &dir)
{
    int listener = -1;
    const QByteArray path = listenPath(dir, listener);
    QElapsedTimer timer;
    qint64 total = 0;
    for (int i = 0; i < StartupRounds; ++i) {
        timer.start();
        std::thread peer([&path] {
            const int s = connectTo(path);
            fullWrite(s, "x", 1);
            ::close(s);
        });
        const int c = ::accept(listener, nullptr, nullptr);
        char byte;
        fullRead(c, &byte, 1);
        total += timer.nsecsElapsed();
        peer.join();
        ::close(c);
    }
    ::close(listener);
    return total / 1e6 / StartupRounds;
}

// Spawning the worker executable itself (it exits at once without arguments): the least a
// worker process costs to start.
double rawProcessStartup(const QString &program)
{
    const QByteArray file = QFile::encodeName(program);
    char *argv[] = {const_cast<char *>(file.constData()), nullptr};
    QElapsedTimer timer;
    qint64 total = 0;
    for (int i = 0; i < StartupRounds; ++i) {
        timer.start();
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, file.constData(), &actions, nullptr, argv, environ) == 0) {
            ::waitpid(pid, nullptr, 0);
        }
        posix_spawn_file_actions_destroy(&actions);
        total += timer.nsecsElapsed();
    }
    return total / 1e6 / StartupRounds;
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
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/workerhandlebench-XXXXXX"));
    const QString statFile = dir.filePath(QStringLiteral("stat-me"));
    QFile(statFile).open(QIODevice::WriteOnly);

    double startup = 0;
    double rawStartup = 0;
    StatSizes sizes;
    double stat = 0;
    double rawStat = 0;
    for (int round = 0; round < Rounds; ++round) {
        const double t = tovoStartup();
        const double r = processMode ? rawProcessStartup(QStringLiteral(TOVO_BUILD_LIBEXECDIR "/tovoworker"))
                                     : rawThreadStartup(dir);
        const double ts = tovoStat(statFile, &sizes);
        const double rs = rawPingPong(statFile, sizes, processMode);
        startup = round == 0 ? t : qMin(startup, t);
        rawStartup = round == 0 ? r : qMin(rawStartup, r);
        stat = round == 0 ? ts : qMin(stat, ts);
        rawStat = round == 0 ? rs : qMin(rawStat, rs);
    }
    print("start-up", mode, startup, processMode ? "posix_spawn tovoworker" : "thread+connect+1 byte", rawStartup);
    char name[64];
    std::snprintf(name, sizeof(name), "stat x%d", StatRounds);
    print(name, mode, stat, "AF_UNIX ping-pong+lstat", rawStat);

    const qint64 megabytes =
        qEnvironmentVariableIsSet("TOVO_BENCH_GET_MB") ? qEnvironmentVariableIntValue("TOVO_BENCH_GET_MB") : 1024;
    const QString getFile = dir.filePath(QStringLiteral("big"));
    QFile big(getFile);
    big.open(QIODevice::WriteOnly);
    // Sparse: both sides read the same zeros from the page cache.
    big.resize(megabytes * 1024 * 1024);
    big.close();
    double transfer = 0;
    double rawTransfer = 0;
    for (int round = 0; round < Rounds; ++round) {
        const double r = rawGet(getFile, megabytes * 1024 * 1024);
        const double t = tovoGet(getFile, megabytes * 1024 * 1024);
        rawTransfer = round == 0 ? r : qMin(rawTransfer, r);
        transfer = round == 0 ? t : qMin(transfer, t);
    }
    std::snprintf(name, sizeof(name), "get %lld MiB", static_cast<long long>(megabytes));
    print(name, mode, transfer, "read()+socketpair", rawTransfer);
}
} // namespace

int main(int argc, char **argv)
{
    const bool processMode = argc > 1 && qstrcmp(argv[1], "--process") == 0;
    if (!processMode && qgetenv("TOVO_ENABLE_WORKER_THREADS") == "0") {
        qputenv("TOVO_ENABLE_WORKER_THREADS", "1");
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR));
    QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.*.debug=false"));
    // Keep the figures readable: the runtime-folder notice would repeat for every worker.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
            previous(type, context, message);
        }
    });

    runFigures(processMode);
    if (processMode) {
        return 0;
    }

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVO_ENABLE_WORKER_THREADS"), QStringLiteral("0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--process")});
    child.waitForFinished(120000);
    return child.exitCode();
}
