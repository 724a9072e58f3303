// The file copy job, each figure beside a baseline measured in the same run:
//   file_copy on the "file" worker (a direct copy)     vs  cp of the same file
//   file_move within one file system (a rename)         1 KiB file vs the large file
//   get+put from the "file" worker into a sink worker    vs  a raw relay through two socket pairs;
//                                                        also the peak buffer and the pump's turns
//   file_move from disk to /dev/shm                      vs  mv
// Size: TOVO_BENCH_FILE_MB (default 1024); rounds: TOVO_BENCH_ROUNDS (default 3).
#include "benchsupport.h"

#include "filecopyjob.h"
#include "filecopyjob_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace Tovo;

namespace {

// Runs the job to its result; milliseconds, or -1 when it failed.
double runJob(FileCopyJob *job, FileCopyJobPrivate::PumpStats *stats = nullptr)
{
    job->setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(job, &MJob::result, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (job->error()) {
        std::fprintf(stderr, "%s\n", qPrintable(job->errorString()));
    }
    if (stats) {
        *stats = FileCopyJobPrivate::get(job)->m_pumpStats;
    }
    const bool failed = job->error() != 0;
    delete job;
    return failed ? -1 : ms;
}

QUrl local(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR));
    const qint64 fileMb = Bench::envNumber("TOVO_BENCH_FILE_MB", 1024);
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 3));
    QTemporaryDir tmp(QStringLiteral("/tmp/tovo-filecopybench-XXXXXX"));
    const QString big = tmp.filePath(QStringLiteral("big"));
    const QString copy = tmp.filePath(QStringLiteral("copy"));
    Bench::writePatternFile(big, fileMb);
    const qint64 bigSize = QFileInfo(big).size();
    const QString sizeText = QStringLiteral("%1 MiB").arg(fileMb);

    {
        Bench::Rounds tovo;
        Bench::Rounds base;
        for (int i = 0; i < rounds; ++i) {
            QFile::remove(copy);
            base.add(Bench::runProgram(QStringLiteral("cp"), {big, copy}));
            QFile::remove(copy);
            tovo.add(runJob(file_copy(local(big), local(copy), -1, HideProgressInfo)));
            if (QFileInfo(copy).size() != bigSize) {
                std::fprintf(stderr, "direct copy is short\n");
            }
        }
        QFile::remove(copy);
        Bench::report(QStringLiteral("file_copy %1, file worker").arg(sizeText), tovo, "cp", base);
    }

    {
        // There and back again, so that every round moves the same file.
        const QString small = tmp.filePath(QStringLiteral("small"));
        QFile file(small);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(1024, 's'));
        file.close();
        Bench::Rounds large;
        Bench::Rounds little;
        for (int i = 0; i < rounds * 3; ++i) {
            const QString moved = tmp.filePath(QStringLiteral("moved"));
            little.add(runJob(file_move(local(small), local(moved), -1, HideProgressInfo)));
            runJob(file_move(local(moved), local(small), -1, HideProgressInfo));
            large.add(runJob(file_move(local(big), local(moved), -1, HideProgressInfo)));
            runJob(file_move(local(moved), local(big), -1, HideProgressInfo));
        }
        Bench::report(QStringLiteral("file_move %1, one file system").arg(sizeText), large, "file_move 1 KiB", little);
    }

    {
        Bench::Rounds tovo;
        Bench::Rounds base;
        FileCopyJobPrivate::PumpStats stats;
        for (int i = 0; i < rounds; ++i) {
            qint64 bytes = 0;
            base.add(Bench::socketPairCopyMs(QFile::encodeName(big), bytes, true));
            tovo.add(runJob(
                file_copy(local(big), QUrl(QStringLiteral("tovotest://sink/sink?checksum=0")), -1, HideProgressInfo),
                &stats));
        }
        Bench::report(QStringLiteral("get+put %1, file to sink").arg(sizeText), tovo, "relay 2 pairs", base);
        std::printf("%-38s peak buffer %lld KiB (largest get chunk %lld KiB)   get suspended %d, resumed %d times\n",
                    "", qint64(stats.peakBuffer / 1024), qint64(stats.largestDelivery / 1024), stats.getSuspends,
                    stats.getResumes);
    }

    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        QTemporaryDir shm(QStringLiteral("/dev/shm/tovo-filecopybench-XXXXXX"));
        const QString target = shm.filePath(QStringLiteral("moved"));
        Bench::Rounds tovo;
        Bench::Rounds base;
        for (int i = 0; i < rounds; ++i) {
            base.add(Bench::runProgram(QStringLiteral("mv"), {big, target}));
            Bench::runProgram(QStringLiteral("mv"), {target, big});
            tovo.add(runJob(file_move(local(big), local(target), -1, HideProgressInfo)));
            Bench::runProgram(QStringLiteral("mv"), {target, big});
        }
        Bench::report(QStringLiteral("file_move %1, disk to /dev/shm").arg(sizeText), tovo, "mv", base);
    }
    return 0;
}
