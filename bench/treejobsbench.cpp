// The jobs over whole trees against their baselines, each measured in the same run, with the
// "file" worker in a thread:
//  - the folder size of a tree of N entries (F folders, files of varied sizes, one in a hundred
//    a second hard link) beside `du -sb` of the same tree, and whether the two totals agree;
//  - a recursive permissions change of a tree of C files, per file, beside one simple chmod job
//    after another on the same paths (one reused worker, nothing per file beyond the command),
//    and beside `chmod -R`.
// Sizes: TOVO_BENCH_ENTRIES (100000), TOVO_BENCH_FOLDERS (100), TOVO_BENCH_CHMOD_FILES (10000),
// TOVO_BENCH_ROUNDS (5), TOVO_BENCH_CHMOD_ROUNDS (3: a round of one job per file takes seconds).
#include "benchsupport.h"
#include "chmodjob.h"
#include "directorysizejob.h"
#include "mfileitem.h"
#include "simplejob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using namespace Bench;

namespace {
constexpr int FilesPerChmodFolder = 100;

// A tree of `files` files in `folders` folders; every hundredth file gets a second hard link.
// Its paths, folders first (the tree itself leading), are returned.
QList<QByteArray> makeTree(const QByteArray &root, int files, int folders)
{
    QList<QByteArray> paths{root};
    ::mkdir(root.constData(), 0755);
    for (int folder = 0; folder < folders; ++folder) {
        paths.append(root + "/d" + QByteArray::number(folder));
        ::mkdir(paths.constLast().constData(), 0755);
    }
    for (int i = 0; i < files; ++i) {
        const QByteArray path = paths.at(1 + i % folders) + "/f" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd == -1 || ::ftruncate(fd, i % 5000) != 0) {
            std::perror(path.constData());
        }
        ::close(fd);
        if (i % 100 == 99 && ::link(path.constData(), QByteArray(path + "-link").constData()) != 0) {
            std::perror(path.constData());
        }
        paths.append(path);
    }
    return paths;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void folderSize(const QTemporaryDir &dir, int entries, int folders, int rounds)
{
    const QByteArray root = QFile::encodeName(dir.filePath(QStringLiteral("sizes")));
    // Hard links are entries too.
    makeTree(root, entries * 100 / 101, folders);
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(root));

    quint64 tovoBytes = 0;
    QString duOutput;
    Rounds tovo;
    Rounds du;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        Tovo::DirectorySizeJob *job = Tovo::directorySize(url);
        QObject::connect(job, &MJob::result, job, [&](MJob *) { tovoBytes = job->totalSize(); });
        runJob(job);
        tovo.add(msSince(timer));

        timer.start();
        duOutput = run(QStringLiteral("du"), {QStringLiteral("-sb"), QFile::decodeName(root)});
        du.add(msSince(timer));
    }
    const quint64 duBytes = duOutput.section(QLatin1Char('\t'), 0, 0).toULongLong();
    const QByteArray what = "directorySize " + QByteArray::number(entries) + " entries";
    printRatio(what.constData(), "ms", tovo, "du -sb", du);
    std::printf("%-40s tovo %llu bytes, du -sb %llu bytes: %s\n", "directorySize totals", tovoBytes, duBytes,
                tovoBytes == duBytes ? "agree" : "DIFFER");
}

void recursiveChmod(const QTemporaryDir &dir, int files, int rounds)
{
    const QByteArray root = QFile::encodeName(dir.filePath(QStringLiteral("modes")));
    const int folders = std::max(1, files / FilesPerChmodFolder);
    const QList<QByteArray> paths = makeTree(root, files, folders);
    QList<QUrl> urls;
    for (const QByteArray &path : paths) {
        urls.append(QUrl::fromLocalFile(QFile::decodeName(path)));
    }
    // The job changes the tree's own folder twice (as "." and as the item) and every hard link.
    const double changes = double(paths.size() + 1 + files / 100);
    const MFileItemList items{MFileItem(QUrl::fromLocalFile(QFile::decodeName(root)))};

    // The contenders take turns, so that a noisy machine weighs on each alike. Group and other
    // read go on and off, so every round changes every file; folders keep their execute bits.
    Rounds job;
    Rounds simple;
    Rounds chmodR;
    for (int round = 0; round < rounds; ++round) {
        const bool on = round % 2;
        QElapsedTimer timer;
        timer.start();
        runJob(Tovo::chmod(items, on ? 044 : 0, 044, QString(), QString(), true, Tovo::HideProgressInfo));
        job.add(msSince(timer));

        timer.start();
        for (const QUrl &url : std::as_const(urls)) {
            runJob(Tovo::chmod(url, on ? 0755 : 0711));
        }
        simple.add(msSince(timer));

        timer.start();
        run(QStringLiteral("chmod"),
            {QStringLiteral("-R"), on ? QStringLiteral("go+r") : QStringLiteral("go-r"), QFile::decodeName(root)});
        chmodR.add(msSince(timer));
    }
    const auto perFile = [](const Rounds &totals, double count) {
        Rounds result;
        for (double value : totals.values) {
            result.add(value * 1000 / count);
        }
        return result;
    };
    const QByteArray perFileWhat = "chmod -R " + QByteArray::number(files) + " files, per file";
    printRatio(perFileWhat.constData(), "us", perFile(job, changes), "one chmod job after another",
               perFile(simple, double(urls.size())));
    const QByteArray whole = "chmod -R " + QByteArray::number(files) + " files";
    printRatio(whole.constData(), "ms", job, "chmod -R", chmodR);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = int(envNumber("TOVO_BENCH_ENTRIES", 100000));
    const int folders = int(envNumber("TOVO_BENCH_FOLDERS", 100));
    const int chmodFiles = int(envNumber("TOVO_BENCH_CHMOD_FILES", 10000));
    const int rounds = int(envNumber("TOVO_BENCH_ROUNDS", 5));
    const int chmodRounds = int(envNumber("TOVO_BENCH_CHMOD_ROUNDS", 3));

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::perror("temporary folder");
        return 1;
    }
    // Warm the worker.
    runJob(Tovo::directorySize(QUrl::fromLocalFile(dir.path())));
    folderSize(dir, entries, folders, rounds);
    recursiveChmod(dir, chmodFiles, chmodRounds);
    return 0;
}
