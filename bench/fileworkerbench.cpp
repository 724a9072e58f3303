// The "file" worker in a worker thread, driven over the real channel from a bare application
// end, against the plain system calls that do the same work, in the same run; and the same work
// through the job layer, beside the worker alone, so that what the jobs add shows:
//   listDir of a big folder           vs  opendir + readdir + fstatat
//   Tovo::listDir of that folder      vs  the worker's listDir
//   get of a big file                 vs  read() into one end of an AF_UNIX socket pair
//   Tovo::get of that file            vs  the worker's get
//   CMD_COPY of a big file            vs  cp
//   Tovo::file_copy of that file      vs  the worker's CMD_COPY
// Each figure is the median and spread of its rounds, taken in turns with its baseline.
// Sizes: TOVO_BENCH_ENTRIES (default 100000), TOVO_BENCH_FILE_MB (default 1024) and
// TOVO_BENCH_ROUNDS (default 3, copies 5).
#include "benchsupport.h"
#include "connection.h"
#include "connectionserver.h"
#include "filecopyjob.h"
#include "listjob.h"
#include "metadata.h"
#include "packing_p.h"
#include "transferjob.h"
#include "udsentry.h"
#include "workerbase.h"
#include "workercommands.h"
#include "workerfactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;

namespace {

using Bench::Rounds;

// Copies write a gigabyte each and vary most with the disk's mood.
constexpr int CopyRounds = 5;

// Rounds of each, taken in turns and each after a sync, so that neither side pays for the
// other's dirty pages.
template<typename Tovo, typename Baseline>
void measureBoth(Tovo tovo, Baseline baseline, Rounds &tovoMs, Rounds &baselineMs, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        ::sync();
        baselineMs.add(baseline());
        ::sync();
        tovoMs.add(tovo());
    }
}

// The application end and a file worker in its own thread.
class Session
{
public:
    explicit Session(WorkerFactory *factory)
        : m_connection(Connection::ApplicationSide)
    {
        m_server.listenForRemote();
        QObject::connect(&m_server, &ConnectionServer::newConnection, &m_connection,
                         [this] { m_server.setNextPendingConnection(&m_connection); });
        QObject::connect(&m_connection, &Connection::readyRead, &m_connection, [this] {
            int cmd = -1;
            QByteArray data;
            if (m_connection.read(&cmd, data) == -1) {
                m_loop.quit();
                return;
            }
            if (m_handler)
                m_handler(cmd, data);
            if (cmd == MSG_FINISHED || cmd == MSG_ERROR) {
                m_failed = cmd == MSG_ERROR;
                m_loop.quit();
            }
        });
        const QByteArray address = m_server.address().toString().toLocal8Bit();
        m_thread.reset(QThread::create([factory, address] {
            std::unique_ptr<WorkerBase> worker = factory->createWorker(QByteArray(), address);
            worker->dispatchLoop();
        }));
        m_thread->start();
    }
    ~Session()
    {
        m_connection.close();
        // The socket goes with its deferred deletion, which only an event loop would run.
        while (!m_thread->wait(10)) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // Sends the command and runs the event loop until it ends; false on an error.
    bool run(int cmd, const QByteArray &payload, std::function<void(int, const QByteArray &)> handler)
    {
        m_handler = std::move(handler);
        m_failed = false;
        m_connection.send(cmd, payload);
        m_loop.exec();
        m_handler = nullptr;
        return !m_failed;
    }
    Connection &connection() { return m_connection; }

private:
    ConnectionServer m_server;
    Connection m_connection;
    std::unique_ptr<QThread> m_thread;
    QEventLoop m_loop;
    std::function<void(int, const QByteArray &)> m_handler;
    bool m_failed = false;
};

double listDirBaseline(const QByteArray &dir, qint64 &count)
{
    QElapsedTimer timer;
    timer.start();
    DIR *d = ::opendir(dir.constData());
    const int fd = ::dirfd(d);
    count = 0;
    struct stat st;
    while (const dirent *ent = ::readdir(d)) {
        if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            ++count;
    }
    ::closedir(d);
    return double(timer.nsecsElapsed()) / 1e6;
}

double listDirTovo(Session &session, const QString &dir, qint64 &count)
{
    count = 0;
    QElapsedTimer timer;
    timer.start();
    session.run(CMD_LIST_DIR, pack(QUrl::fromLocalFile(dir)), [&count](int cmd, const QByteArray &data) {
        if (cmd == MSG_LIST_ENTRIES) {
            UDSEntryList entries;
            decodeEntryList(data, entries);
            count += entries.size();
        }
    });
    return double(timer.nsecsElapsed()) / 1e6;
}

double getTovo(Session &session, const QString &path, qint64 &bytes)
{
    bytes = 0;
    QElapsedTimer timer;
    timer.start();
    session.run(CMD_GET, pack(QUrl::fromLocalFile(path)), [&session, &bytes](int cmd, const QByteArray &data) {
        if (cmd == MSG_MIME_TYPE)
            session.connection().send(CMD_NONE);
        else if (cmd == MSG_DATA)
            bytes += data.size();
    });
    return double(timer.nsecsElapsed()) / 1e6;
}

double copyBaseline(const QString &src, const QString &dest)
{
    QFile::remove(dest);
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("cp"), {src, dest});
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QFile::remove(dest);
    return ms;
}

double copyTovo(Session &session, const QString &src, const QString &dest)
{
    QFile::remove(dest);
    QElapsedTimer timer;
    timer.start();
    const bool ok =
        session.run(CMD_COPY, pack(QUrl::fromLocalFile(src), QUrl::fromLocalFile(dest), qint32(-1), qint8(0)), {});
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!ok || QFileInfo(dest).size() != QFileInfo(src).size())
        std::fprintf(stderr, "copy failed\n");
    QFile::remove(dest);
    return ms;
}
double listDirJob(const QString &dir, qint64 &count)
{
    count = 0;
    QElapsedTimer timer;
    timer.start();
    ListJob *job = Tovo::listDir(QUrl::fromLocalFile(dir), HideProgressInfo);
    QObject::connect(job, &ListJob::entries, job,
                     [&count](Tovo::Job *, const UDSEntryList &list) { count += list.size(); });
    if (Bench::runJob(job) != 0) {
        std::fprintf(stderr, "list job failed\n");
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double getJob(const QString &path, qint64 &bytes)
{
    bytes = 0;
    QElapsedTimer timer;
    timer.start();
    TransferJob *job = Tovo::get(QUrl::fromLocalFile(path), NoReload, HideProgressInfo);
    QObject::connect(job, &TransferJob::data, job,
                     [&bytes](Tovo::Job *, const QByteArray &data) { bytes += data.size(); });
    if (Bench::runJob(job) != 0) {
        std::fprintf(stderr, "get job failed\n");
    }
    return double(timer.nsecsElapsed()) / 1e6;
}
double copyJob(const QString &src, const QString &dest)
{
    QFile::remove(dest);
    QElapsedTimer timer;
    timer.start();
    const int error =
        Bench::runJob(Tovo::file_copy(QUrl::fromLocalFile(src), QUrl::fromLocalFile(dest), -1, HideProgressInfo));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (error != 0 || QFileInfo(dest).size() != QFileInfo(src).size())
        std::fprintf(stderr, "copy job failed\n");
    QFile::remove(dest);
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QPluginLoader loader(QStringLiteral(FILE_WORKER_PLUGIN));
    auto *factory = qobject_cast<WorkerFactory *>(loader.instance());
    if (!factory) {
        std::fprintf(stderr, "fileworkerbench: cannot load %s: %s\n", FILE_WORKER_PLUGIN,
                     qPrintable(loader.errorString()));
        return 1;
    }
    const qint64 entries = Bench::envNumber("TOVO_BENCH_ENTRIES", 100000);
    const qint64 fileMb = Bench::envNumber("TOVO_BENCH_FILE_MB", 1024);
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 3));
    // The jobs find the worker plug-ins of the build tree.
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR));

    QTemporaryDir tmp(QStringLiteral("/tmp/tovo-fileworkerbench-XXXXXX"));
    if (!tmp.isValid()) {
        std::fprintf(stderr, "fileworkerbench: no temporary folder\n");
        return 1;
    }
    Session session(factory);

    {
        const QString dir = tmp.filePath(QStringLiteral("list"));
        QDir().mkpath(dir);
        for (qint64 i = 0; i < entries; ++i) {
            const QByteArray name = QFile::encodeName(dir) + "/entry-" + QByteArray::number(i);
            ::close(::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        qint64 baseCount = 0;
        qint64 tovoCount = 0;
        qint64 jobCount = 0;
        Rounds base;
        Rounds tovo;
        Rounds job;
        measureBoth([&] { return listDirTovo(session, dir, tovoCount); },
                    [&] { return listDirBaseline(QFile::encodeName(dir), baseCount); }, tovo, base, rounds);
        Rounds worker;
        measureBoth([&] { return listDirJob(dir, jobCount); }, [&] { return listDirTovo(session, dir, tovoCount); },
                    job, worker, rounds);
        // The job hands out neither "." nor "..".
        if (tovoCount != baseCount || jobCount + 2 != baseCount)
            std::fprintf(stderr, "listDir saw %lld entries, the job %lld, readdir %lld\n", tovoCount, jobCount,
                         baseCount);
        const QByteArray name = "listDir " + QByteArray::number(entries) + " entries";
        Bench::printRatio(name.constData(), "ms", tovo, "readdir+fstatat", base);
        Bench::printRatio(QByteArray("Tovo::" + name).constData(), "ms", job, "the worker alone", worker);
        QDir(dir).removeRecursively();
    }

    const QString big = tmp.filePath(QStringLiteral("big"));
    Bench::writePatternFile(big, fileMb);
    {
        qint64 baseBytes = 0;
        qint64 tovoBytes = 0;
        qint64 jobBytes = 0;
        Rounds base;
        Rounds tovo;
        measureBoth([&] { return getTovo(session, big, tovoBytes); },
                    [&] { return Bench::socketPairCopyMs(QFile::encodeName(big), baseBytes); }, tovo, base, rounds);
        Rounds job;
        Rounds worker;
        measureBoth([&] { return getJob(big, jobBytes); }, [&] { return getTovo(session, big, tovoBytes); }, job,
                    worker, rounds);
        if (tovoBytes != baseBytes || jobBytes != baseBytes)
            std::fprintf(stderr, "get delivered %lld bytes, the job %lld, the baseline %lld\n", tovoBytes, jobBytes,
                         baseBytes);
        const QByteArray name = "get " + QByteArray::number(fileMb) + " MiB";
        Bench::printRatio(name.constData(), "ms", tovo, "read+socketpair", base);
        Bench::printRatio(QByteArray("Tovo::" + name).constData(), "ms", job, "the worker alone", worker);
    }
    {
        const QString dest = tmp.filePath(QStringLiteral("copy"));
        Rounds base;
        Rounds tovo;
        measureBoth([&] { return copyTovo(session, big, dest); }, [&] { return copyBaseline(big, dest); }, tovo, base,
                    std::max(rounds, CopyRounds));
        Rounds job;
        Rounds worker;
        measureBoth([&] { return copyJob(big, dest); }, [&] { return copyTovo(session, big, dest); }, job, worker,
                    std::max(rounds, CopyRounds));
        const QByteArray name = "copy " + QByteArray::number(fileMb) + " MiB";
        Bench::printRatio(name.constData(), "ms", tovo, "cp", base);
        Bench::printRatio(QByteArray("Tovo::file_copy " + QByteArray::number(fileMb) + " MiB").constData(), "ms", job,
                          "the worker alone", worker);
    }
    return 0;
}
