// tovo ls --watch as a whole process: the listing, then a line per change made to the real
// folder, until SIGTERM or SIGINT ends it with status 0.
#include "exampleclient.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {
constexpr int LineTimeoutMs = 20000;

// Reads whole lines from the process until `count` have come or the time is up.
QStringList readLines(QProcess &process, int count)
{
    QStringList lines;
    [[maybe_unused]] const bool done = QTest::qWaitFor(
        [&] {
            while (process.canReadLine()) {
                lines.append(QString::fromUtf8(process.readLine()).chopped(1));
            }
            return lines.size() >= count || process.state() == QProcess::NotRunning;
        },
        LineTimeoutMs);
    return lines;
}
} // namespace

class WatchCommandsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheFolder_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("threads");
        QTest::newRow("SIGTERM, worker thread") << int(SIGTERM) << true;
        QTest::newRow("SIGINT, worker process") << int(SIGINT) << false;
    }

    // Each kind of change as its own line, in the order the changes were made.
    void followsTheFolder()
    {
        QFETCH(int, signal);
        QFETCH(bool, threads);
        QTemporaryDir dir;
        const QString outside = QDir(dir.path()).canonicalPath();
        const QString folder = outside + QStringLiteral("/watched");
        QVERIFY(QDir().mkdir(folder));
        // Files come in whole, moved from outside, so each change is one report: a file
        // written in place may be listed before its bytes and then shown changed.
        const auto arrive = [&](const QString &name) {
            return TovoTest::writeFile(outside + QStringLiteral("/incoming"), name.toUtf8())
                   && QFile::rename(outside + QStringLiteral("/incoming"), folder + QLatin1Char('/') + name);
        };
        QVERIFY(TovoTest::writeFile(folder + QStringLiteral("/a"), "a"));
        QVERIFY(TovoTest::writeFile(folder + QStringLiteral("/b"), "b"));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
        QVERIFY(TovoTest::writeFile(folder + QStringLiteral("/.hidden-file"), "h"));

        TovoTest::ExampleClient client;
        client.setWorkerThreads(threads);
        const std::unique_ptr<QProcess> process = client.start({"ls", "--watch", QFile::encodeName(folder)});
        QVERIFY(process->waitForStarted());
        QCOMPARE(readLines(*process, 3), (QStringList{"a", "b", "sub/"}));

        QVERIFY(arrive(QStringLiteral("c")));
        QCOMPARE(readLines(*process, 1), QStringList{"+ c"});
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/a"), QFile::ReadOwner));
        QCOMPARE(readLines(*process, 1), QStringList{"~ a"});
        QVERIFY(QFile::remove(folder + QStringLiteral("/b")));
        QCOMPARE(readLines(*process, 1), QStringList{"- b"});
        QVERIFY(QFile::rename(folder + QStringLiteral("/c"), folder + QStringLiteral("/d")));
        // A rename is a removal and a creation; an unchanged file is not refreshed by the
        // folder's listing that the creation causes.
        QCOMPARE(readLines(*process, 2), (QStringList{"- c", "+ d"}));
        QVERIFY(arrive(QStringLiteral("e")));
        QCOMPARE(readLines(*process, 1), QStringList{"+ e"});

        ::kill(pid_t(process->processId()), signal);
        QVERIFY(process->waitForFinished(LineTimeoutMs));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        QCOMPARE(process->readAllStandardOutput(), QByteArray());
    }

    // A folder that cannot be listed ends the program with the job's error, as ls does.
    void missingFolder()
    {
        QTemporaryDir dir;
        TovoTest::ExampleClient client;
        TovoTest::verifyRun(client.run({"ls", "--watch", QFile::encodeName(dir.filePath(QStringLiteral("gone")))}), 111,
                            QStringLiteral("does not exist"));
        TovoTest::verifyRun(client.run({"ls", "--watch", "-l", QFile::encodeName(dir.path())}), 2,
                            QStringLiteral("^usage:"));
    }
};

QTEST_GUILESS_MAIN(WatchCommandsTest)
#include "watchcommandstest.moc"
