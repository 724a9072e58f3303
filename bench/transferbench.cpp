// Transfers through the job layer, each beside a baseline measured in the same run:
//   Tovo::get of a file from the "file" worker   vs  read() into an AF_UNIX socket pair
//   Tovo::get from nginx (HTTP worker)           vs  a bare QNetworkAccessManager download
//   Tovo::storedGet                              peak RSS growth against the body's size
//   Tovo::storedPut from a file device           vs  cp; RSS growth and round trips
// Sizes: TOVO_BENCH_FILE_MB (default 1024), TOVO_BENCH_STORED_MB (default 256); rounds:
// TOVO_BENCH_ROUNDS (default 3).
#include "benchsupport.h"

#include "storedtransferjob.h"
#include "transferjob.h"
#ifdef TOVO_BENCH_NGINX
#include "nginxserver.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace Tovo;

namespace {

long maxRssKiB()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in KiB and is a high-water mark that does not fall when memory is released.
    // A difference of two readings therefore shows only growth beyond the earlier peak.
    return usage.ru_maxrss;
}

void report(const QString &what, const Bench::Rounds &tovo, const char *baselineName, const Bench::Rounds &baseline,
            qint64 bytes)
{
    // Medians in milliseconds. For 1024 MiB with t = 2000 and b = 1000 the line shows 512 MiB/s,
    // ratio 2.00 and 50 %. A median of zero prints 0 instead of dividing by it.
    const double t = tovo.median();
    const double b = baseline.median();
    std::printf("%-30s tovo %8.1f ms (spread %6.1f, %6.0f MiB/s)   %s %8.1f ms   ratio %.2f (baseline/tovo %.0f %%)\n",
                qPrintable(what), t, tovo.spread(), t > 0 ? double(bytes) / 1048576.0 / (t / 1000.0) : 0.0,
                baselineName, b, b > 0 ? t / b : 0.0, t > 0 ? 100.0 * b / t : 0.0);
    // Shows each row as soon as it is measured, even when stdout is a pipe or a file and thus
    // fully buffered.
    std::fflush(stdout);
}

// Runs the job to its result; the job's bytes are counted, not kept.
double runGet(TransferJob *job, qint64 &bytes, int &error)
{
    // Callers reuse one counter for the baseline and the job, so it starts again from zero here.
    bytes = 0;
    QEventLoop loop;
    QObject::connect(job, &TransferJob::data, job, [&bytes](Job *, const QByteArray &data) { bytes += data.size(); });
    QObject::connect(job, &MJob::result, &loop, [&loop, &error](MJob *finished) {
        error = finished->error();
        loop.quit();
    });
    // The caller has already created the job, so the time covers the event loop up to the result
    // and not the job's construction.
    QElapsedTimer timer;
    timer.start();
    loop.exec();
    return double(timer.nsecsElapsed()) / 1e6;
}

double bareDownload(QNetworkAccessManager &manager, const QUrl &url, qint64 &bytes)
{
    bytes = 0;
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    // Limits what the reply buffers to 256 KiB, so the download waits for the reader instead of
    // piling the body up in memory.
    reply->setReadBufferSize(256 * 1024);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &bytes]() { bytes += reply->readAll().size(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Picks up whatever is still buffered when the reply finishes; without it the total could fall
    // short.
    bytes += reply->readAll().size();
    // The manager lives through all rounds and would otherwise keep every finished reply until its
    // own end.
    reply->deleteLater();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Child modes: a fresh process, so the peak RSS belongs to one transfer.
int storedGetChild(const QString &path)
{
    // Read before the job exists, so that start-up memory is not charged to the transfer.
    const long before = maxRssKiB();
    StoredTransferJob *job = storedGet(QUrl::fromLocalFile(path), NoReload, HideProgressInfo);
    QEventLoop loop;
    qint64 size = 0;
    QObject::connect(job, &MJob::result, &loop, [&]() {
        // The job is used only while its result is being delivered; nothing touches the pointer
        // after the loop ends.
        size = job->data().size();
        loop.quit();
    });
    loop.exec();
    // The parent reads these fields by position: bytes stored, then growth in KiB. Changing their
    // order or separator means changing main() too.
    std::printf("%lld %ld\n", size, maxRssKiB() - before);
    return 0;
}

int putChild(const QString &source, const QString &target)
{
    // The job reads from this device while the loop runs, so it must stay alive until the loop has
    // ended.
    QFile input(source);
    input.open(QIODevice::ReadOnly);
    const long before = maxRssKiB();
    StoredTransferJob *job = storedPut(&input, QUrl::fromLocalFile(target), -1, Overwrite | HideProgressInfo);
    qint64 pieces = 0;
    // Counts progress signals, not bytes; main() prints this number as the round trips.
    QObject::connect(job, &MJob::processedAmountChanged, job, [&pieces]() { ++pieces; });
    QEventLoop loop;
    int error = 0;
    QObject::connect(job, &MJob::result, &loop, [&]() {
        error = job->error();
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    loop.exec();
    // Four fields by position: error code, milliseconds, pieces and growth in KiB.
    std::printf("%d %.3f %lld %ld\n", error, double(timer.nsecsElapsed()) / 1e6, pieces, maxRssKiB() - before);
    return 0;
}

// Starts this same program in a child mode and returns its output split at single spaces. Callers
// fetch fields with value(), which yields an empty array for a missing one.
QList<QByteArray> child(const QStringList &arguments)
{
    QProcess process;
    // Error messages of the child go straight to the terminal and stay out of the figures that are
    // parsed.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    // -1 waits without a limit; the default of 30 seconds could cut off a large transfer.
    process.waitForFinished(-1);
    return process.readAllStandardOutput().trimmed().split(' ');
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Comes before the child modes are chosen, so parent and children both search this folder for
    // plugins.
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR));
    const QStringList args = app.arguments();
    // The child modes return before any test file is written, which keeps that work out of their
    // peak memory.
    if (args.size() == 3 && args.at(1) == QLatin1String("--stored-get"))
        return storedGetChild(args.at(2));
    if (args.size() == 4 && args.at(1) == QLatin1String("--put"))
        return putChild(args.at(2), args.at(3));

    const qint64 fileMb = Bench::envNumber("TOVO_BENCH_FILE_MB", 1024);
    const qint64 storedMb = Bench::envNumber("TOVO_BENCH_STORED_MB", 256);
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 3));
    QTemporaryDir tmp(QStringLiteral("/tmp/tovo-transferbench-XXXXXX"));
    const QString big = tmp.filePath(QStringLiteral("big"));
    Bench::writePatternFile(big, fileMb);
    const qint64 bigSize = QFileInfo(big).size();

    {
        Bench::Rounds tovo;
        Bench::Rounds base;
        for (int i = 0; i < rounds; ++i) {
            qint64 bytes = 0;
            // Baseline and job alternate within each round, so a change in the machine's load
            // falls on both. The baseline also reads the file first.
            base.add(Bench::socketPairCopyMs(QFile::encodeName(big), bytes));
            int error = 0;
            tovo.add(runGet(get(QUrl::fromLocalFile(big), NoReload, HideProgressInfo), bytes, error));
            if (error || bytes != bigSize)
                std::fprintf(stderr, "file get failed: error %d, %lld bytes\n", error, bytes);
        }
        report(QStringLiteral("get %1 MiB, file worker").arg(fileMb), tovo, "read+socketpair", base, bigSize);
    }

#ifdef TOVO_BENCH_NGINX
    if (NginxServer::isAvailable()) {
        NginxServer server;
        QString why;
        // The link is tried only once the server has started, and it serves the big file without a
        // second copy on disk.
        if (server.start({}, &why) && QFile::link(big, server.documentRoot() + QStringLiteral("/big"))) {
            const QUrl url = server.url(QStringLiteral("/big"));
            QNetworkAccessManager manager;
            // Keeps a system proxy out of the baseline, which is meant to talk to the local server
            // directly.
            manager.setProxy(QNetworkProxy::NoProxy);
            Bench::Rounds tovo;
            Bench::Rounds base;
            for (int i = 0; i < rounds; ++i) {
                qint64 bytes = 0;
                base.add(bareDownload(manager, url, bytes));
                int error = 0;
                tovo.add(runGet(get(url, NoReload, HideProgressInfo), bytes, error));
                if (error || bytes != bigSize)
                    std::fprintf(stderr, "http get failed: error %d, %lld bytes\n", error, bytes);
            }
            report(QStringLiteral("get %1 MiB, nginx").arg(fileMb), tovo, "QNetworkAccessManager", base, bigSize);
        } else {
            std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(why));
        }
    }
#endif

    {
        const QString stored = tmp.filePath(QStringLiteral("stored"));
        Bench::writePatternFile(stored, storedMb);
        const QList<QByteArray> figures = child({QStringLiteral("--stored-get"), stored});
        // In KiB, to match the growth: 256 MiB is 262144. A ratio of 1.00 means that the peak grew
        // by the size of the body.
        const double body = double(storedMb) * 1024;
        const double growth = figures.value(1).toDouble();
        std::printf("%-30s body %8.0f KiB   peak RSS growth %8.0f KiB   ratio %.2f (%s bytes stored)\n",
                    qPrintable(QStringLiteral("storedGet %1 MiB").arg(storedMb)), body, growth, growth / body,
                    figures.value(0).constData());
        // Frees the space before the put rounds, which write further copies of the big file.
        QFile::remove(stored);
    }

    {
        const QString target = tmp.filePath(QStringLiteral("put"));
        Bench::Rounds tovo;
        Bench::Rounds base;
        qint64 pieces = 0;
        // Keeps the worst round, while the count of pieces is that of the last round.
        long growth = 0;
        for (int i = 0; i < rounds; ++i) {
            // Removed before either contender and outside the timing, so both create a new file
            // instead of overwriting one.
            QFile::remove(target);
            QElapsedTimer timer;
            timer.start();
            QProcess::execute(QStringLiteral("cp"), {big, target});
            // Includes starting the cp process. The child times its transfer itself, so its own
            // start is not part of the tovo figure.
            base.add(double(timer.nsecsElapsed()) / 1e6);
            QFile::remove(target);
            const QList<QByteArray> figures = child({QStringLiteral("--put"), big, target});
            // A child that printed nothing also ends up here, because its first field is then not
            // "0".
            if (figures.value(0) != "0" || QFileInfo(target).size() != bigSize)
                std::fprintf(stderr, "put failed: %s\n", figures.join(' ').constData());
            tovo.add(figures.value(1).toDouble());
            pieces = figures.value(2).toLongLong();
            growth = std::max(growth, figures.value(3).toLong());
        }
        report(QStringLiteral("storedPut %1 MiB from a file").arg(fileMb), tovo, "cp", base, bigSize);
        // For 1 GiB in 4096 pieces this prints 1048576 / 4096 = 256 KiB each; with no pieces it
        // prints 0.
        std::printf("%-30s round trips %lld (%.0f KiB each)   peak RSS growth %ld KiB\n", "", pieces,
                    pieces ? double(bigSize) / 1024.0 / double(pieces) : 0.0, growth);
    }
    return 0;
}
