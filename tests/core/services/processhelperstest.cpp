/*
 * Checks the process and link helpers against the real system. Numbers that do not stand for
 * exactly one process must be turned down before a signal goes out, and a real child is followed
 * from start to termination. A link is then made in a temporary folder and must survive a second
 * attempt.
 */
#include "tovoprivate_p.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class ProcessHelpersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pidsThatNameNoSingleProcess_data();
    void pidsThatNameNoSingleProcess();
    void liveAndReapedChild();
    void symlink();
};

void ProcessHelpersTest::pidsThatNameNoSingleProcess_data()
{
    QTest::addColumn<qint64>("pid");
    QTest::newRow("zero: own group") << qint64(0);
    QTest::newRow("-1: every process") << qint64(-1);
    QTest::newRow("negative: a group") << -qint64(getpid());
    // Truncated to pid_t these would be 1 (init) and -1.
    QTest::newRow("wraps to 1") << ((qint64(1) << 32) + 1);
    QTest::newRow("wraps to -1") << qint64(0xffffffff);
    // The low 32 bits are all ones, so this too would become -1 if cut to pid_t.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
}

void ProcessHelpersTest::pidsThatNameNoSingleProcess()
{
    QFETCH(qint64, pid);
    QVERIFY(!TovoPrivate::isProcessAlive(pid));
    // A number passed on to kill() could hit the test's own process group or far more.
    QCOMPARE(TovoPrivate::sendTerminateSignal(pid), -1);
}

void ProcessHelpersTest::liveAndReapedChild()
{
    QVERIFY(TovoPrivate::isProcessAlive(getpid()));
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    const qint64 pid = sleeper.processId();
    QVERIFY(TovoPrivate::isProcessAlive(pid));
    QCOMPARE(TovoPrivate::sendTerminateSignal(pid), 0);
    // Waiting also reaps the child. Until then its pid stays in use, even after it has ended.
    QVERIFY(sleeper.waitForFinished(5000));
    // QProcess reports an end by a signal as a crash.
    QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit);
    // Reaped: the pid names nothing any more.
    QVERIFY(!TovoPrivate::isProcessAlive(pid));
    QVERIFY(TovoPrivate::sendTerminateSignal(pid) != 0);
}

void ProcessHelpersTest::symlink()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(TovoPrivate::createSymlink(QStringLiteral("target with é"), link));
    // The link holds a relative target, which Qt resolves against the link's folder.
    QCOMPARE(QFileInfo(link).symLinkTarget(), dir.filePath(QStringLiteral("target with é")));
    // An existing item is never replaced.
    QVERIFY(!TovoPrivate::createSymlink(QStringLiteral("other"), link, TovoPrivate::FileSymlink));
    QCOMPARE(QFileInfo(link).symLinkTarget(), dir.filePath(QStringLiteral("target with é")));
}

QTEST_GUILESS_MAIN(ProcessHelpersTest)
#include "processhelperstest.moc"
