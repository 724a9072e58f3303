// The delete job and the copy job's moves, each figure beside a baseline measured in the same
// run, on tmpfs (/dev/shm, where a delete measures no disk trim; else the temporary folder):
//   Tovo::del of a tree of TOVO_BENCH_DELETE_FILES files (default 10000)   vs  rm -rf
//   Tovo::del of the same files and folders named one by one (the job's own thread)  vs  rm -rf
//   Tovo::move of a small file, a 1 GiB (sparse) file and a folder of that many files within
//   one file system, each                                                    vs  mv
//   and the last two against the small file's move: a rename costs the same at any size
// Rounds: TOVO_BENCH_ROUNDS (default 3).
#include "benchsupport.h"

#include "copyjob.h"
#include "deletejob.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace Tovo;

namespace {
constexpr qint64 FilesPerFolder = 100;

// Runs the job to its result; milliseconds, or -1 when it failed.
double runJob(Job *job)
{
    QEventLoop loop;
    bool failed = false;
    QObject::connect(job, &MJob::result, &loop, [&](MJob *done) {
        failed = done->error() != 0;
        if (failed) {
            std::fprintf(stderr, "%s\n", qPrintable(static_cast<Job *>(done)->errorString()));
        }
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    loop.exec();
    return failed ? -1 : double(timer.nsecsElapsed()) / 1e6;
}

// `files` empty files in folders of FilesPerFolder.
bool makeTree(const QString &root, qint64 files)
{
    for (qint64 i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / FilesPerFolder);
        if (i % FilesPerFolder == 0 && !QDir().mkpath(folder)) {
            return false;
        }
        QFile file(folder + QStringLiteral("/f%1").arg(i));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
    }
    return true;
}

QUrl local(const QString &path)
{
    return QUrl::fromLocalFile(path);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 files = Bench::envNumber("TOVO_BENCH_DELETE_FILES", 10000);
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 3));
    const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir folder(base + QStringLiteral("/tovo-deletejobbench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString tree = folder.filePath(QStringLiteral("tree"));

    Bench::Rounds tovo;
    Bench::Rounds rm;
    for (int round = 0; round < rounds; ++round) {
        if (!makeTree(tree, files)) {
            return 1;
        }
        tovo.add(runJob(del(local(tree), HideProgressInfo)));
        makeTree(tree, files);
        rm.add(Bench::runProgram(QStringLiteral("rm"), {QStringLiteral("-rf"), tree}));
    }
    Bench::report(QStringLiteral("del %1 files").arg(files), tovo, "rm -rf", rm);

    // Every file and folder named as a source and read from the file system: each removal goes
    // through the job's own input/output thread.
    Bench::Rounds threaded;
    tovo_resolve_local_urls = false;
    for (int round = 0; round < rounds; ++round) {
        makeTree(tree, files);
        QList<QUrl> sources;
        for (qint64 i = 0; i < files; ++i) {
            sources.append(local(tree + QStringLiteral("/d%1/f%2").arg(i / FilesPerFolder).arg(i)));
        }
        for (qint64 i = 0; i * FilesPerFolder < files; ++i) {
            sources.append(local(tree + QStringLiteral("/d%1").arg(i)));
        }
        sources.append(local(tree));
        threaded.add(runJob(del(sources, HideProgressInfo)));
    }
    tovo_resolve_local_urls = true;
    Bench::report(QStringLiteral("del %1 files as sources").arg(files), threaded, "rm -rf", rm);

    // Moves: each item goes into "to" and back, by the job and by mv.
    const QString small = folder.filePath(QStringLiteral("small"));
    const QString big = folder.filePath(QStringLiteral("big"));
    const QString to = folder.filePath(QStringLiteral("to"));
    QDir().mkpath(to);
    QFile smallFile(small);
    QFile bigFile(big);
    if (!smallFile.open(QIODevice::WriteOnly) || smallFile.write("small") != 5 || !bigFile.open(QIODevice::WriteOnly)
        || !bigFile.resize(qint64(1) << 30) || !makeTree(tree, files)) {
        std::fprintf(stderr, "cannot make the items to move\n");
        return 1;
    }
    smallFile.close();
    bigFile.close();
    Bench::Rounds smallMove;
    for (const auto &[path, name] :
         {std::pair{small, QStringLiteral("small file")}, std::pair{big, QStringLiteral("1 GiB file")},
          std::pair{tree, QStringLiteral("%1-file folder").arg(files)}}) {
        const QString moved = to + QLatin1Char('/') + QFileInfo(path).fileName();
        Bench::Rounds job;
        Bench::Rounds mv;
        for (int round = 0; round < rounds; ++round) {
            job.add(runJob(Tovo::move(local(path), local(to), HideProgressInfo)));
            runJob(Tovo::move(local(moved), local(folder.path()), HideProgressInfo));
            mv.add(Bench::runProgram(QStringLiteral("mv"), {path, to}));
            Bench::runProgram(QStringLiteral("mv"), {moved, folder.path()});
        }
        Bench::report(QStringLiteral("move %1").arg(name), job, "mv", mv);
        if (path == small) {
            smallMove = job;
        } else {
            Bench::report(QStringLiteral("move %1").arg(name), job, "move small file", smallMove);
        }
    }
    return 0;
}
