// The copy job against the programs a user would compare it with, each measured in the same
// run, the "file" worker in a thread:
//   Tovo::copy of a tree of TOVO_BENCH_COPY_FILES (10000) files of 4 KiB in
//   TOVO_BENCH_COPY_FOLDERS (100) folders, on the build's disk             vs  cp -r
//   and its cost per file                   vs  one stat job, and one file copy job per file
//                                               into folders made beforehand (the layer below)
//   Tovo::copy of one file of TOVO_BENCH_COPY_MB (1024) MiB, on the disk   vs  cp
//   Tovo::move of a tree of TOVO_BENCH_MOVE_FILES (1000) such files from the disk to tmpfs
//   (/dev/shm) and back                                                    vs  mv
// Rounds: TOVO_BENCH_ROUNDS (3); the layer below is measured in the first round only. The
// disk folder is made below TOVO_BENCH_DIR, else the current folder (the build tree).
#include "benchsupport.h"

#include "copyjob.h"
#include "filecopyjob.h"
#include "statjob.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Bench;

namespace {
QUrl local(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// `files` files of 4 KiB spread over `folders` folders below root.
bool makeTree(const QString &root, int files, int folders)
{
    const QByteArray base = QFile::encodeName(root);
    if (::mkdir(base.constData(), 0755) != 0) {
        return false;
    }
    const QByteArray block(4096, 'x');
    for (int folder = 0; folder < folders; ++folder) {
        if (::mkdir(QByteArray(base + "/d" + QByteArray::number(folder)).constData(), 0755) != 0) {
            return false;
        }
    }
    for (int i = 0; i < files; ++i) {
        const QByteArray path = base + "/d" + QByteArray::number(i % folders) + "/f" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) == block.size();
        if (fd >= 0) {
            ::close(fd);
        }
        if (!written) {
            return false;
        }
    }
    return true;
}

void remove(const QString &path)
{
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), path});
}

// Milliseconds the job took to its result; -1 when it failed.
double timedJob(MJob *job)
{
    QElapsedTimer timer;
    timer.start();
    const int error = runJob(job);
    if (error) {
        std::fprintf(stderr, "job failed: %d %s\n", error, qPrintable(job->errorString()));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

Rounds perItem(const Rounds &totals, double count, double scale)
{
    Rounds result;
    for (double value : totals.values) {
        result.add(value * scale / count);
    }
    return result;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = int(envNumber("TOVO_BENCH_COPY_FILES", 10000));
    const int folders = int(envNumber("TOVO_BENCH_COPY_FOLDERS", 100));
    const qint64 megabytes = envNumber("TOVO_BENCH_COPY_MB", 1024);
    const int rounds = int(envNumber("TOVO_BENCH_ROUNDS", 3));
    const int moveFiles = int(envNumber("TOVO_BENCH_MOVE_FILES", 1000));
    const QString base =
        qEnvironmentVariableIsSet("TOVO_BENCH_DIR") ? qEnvironmentVariable("TOVO_BENCH_DIR") : QDir::currentPath();
    QTemporaryDir disk(base + QStringLiteral("/tovo-copyjobbench-XXXXXX"));
    if (!disk.isValid()) {
        std::fprintf(stderr, "no temporary folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString tree = disk.filePath(QStringLiteral("tree"));
    const QString copies = disk.filePath(QStringLiteral("copies"));
    if (!makeTree(tree, files, folders) || !QDir().mkpath(copies)) {
        std::fprintf(stderr, "cannot make the tree in %s\n", qPrintable(disk.path()));
        return 1;
    }

    // The contenders take turns, so that a noisy machine weighs on both alike.
    const QString copied = copies + QStringLiteral("/tree");
    Rounds job;
    Rounds cp;
    Rounds stat;
    Rounds fileCopies;
    for (int round = 0; round < rounds; ++round) {
        job.add(timedJob(Tovo::copy(local(tree), local(copies), Tovo::HideProgressInfo)));
        remove(copied);
        cp.add(runProgram(QStringLiteral("cp"), {QStringLiteral("-r"), tree, copies}));
        remove(copied);

        // One stat job after another on the same worker: what one job costs here.
        QElapsedTimer timer;
        timer.start();
        const QUrl file = local(tree + QStringLiteral("/d0/f0"));
        for (int i = 0; i < 1000; ++i) {
            runJob(Tovo::stat(file, Tovo::HideProgressInfo));
        }
        stat.add(double(timer.nsecsElapsed()) / 1e6);

        // The same files by one file copy job after another, their folders made untimed.
        if (round > 0) {
            continue;
        }
        const QDateTime modified = QFileInfo(tree + QStringLiteral("/d0/f0")).lastModified();
        for (int folder = 0; folder < folders; ++folder) {
            QDir().mkpath(copied + QStringLiteral("/d%1").arg(folder));
        }
        timer.start();
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("/d%1/f%2").arg(i % folders).arg(i);
            // As the copy job asks for it: the source's bits, size and time.
            Tovo::FileCopyJob *copy =
                Tovo::file_copy(local(tree + name), local(copied + name), 0644, Tovo::HideProgressInfo);
            copy->setSourceSize(4096);
            copy->setModificationTime(modified);
            runJob(copy);
        }
        fileCopies.add(double(timer.nsecsElapsed()) / 1e6);
        remove(copied);
    }
    const QString treeName = QStringLiteral("copy %1 files of 4 KiB").arg(files);
    report(treeName, job, "cp -r", cp);
    printRatio("copy, per file", "us", perItem(job, files, 1000), "one stat job", perItem(stat, 1000, 1000));
    printRatio("copy, per file", "us", perItem(job, files, 1000), "one file_copy job",
               perItem(fileCopies, files, 1000));

    const QString big = disk.filePath(QStringLiteral("big"));
    writePatternFile(big, megabytes);
    const QString bigCopy = copies + QStringLiteral("/big");
    Rounds bigJob;
    Rounds bigCp;
    for (int round = 0; round < rounds; ++round) {
        bigJob.add(timedJob(Tovo::copy(local(big), local(copies), Tovo::HideProgressInfo)));
        QFile::remove(bigCopy);
        bigCp.add(runProgram(QStringLiteral("cp"), {big, copies}));
        QFile::remove(bigCopy);
    }
    report(QStringLiteral("copy one %1 MiB file").arg(megabytes), bigJob, "cp", bigCp);
    QFile::remove(big);

    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        std::printf("no /dev/shm: the move across file systems is not measured\n");
        return 0;
    }
    QTemporaryDir shm(QStringLiteral("/dev/shm/tovo-copyjobbench-XXXXXX"));
    const QString moving = disk.filePath(QStringLiteral("moving"));
    if (!makeTree(moving, moveFiles, std::max(1, moveFiles / 100))) {
        std::fprintf(stderr, "cannot make the tree to move in %s\n", qPrintable(disk.path()));
        return 1;
    }
    const QString onShm = shm.filePath(QStringLiteral("moving"));
    Rounds toDisk;
    Rounds mvToDisk;
    Rounds toShm;
    Rounds mvToShm;
    for (int round = 0; round < rounds; ++round) {
        toShm.add(timedJob(Tovo::move(local(moving), local(shm.path()), Tovo::HideProgressInfo)));
        toDisk.add(timedJob(Tovo::move(local(onShm), local(disk.path()), Tovo::HideProgressInfo)));
        mvToShm.add(runProgram(QStringLiteral("mv"), {moving, shm.path()}));
        mvToDisk.add(runProgram(QStringLiteral("mv"), {onShm, disk.path()}));
    }
    report(QStringLiteral("move %1 files disk to tmpfs").arg(moveFiles), toShm, "mv", mvToShm);
    report(QStringLiteral("move %1 files tmpfs to disk").arg(moveFiles), toDisk, "mv", mvToDisk);
    return 0;
}
