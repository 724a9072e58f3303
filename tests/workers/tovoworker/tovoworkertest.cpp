// tovoworker as a process, with the real "file" and "tovotest" plug-ins.
#include "appendpoint.h"
#include "buildtree.h"
#include "errorcodes.h"
#include "files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;
using namespace TovoTest;

namespace {
// CMD_SPECIAL takes its payload as a packed URL here, and the path of that URL tells the test
// worker what to do.
QByteArray special(const char *url)
{
    return pack(QUrl(QString::fromLatin1(url)));
}
} // namespace

// Apart from the bad starts, the tests play the application through an AppEndpoint. Nothing is
// sent until waitForWorker() has seen the worker connect, and untilDone() then gathers the frames
// of one command up to its end.
class TovoWorkerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileWorkerInProcess();
    void testWorkerInProcess();
    void workerEndsWhenApplicationGoes();
    void crashIsSeenAsDisconnect();
    void terminationSignalEndsIdleWorker();
    void refusesBadStart_data();
    void refusesBadStart();
    void closesInheritedDescriptors();
};

void TovoWorkerTest::fileWorkerInProcess()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.txt"));
    QVERIFY(writeFile(path, "12345"));

    AppEndpoint app;
    auto process = startWorkerProcess(QStringLiteral("tovo_file"), QStringLiteral("file"), app);
    QVERIFY(app.waitForWorker());
    // The metadata goes ahead of the command it applies to, so that the worker has it when it
    // reads CMD_STAT.
    app.sendMetaData({{{QStringLiteral("details"), QStringLiteral("31")}}});
    app.send(CMD_STAT, pack(QUrl::fromLocalFile(path)));
    const QList<Frame> frames = app.untilDone();
    QCOMPARE(commandsOf(frames), (QList<int>{MSG_STAT_ENTRY, MSG_FINISHED}));
    const UDSEntry entry = frames.first().value<UDSEntry>();
    QCOMPARE(entry.stringValue(UDSEntry::UDS_NAME), QStringLiteral("x.txt"));
    // The file was written with the five characters "12345".
    QCOMPARE(entry.numberValue(UDSEntry::UDS_SIZE), 5);

    // The same worker takes a second command. A lone MSG_FINISHED shows that nothing of the stat
    // before it is left over.
    app.send(CMD_DEL, pack(QUrl::fromLocalFile(path), qint8(1)));
    QCOMPARE(commandsOf(app.untilDone()), QList<int>{MSG_FINISHED});
    QVERIFY(!QFile::exists(path));
    // Closing the channel is what makes the worker leave; no command asks it to.
    app.connection().close();
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 20000);
}

// Sends a failing listing, a good one and then the order to exit to one process, which shows that
// a failed command does not end the worker or spoil the next reply.
void TovoWorkerTest::testWorkerInProcess()
{
    AppEndpoint app;
    auto process = startWorkerProcess(QStringLiteral("tovo_test"), QStringLiteral("tovotest"), app);
    QVERIFY(app.waitForWorker());
    app.send(CMD_LIST_DIR, pack(QUrl(QStringLiteral("tovotest:/list?count=3&fail=124"))));
    const QList<Frame> frames = app.untilDone();
    // The entries of a failed listing never reach the application.
    QCOMPARE(commandsOf(frames), QList<int>{MSG_ERROR});
    QCOMPARE(frames.last().errorCode(), int(ERR_CONNECTION_BROKEN));

    app.send(CMD_LIST_DIR, pack(QUrl(QStringLiteral("tovotest:/list?count=3"))));
    const QList<Frame> listing = app.untilDone();
    QCOMPARE(commandsOf(listing), (QList<int>{MSG_LIST_ENTRIES, MSG_FINISHED}));
    // The worker lists one entry more than the URL's count: count=3 gives four.
    QCOMPARE(listing.first().entries().size(), 4);

    // A worker process may end itself: status 255.
    app.send(CMD_SPECIAL, special("tovotest:/exit"));
    // There is no untilDone() after this command, as the process goes away instead of finishing
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 20000);
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 255);
}

void TovoWorkerTest::workerEndsWhenApplicationGoes()
{
    // The endpoint is on the heap so that it can be destroyed in the middle of the test, while the
    // process object lives on to be watched.
    auto app = std::make_unique<AppEndpoint>();
    auto process = startWorkerProcess(QStringLiteral("tovo_test"), QStringLiteral("tovotest"), *app);
    QVERIFY(app->waitForWorker());
    app.reset();
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 20000);
    // Losing the application is an ordinary end with status 0, unlike the 255 of a worker that
    // ends itself.
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 0);
}

void TovoWorkerTest::crashIsSeenAsDisconnect()
{
    AppEndpoint app;
    auto process = startWorkerProcess(QStringLiteral("tovo_test"), QStringLiteral("tovotest"), app);
    QVERIFY(app.waitForWorker());
    app.send(CMD_GET, pack(QUrl(QStringLiteral("tovotest:/crash"))));
    // The crash brings no error frame to wait for: what the application notices is the channel
    // closing. The exit status, which tells the crash from an ordinary end, is checked through the
    // process object.
    QVERIFY(app.waitForDisconnect());
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 20000);
    QCOMPARE(process->exitStatus(), QProcess::CrashExit);
}

void TovoWorkerTest::terminationSignalEndsIdleWorker()
{
    AppEndpoint app;
    auto process = startWorkerProcess(QStringLiteral("tovo_test"), QStringLiteral("tovotest"), app);
    QVERIFY(app.waitForWorker());
    // A finished command first shows that the worker is running and idle when the signal arrives.
    app.send(CMD_SPECIAL, special("tovotest:/ok"));
    QCOMPARE(commandsOf(app.untilDone()), QList<int>{MSG_FINISHED});
    // The handler marks the worker killed and ends the process a few seconds later at most.
    ::kill(pid_t(process->processId()), SIGTERM);
    // Only the end itself is checked, not the status. The wait is longer than the 20 seconds used
    // elsewhere, to leave room for the handler's delay.
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 30000);
}

// A full start has four arguments: plug-in, protocol, a third one left empty here, and the
// application's address. Status 1 means an unusable plug-in, 2 wrong usage and 255 a failed
// connection.
void TovoWorkerTest::refusesBadStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // This plug-in loads as a library, so its row gets past the loading error and fails at the
    // factory check.
    const QString nofactory = QStringLiteral(NO_FACTORY_PLUGIN);
    QTest::newRow("missing plug-in") << QStringList{QStringLiteral("/nonexistent/tovo_none.so"), QStringLiteral("none"),
                                                    QString(), QStringLiteral("local:/x")}
                                     << 1 << "could not load the worker plug-in";
    QTest::newRow("no factory") << QStringList{nofactory, QStringLiteral("none"), QString(), QStringLiteral("local:/x")}
                                << 1 << "has no worker factory";
    QTest::newRow("wrong arguments") << QStringList{QStringLiteral("only-one")} << 2 << "Usage: tovoworker";
    // The plug-in is good and the address is not, so the start gets as far as connecting. The row
    // after this one relies on that order: its 255 proves that the relative name was found, since
    // a failed lookup would have ended with 1.
    QTest::newRow("unreachable application")
        << QStringList{workerPluginPath(QStringLiteral("tovo_test")), QStringLiteral("tovotest"), QString(),
                       QStringLiteral("nowhere:/x")}
        << 255 << "Could not connect the worker";
    // A relative plug-in name is found in the plug-in folder of tovoworker's own installation.
    QTest::newRow("plug-in by relative name")
        << QStringList{QStringLiteral("wv6/tovo/tovo_test"), QStringLiteral("tovotest"), QString(),
                       QStringLiteral("nowhere:/x")}
        << 255 << "Could not connect the worker";
}

void TovoWorkerTest::refusesBadStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QProcess process;
    // Started directly and without an AppEndpoint, because none of these starts gets as far as a
    // working channel.
    process.start(tovoworkerPath(), arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

void TovoWorkerTest::closesInheritedDescriptors()
{
    int fds[2];
    // No close-on-exec: the worker inherits both ends.
    QCOMPARE(::pipe(fds), 0);
    struct stat st;
    QCOMPARE(::fstat(fds[0], &st), 0);
    // Linux shows an open pipe in the descriptor list under its inode, such as "pipe:[4711]" for
    // inode 4711. Both ends share that inode, so one name finds either of them.
    const QString pipeName = QStringLiteral("pipe:[%1]").arg(st.st_ino);

    AppEndpoint app;
    // The process is started while both ends are still open here; closed any earlier, there would
    // be nothing to inherit and the test would prove nothing.
    auto process = startWorkerProcess(QStringLiteral("tovo_test"), QStringLiteral("tovotest"), app);
    QVERIFY(app.waitForWorker());
    ::close(fds[0]);
    ::close(fds[1]);
    // The worker answers with a list of its own open descriptors, sent as the metadata value
    // "fds".
    app.send(CMD_SPECIAL, special("tovotest:/fds"));
    const QList<Frame> frames = app.untilDone();
    QCOMPARE(commandsOf(frames), (QList<int>{MSG_META_DATA, MSG_FINISHED}));
    const QString open = frames.first().metaData().value(QStringLiteral("fds"));
    QVERIFY2(!open.contains(pipeName), qPrintable(open));
    // The channel itself is open, so the listing did see descriptors.
    QVERIFY2(open.contains(QLatin1String("socket:")), qPrintable(open));
    app.connection().close();
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 20000);
}

QTEST_GUILESS_MAIN(TovoWorkerTest)
#include "tovoworkertest.moc"
