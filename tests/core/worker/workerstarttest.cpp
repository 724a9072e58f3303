// Starting real workers: the "file" worker in a thread (or, with TOVO_ENABLE_WORKER_THREADS=0,
// as a tovoworker process), and the start-up faults, each of which must end in
// ERR_CANNOT_CREATE_WORKER with a reason instead of a job that waits forever.
#include "connectionserver.h"
#include "errorcodes.h"
#include "files.h"
#include "packing_p.h"
#include "udsentry.h"
#include "worker.h"
#include "worker_p.h"
#include "workercommands.h"

#include <QDataStream>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

using Tovo::Worker;

namespace {
using Tovo::pack;

// A detached worker is reaped by whoever adopted it; until then it lingers as a zombie.
bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const int afterName = line.lastIndexOf(')');
    return afterName > 0 && line.mid(afterName + 2, 1) == "Z";
}

struct Created
{
    QPointer<Worker> worker;
    int error = 0;
    QString errorText;
};

Created create(const QString &protocol)
{
    Created result;
    result.worker = Worker::createWorker(protocol, QUrl(), result.error, result.errorText);
    return result;
}

// Asks the worker for its status; its process id tells a thread from a process.
qint64 workerPid(Worker *worker)
{
    QSignalSpy status(worker, &Worker::workerStatus);
    worker->send(Tovo::CMD_WORKER_STATUS);
    if (!status.wait(30000)) {
        return -1;
    }
    return status.at(0).at(0).toLongLong();
}
} // namespace

class WorkerStartTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unknownProtocol();
    void fileWorkerAnswersAStat();
    void killedWorkerGoesAway();
    void deletedHandleEndsItsThread();
    void workerKilledInTheMiddleOfAGet();
    void crashingWorkerDiesOnce();
    void startFailures_data();
    void startFailures();
    void processThatCannotStart();

private:
    bool m_threads = true;
    QTemporaryDir m_dir;
};

void WorkerStartTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BROKEN_WORKER_PLUGIN_DIR));
    m_threads = qgetenv("TOVO_ENABLE_WORKER_THREADS") != "0";
}

void WorkerStartTest::unknownProtocol()
{
    const Created c = create(QStringLiteral("nosuchprotocol"));
    QVERIFY(c.worker.isNull());
    QCOMPARE(c.error, int(Tovo::ERR_CANNOT_CREATE_WORKER));
    QCOMPARE(c.errorText, QStringLiteral("Unknown protocol 'nosuchprotocol'."));
}

void WorkerStartTest::fileWorkerAnswersAStat()
{
    const QString path = m_dir.filePath(QStringLiteral("stat-me"));
    QVERIFY(TovoTest::writeFile(path, "12345"));

    const Created c = create(QStringLiteral("file"));
    QVERIFY2(c.worker, qPrintable(c.errorText));
    Worker *worker = c.worker;
    QSignalSpy entries(worker, &Worker::statEntry);
    QSignalSpy finished(worker, &Worker::finished);
    QSignalSpy errors(worker, &Worker::error);

    // All of this is queued before the worker connects, and leaves in this order.
    worker->setConfig(Tovo::MetaData());
    worker->setHost(QString(), 0, QString(), QString());
    Tovo::MetaData metaData;
    metaData.insert(QStringLiteral("no-auth-prompt"), QStringLiteral("true"));
    worker->send(Tovo::CMD_META_DATA, pack(metaData));
    worker->send(Tovo::CMD_STAT, pack(QUrl::fromLocalFile(path)));

    QVERIFY(finished.wait(30000));
    QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.at(0).at(1).toString()));
    QCOMPARE(entries.count(), 1);
    const auto entry = entries.at(0).at(0).value<Tovo::UDSEntry>();
    QCOMPARE(entry.stringValue(Tovo::UDSEntry::UDS_NAME), QStringLiteral("stat-me"));
    QCOMPARE(entry.numberValue(Tovo::UDSEntry::UDS_SIZE), 5LL);

    const qint64 pid = workerPid(worker);
    QCOMPARE(pid == QCoreApplication::applicationPid(), m_threads);
    worker->kill();
}

void WorkerStartTest::killedWorkerGoesAway()
{
    const Created c = create(QStringLiteral("file"));
    QVERIFY2(c.worker, qPrintable(c.errorText));
    const qint64 pid = workerPid(c.worker);
    QVERIFY(pid > 0);
    QPointer<QThread> thread = c.worker->findChild<QThread *>();
    QCOMPARE(!thread.isNull(), m_threads);
    QSignalSpy died(c.worker.data(), &Worker::workerDied);

    c.worker->kill();
    QVERIFY(c.worker.isNull());
    if (m_threads) {
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 30000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 30000);
    }
}

void WorkerStartTest::deletedHandleEndsItsThread()
{
    // The scheduler drops a dead worker with deleteLater, not through its references.
    const Created c = create(QStringLiteral("file"));
    QVERIFY2(c.worker, qPrintable(c.errorText));
    QVERIFY(workerPid(c.worker) > 0);
    QPointer<QThread> thread = c.worker->findChild<QThread *>();
    c.worker->deleteLater();
    QTRY_VERIFY(c.worker.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 30000);
}

void WorkerStartTest::workerKilledInTheMiddleOfAGet()
{
    // The test worker always runs as a process. Far more data than the socket buffers hold, so
    // the worker is still sending when it dies.
    const Created c = create(QStringLiteral("tovotest"));
    QVERIFY2(c.worker, qPrintable(c.errorText));
    Worker *worker = c.worker;
    const qint64 pid = workerPid(worker);
    QVERIFY(pid > 0 && pid != QCoreApplication::applicationPid());

    QSignalSpy errors(worker, &Worker::error);
    QSignalSpy died(worker, &Worker::workerDied);
    QSignalSpy finished(worker, &Worker::finished);
    bool killed = false;
    connect(worker, &Worker::data, this, [&killed, pid] {
        if (!killed) {
            killed = true;
            ::kill(pid_t(pid), SIGKILL);
        }
    });
    worker->setHost(QStringLiteral("example.org"), 0, QString(), QString());
    worker->send(Tovo::CMD_GET, pack(QUrl(QStringLiteral("tovotest:/data?size=268435456"))));
    QTRY_COMPARE_WITH_TIMEOUT(died.count(), 1, 30000);
    QVERIFY(killed);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), int(Tovo::ERR_WORKER_DIED));
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("tovotest://example.org"));
    QCOMPARE(finished.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(died.count(), 1);
    worker->deref();
}

void WorkerStartTest::crashingWorkerDiesOnce()
{
    const Created c = create(QStringLiteral("tovotest"));
    QVERIFY2(c.worker, qPrintable(c.errorText));
    QSignalSpy errors(c.worker.data(), &Worker::error);
    QSignalSpy died(c.worker.data(), &Worker::workerDied);
    c.worker->send(Tovo::CMD_STAT, pack(QUrl(QStringLiteral("tovotest:/crash"))));
    QVERIFY(died.wait(30000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), int(Tovo::ERR_WORKER_DIED));
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("tovotest"));
    // Later sends go nowhere and change nothing.
    c.worker->send(Tovo::CMD_STAT, pack(QUrl(QStringLiteral("tovotest:/ok"))));
    QCoreApplication::processEvents();
    QCOMPARE(died.count(), 1);
    c.worker->deref();
}

// Each start that cannot end in a connected worker ends in one ERR_CANNOT_CREATE_WORKER with
// its reason, and leaves nothing behind that a late worker could still reach.
void WorkerStartTest::startFailures_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("holdFactory");
    QTest::addColumn<int>("contactTimeoutMs");
    QTest::addColumn<QString>("reason");
    // "admin" always runs in a thread; this plug-in's factory returns nothing, or holds its
    // thread so that the worker never connects.
    QTest::newRow("factory without worker")
        << "admin" << false << 0 << "The Tovo worker plug-in for protocol 'admin' did not create a worker.";
    QTest::newRow("worker never connects")
        << "admin" << true << 200 << "The Tovo worker for protocol 'admin' did not connect within 0.2 seconds.";
    // tovoworker finds no factory in this plug-in and exits at once.
    QTest::newRow("process exits before connecting")
        << "tovonofactory" << false << 0
        << "The Tovo worker process for protocol 'tovonofactory' exited before it connected.";
}

void WorkerStartTest::startFailures()
{
    QFETCH(QString, protocol);
    QFETCH(bool, holdFactory);
    QFETCH(int, contactTimeoutMs);
    if (holdFactory) {
        qputenv("TOVO_TEST_HOLD_FACTORY", "1");
    }
    Tovo::setWorkerContactTimeout(contactTimeoutMs);
    const Created c = create(protocol);
    Tovo::setWorkerContactTimeout(0);
    QVERIFY2(c.worker, qPrintable(c.errorText));
    QSignalSpy errors(c.worker.data(), &Worker::error);
    QSignalSpy died(c.worker.data(), &Worker::workerDied);
    const bool failed = died.wait(30000);
    qunsetenv("TOVO_TEST_HOLD_FACTORY");
    QVERIFY(failed);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), int(Tovo::ERR_CANNOT_CREATE_WORKER));
    QTEST(errors.at(0).at(1).toString(), "reason");
    QVERIFY(!c.worker->isAlive());
    // Nothing listens any more: a late worker cannot pick up the queued frames.
    QVERIFY(c.worker->findChild<Tovo::ConnectionServer *>() == nullptr);
    // A thread ending afterwards reports nothing more.
    QPointer<QThread> thread = c.worker->findChild<QThread *>();
    QCOMPARE(!thread.isNull(), protocol == QLatin1String("admin"));
    if (thread) {
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 30000);
    }
    QCoreApplication::processEvents();
    QCOMPARE(died.count(), 1);
    c.worker->deref();
    QTRY_VERIFY(thread.isNull());
}

void WorkerStartTest::processThatCannotStart()
{
    qint64 pid = 0;
    QString reason;
    QVERIFY(!Tovo::startWorkerProcess(QStringLiteral("/nonexistent/tovoworker"), {}, &pid, &reason));
    QVERIFY(!reason.isEmpty());
}

QTEST_GUILESS_MAIN(WorkerStartTest)
#include "workerstarttest.moc"
