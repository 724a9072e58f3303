// The per-thread scheduler: limits, serials, worker reuse and configuration, kill, hold,
// internal metadata and the reaper. Most cases run on recording worker handles, so the test
// sees every frame in order and answers for the worker itself; the rest run on the real
// "file" worker in a thread.
#include "buildtree.h"
#include "errorcodes.h"
#include "jobtesthelpers.h"
#include "mjobuidelegate.h"
#include "mprotocolinfo.h"
#include "packing_p.h"
#include "protoqueue_p.h"
#include "recordingworker.h"
#include "scheduler_p.h"
#include "simplejob_p.h"
#include "statjob.h"
#include "workercommands.h"
#include "workerconfig.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Tovo;
using namespace TovoTest;

namespace {
const QString Fake = QStringLiteral("fake");

QUrl fakeUrl(const QString &host, const QString &path = QStringLiteral("/item"))
{
    return QUrl(QStringLiteral("fake://%1%2").arg(host, path));
}

SimpleJobPrivate *priv(SimpleJob *job)
{
    return SimpleJobPrivate::get(job);
}

// What the scheduler sees of a transfer job: a simple job whose private part says it is one.
class TransferLikePrivate : public SimpleJobPrivate
{
public:
    using SimpleJobPrivate::SimpleJobPrivate;
    bool isTransferJob() const override { return true; }
};

class TransferLikeJob : public SimpleJob
{
public:
    TransferLikeJob(const QUrl &url, int command)
        : SimpleJob(*new TransferLikePrivate(url, command, pack(url)))
    { }
};

// Processes this process is the parent of, by their command name.
QList<qint64> childProcesses(const QByteArray &name)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces, so split after its last ')'.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (open > 0 && close > open && line.mid(open + 1, close - open - 1) == name && rest.size() > 1
            && rest.at(0) != "Z" && rest.at(1).toLongLong() == ::getpid()) {
            children << pid;
        }
    }
    return children;
}

qint64 s_fakeNow = 0;
qint64 fakeClock()
{
    return s_fakeNow;
}
} // namespace

class SchedulerTest : public QObject
{
    Q_OBJECT

    SchedulerPrivate *scheduler() { return currentSchedulerPrivate(); }

private Q_SLOTS:
    void initTestCase() { TovoTest::addBuildTreePlugins(); }

    void cleanup()
    {
        WorkerManager::setClock(nullptr);
        SimpleJob::removeOnHold();
        scheduler()->setQueueForProtocol(Fake, nullptr);
    }

    void limits_data()
    {
        QTest::addColumn<int>("maxWorkers");
        QTest::addColumn<int>("perHost");
        QTest::addColumn<int>("perHostLimit");
        QTest::addColumn<int>("totalLimit");
        QTest::newRow("one") << 1 << 0 << 1 << 1;
        QTest::newRow("per host 0 means maxWorkers") << 3 << 0 << 3 << 3;
        QTest::newRow("per host below total") << 3 << 2 << 2 << 3;
        // Limits of 0 or less would keep every job waiting: they count as 1.
        QTest::newRow("max 0") << 0 << 0 << 1 << 1;
        QTest::newRow("max negative") << -2 << 0 << 1 << 1;
        QTest::newRow("per host negative") << 3 << -4 << 1 << 3;
    }

    void limits()
    {
        QFETCH(int, maxWorkers);
        QFETCH(int, perHost);
        ProtoQueue queue(scheduler(), maxWorkers, perHost);
        QTEST(queue.perHostLimit(), "perHostLimit");
        QTEST(queue.totalLimit(), "totalLimit");
    }

    // The first job's host decides the per-host limit through "MaxConnections".
    void maxConnections_data()
    {
        const int maxWorkers = MProtocolInfo::maxWorkers(QStringLiteral("file"));
        const int fallback = MProtocolInfo::maxWorkersPerHost(QStringLiteral("file"));
        const int fallbackLimit = qMin(maxWorkers, fallback) ? qMin(maxWorkers, fallback) : maxWorkers;
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("perHostLimit");
        QTest::newRow("unset") << QString() << fallbackLimit;
        QTest::newRow("-1") << QStringLiteral("-1") << fallbackLimit;
        QTest::newRow("not a number") << QStringLiteral("two") << fallbackLimit;
        QTest::newRow("3") << QStringLiteral("3") << qMin(3, maxWorkers);
        QTest::newRow("above maxWorkers") << QString::number(maxWorkers + 5) << maxWorkers;
        QTest::newRow("0 means maxWorkers") << QStringLiteral("0") << maxWorkers;
        QTest::newRow("-5 counts as 1") << QStringLiteral("-5") << 1;
    }

    void maxConnections()
    {
        QFETCH(QString, value);
        const QString host =
            QStringLiteral("limits-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (!value.isNull()) {
            WorkerConfig::self()->setConfigData(QStringLiteral("file"), host, QStringLiteral("MaxConnections"), value);
        }
        scheduler()->setQueueForProtocol(QStringLiteral("file"), nullptr);
        ProtoQueue *queue = scheduler()->queueForProtocol(QStringLiteral("file"), host);
        QTEST(queue->perHostLimit(), "perHostLimit");
        scheduler()->setQueueForProtocol(QStringLiteral("file"), nullptr);
    }

    // A new or re-targeted worker gets configuration and host before the job's metadata and
    // command; a reused worker already set to the job's host gets only the job's frames.
    void frameOrder()
    {
        ProtoQueue *queue = freshQueue(Fake, 1, 0);
        RecordingWorker *worker = addIdleWorker(queue);

        StatJob *first = Tovo::stat(fakeUrl(QStringLiteral("hosta")), HideProgressInfo);
        first->setProperty("window-id", 42);
        QTRY_VERIFY(worker->job() == first);
        QCOMPARE(worker->takeFrames(),
                 (QStringList{QStringLiteral("config"), QStringLiteral("host hosta"),
                              QStringLiteral("meta details=31,no-auth-prompt=true,statSide=source,window-id=42"),
                              QStringLiteral("cmd %1").arg(CMD_STAT)}));
        Q_EMIT worker->finished();
        QCOMPARE(worker->job(), nullptr);

        StatJob *second = Tovo::stat(fakeUrl(QStringLiteral("hosta"), QStringLiteral("/other")), HideProgressInfo);
        second->setSide(StatJob::DestinationSide);
        second->setDetails(StatBasic);
        QTRY_VERIFY(worker->job() == second);
        QCOMPARE(worker->takeFrames(), (QStringList{QStringLiteral("meta details=1,no-auth-prompt=true,statSide=dest"),
                                                    QStringLiteral("cmd %1").arg(CMD_STAT)}));
        Q_EMIT worker->finished();

        // Another host: the only idle worker is taken and set to it. A job with a UI
        // delegate and no properties has no metadata at all, so no metadata frame.
        SimpleJob *third = Tovo::rmdir(fakeUrl(QStringLiteral("hostb")));
        third->setUiDelegate(new MJobUiDelegate);
        QTRY_VERIFY(worker->job() == third);
        QCOMPARE(worker->takeFrames(), (QStringList{QStringLiteral("config"), QStringLiteral("host hostb"),
                                                    QStringLiteral("cmd %1").arg(CMD_DEL)}));
        Q_EMIT worker->finished();
        QCOMPARE(queue->workerManager().idleWorkersCount(), 1);
    }

    // On a real worker in a tovoworker process: the configuration of the job's host is there
    // before the command runs, for a new worker and for one re-targeted to another host.
    void configurationReachesRealWorker()
    {
        const QString protocol = QStringLiteral("tovotest");
        freshQueue(protocol, 1, 0);
        WorkerConfig::self()->setConfigData(protocol, QStringLiteral("seven"), QStringLiteral("ReadTimeout"),
                                            QStringLiteral("7"));
        WorkerConfig::self()->setConfigData(protocol, QStringLiteral("nine"), QStringLiteral("ReadTimeout"),
                                            QStringLiteral("9"));
        for (const auto &[host, expected] :
             {std::pair{"seven", "7"}, std::pair{"nine", "9"}, std::pair{"seven", "7"}}) {
            const auto job = TovoTest::keep(
                Tovo::stat(QUrl(QStringLiteral("tovotest://%1/echo").arg(QLatin1String(host))), HideProgressInfo));
            ResultRecorder result;
            result.watch(job.get());
            QTRY_COMPARE_WITH_TIMEOUT(result.count, 1, 30000);
            QCOMPARE(result.error, 0);
            QCOMPARE(job->queryMetaData(QStringLiteral("readTimeout")), QLatin1String(expected));
        }
        QCOMPARE(scheduler()->existingQueue(protocol)->workerManager().idleWorkersCount(), 1);
        scheduler()->setQueueForProtocol(protocol, nullptr);
    }

    // With one worker, jobs of one host run one after another in serial order on it.
    void serialOrder()
    {
        ProtoQueue *queue = freshQueue(Fake, 1, 0);
        RecordingWorker *worker = addIdleWorker(queue);
        QList<SimpleJob *> jobs;
        QList<ResultRecorder> results(3);
        for (int i = 0; i < 3; ++i) {
            jobs << Tovo::stat(fakeUrl(QStringLiteral("hosta"), QStringLiteral("/%1").arg(i)), HideProgressInfo);
            results[i].watch(jobs.last());
        }
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY(worker->job() == jobs[i]);
            for (int later = i + 1; later < 3; ++later) {
                QVERIFY(!priv(jobs[later])->m_worker);
            }
            Q_EMIT worker->finished();
            QCOMPARE(results[i].count, 1);
        }
        const QStringList frames = worker->takeFrames();
        QCOMPARE(frames.count(QStringLiteral("config")), 1);
        QCOMPARE(frames.count(QStringLiteral("host hosta")), 1);
        QCOMPARE(frames.count(QStringLiteral("cmd %1").arg(CMD_STAT)), 3);
        QCOMPARE(queue->workerManager().idleWorkersCount(), 1);
    }

    // Total limit 2, per host 1: of A1, A2, B3 the jobs 1 and 3 run first; 2 waits for 1.
    void hostLimits()
    {
        ProtoQueue *queue = freshQueue(Fake, 2, 1);
        addIdleWorker(queue);
        addIdleWorker(queue);
        SimpleJob *a1 = Tovo::stat(fakeUrl(QStringLiteral("a"), QStringLiteral("/1")), HideProgressInfo);
        SimpleJob *a2 = Tovo::stat(fakeUrl(QStringLiteral("a"), QStringLiteral("/2")), HideProgressInfo);
        SimpleJob *b3 = Tovo::stat(fakeUrl(QStringLiteral("b"), QStringLiteral("/3")), HideProgressInfo);
        QTRY_VERIFY(priv(a1)->m_worker && priv(b3)->m_worker);
        QTest::qWait(0);
        QVERIFY(!priv(a2)->m_worker);
        QCOMPARE(queue->runningJobsCount(), 2);

        QPointer<Worker> a1Worker = priv(a1)->m_worker.data();
        Q_EMIT a1Worker->finished();
        QTRY_VERIFY(priv(a2)->m_worker);
        // The idle worker of host a is preferred for the next job of host a.
        QCOMPARE(priv(a2)->m_worker.data(), a1Worker.data());
        Q_EMIT priv(a2)->m_worker->finished();
        Q_EMIT priv(b3)->m_worker->finished();
        QCOMPARE(queue->runningJobsCount(), 0);
        QCOMPARE(queue->queuedJobsCount(), 0);
    }

    // Every job the limits allow starts in the same turn, in serial order among the hosts
    // below their limit; the rest start as running jobs end.
    void everyAllowedJobStartsInOneTurn()
    {
        constexpr int Total = 6;
        ProtoQueue *queue = freshQueue(Fake, Total, 2);
        for (int i = 0; i < Total; ++i) {
            addIdleWorker(queue);
        }
        QList<SimpleJob *> jobs;
        for (const char *host : {"a", "a", "a", "b", "a", "b", "b", "c", "c", "c"}) {
            jobs << Tovo::stat(fakeUrl(QLatin1String(host), QStringLiteral("/%1").arg(jobs.size())), HideProgressInfo);
        }
        const auto started = [&]() {
            QList<int> indexes;
            for (int i = 0; i < jobs.size(); ++i) {
                if (jobs[i] && priv(jobs[i])->m_worker) {
                    indexes << i;
                }
            }
            return indexes;
        };
        // The first look at a running job already finds all of them.
        QTRY_VERIFY(queue->runningJobsCount() > 0);
        QCOMPARE(started(), (QList<int>{0, 1, 3, 5, 7, 8}));
        QCOMPARE(queue->runningJobsCount(), Total);

        // Two of host a end: its next two start together; c still waits for its own slot.
        Q_EMIT priv(jobs[0])->m_worker->finished();
        Q_EMIT priv(jobs[1])->m_worker->finished();
        jobs[0] = jobs[1] = nullptr;
        QTRY_COMPARE(queue->runningJobsCount(), Total);
        QCOMPARE(started(), (QList<int>{2, 3, 4, 5, 7, 8}));
        QCOMPARE(queue->queuedJobsCount(), 2);
        for (SimpleJob *job : std::as_const(jobs)) {
            if (job && priv(job)->m_worker) {
                Q_EMIT priv(job)->m_worker->finished();
            }
        }
        QTRY_COMPARE(queue->queuedJobsCount(), 0);
    }

    void killQueuedAndRunning()
    {
        ProtoQueue *queue = freshQueue(Fake, 1, 0);
        QPointer<RecordingWorker> worker = addIdleWorker(queue);
        SimpleJob *running = Tovo::stat(fakeUrl(QStringLiteral("a"), QStringLiteral("/1")), HideProgressInfo);
        SimpleJob *queued = Tovo::stat(fakeUrl(QStringLiteral("a"), QStringLiteral("/2")), HideProgressInfo);
        ResultRecorder queuedResult;
        queuedResult.watch(queued);
        QTRY_VERIFY(worker->job() == running);
        worker->takeFrames();

        // Leaves the queue without ever touching a worker.
        QVERIFY(queued->kill(MJob::EmitResult));
        QCOMPARE(queuedResult.count, 1);
        QCOMPARE(queuedResult.error, int(MJob::KilledJobError));
        QCOMPARE(queue->queuedJobsCount(), 0);

        // Killing the running job kills its worker; it is not pooled.
        QVERIFY(running->kill());
        QVERIFY(!worker);
        QCOMPARE(queue->workerManager().idleWorkersCount(), 0);
        QCOMPARE(queue->runningJobsCount(), 0);
    }

    // After the serials wrap, a serial still held by a job is skipped: the new job neither
    // replaces that job in its host queue nor its host queue in the queue by serial.
    void serialWrap()
    {
        ProtoQueue *queue = freshQueue(Fake, 2, 2);
        const QList<RecordingWorker *> workers{addIdleWorker(queue), addIdleWorker(queue)};
        QList<SimpleJob *> jobs;
        auto add = [&](const QString &host) {
            jobs << Tovo::stat(fakeUrl(host, QStringLiteral("/%1").arg(jobs.size())), HideProgressInfo);
            return priv(jobs.last())->m_schedSerial;
        };
        queue->setNextSerial(ProtoQueue::MaxSerial);
        QCOMPARE(add(QStringLiteral("a")), ProtoQueue::MaxSerial);
        QCOMPARE(add(QStringLiteral("b")), 1); // the 100000000th serial is 1
        QTRY_COMPARE(queue->runningJobsCount(), 2);
        const int waiting = add(QStringLiteral("a"));

        // The picker comes round to the serial of the waiting job, once in its host and once
        // in another host that has waiting jobs too.
        queue->setNextSerial(waiting);
        QVERIFY(add(QStringLiteral("a")) != waiting);
        queue->setNextSerial(waiting);
        QVERIFY(add(QStringLiteral("b")) != waiting);
        QSet<int> serials;
        for (SimpleJob *job : std::as_const(jobs)) {
            serials.insert(priv(job)->m_schedSerial);
        }
        QCOMPARE(serials.size(), jobs.size());

        QList<ResultRecorder> results(jobs.size());
        for (int i = 0; i < jobs.size(); ++i) {
            results[i].watch(jobs[i]);
        }
        // Every job gets its turn and ends; none is lost in the queues.
        auto ended = [&results] {
            return std::all_of(results.cbegin(), results.cend(), [](const ResultRecorder &r) { return r.count == 1; });
        };
        for (int round = 0; round < jobs.size() && !ended(); ++round) {
            QTRY_VERIFY(workers[0]->job() || workers[1]->job());
            for (RecordingWorker *worker : workers) {
                if (worker->job()) {
                    Q_EMIT worker->finished();
                }
            }
        }
        QVERIFY(ended());
        QCOMPARE(queue->queuedJobsCount(), 0);
        QCOMPARE(queue->runningJobsCount(), 0);
    }

    // A get stopped early keeps its worker for the next get on the same URL.
    void heldWorker()
    {
        ProtoQueue *queue = freshQueue(Fake, 2, 0);
        QPointer<RecordingWorker> worker = addIdleWorker(queue);
        const QUrl url = fakeUrl(QStringLiteral("a"), QStringLiteral("/file"));
        SimpleJob *get = SimpleJobPrivate::newJob(url, CMD_GET, pack(url));
        QTRY_VERIFY(worker->job() == get);
        ResultRecorder stopped;
        stopped.watch(get);
        get->putOnHold();
        QCOMPARE(stopped.count, 0);
        QCOMPARE(scheduler()->heldWorker(), worker.data());
        QVERIFY(scheduler()->hasHeldWorkerFor(url));
        QVERIFY(!scheduler()->hasHeldWorkerFor(fakeUrl(QStringLiteral("a"), QStringLiteral("/elsewhere"))));
        QVERIFY(worker->suspendCalls > 0);
        QCOMPARE(worker->job(), nullptr);

        // A get on another URL leaves the hold alone and takes a pooled worker.
        RecordingWorker *spare = addIdleWorker(queue);
        const QUrl otherUrl = fakeUrl(QStringLiteral("a"), QStringLiteral("/other"));
        SimpleJob *other = SimpleJobPrivate::newJob(otherUrl, CMD_GET, pack(otherUrl));
        QTRY_VERIFY(spare->job() == other);
        QCOMPARE(scheduler()->heldWorker(), worker.data());
        Q_EMIT spare->finished();

        // A get on the same URL takes the held worker over, unchanged: no configuration.
        worker->takeFrames();
        SimpleJob *again = SimpleJobPrivate::newJob(url, CMD_GET, pack(url));
        QTRY_VERIFY(worker->job() == again);
        QCOMPARE(scheduler()->heldWorker(), nullptr);
        QVERIFY(!worker->takeFrames().contains(QStringLiteral("config")));
        again->putOnHold();
        QCOMPARE(scheduler()->heldWorker(), worker.data());

        // A stat cannot reuse it: the held worker is killed and the stat runs on the spare.
        SimpleJob *stat = Tovo::stat(url, HideProgressInfo);
        QTRY_VERIFY(spare->job() == stat);
        QVERIFY(!worker);
        QCOMPARE(scheduler()->heldWorker(), nullptr);
        Q_EMIT spare->finished();

        // removeOnHold() kills a held worker.
        SimpleJob *last = SimpleJobPrivate::newJob(url, CMD_GET, pack(url));
        QPointer<Worker> lastWorker;
        QTRY_VERIFY((lastWorker = priv(last)->m_worker.data()));
        last->putOnHold();
        QVERIFY(lastWorker);
        SimpleJob::removeOnHold();
        QVERIFY(!lastWorker);
        QCOMPARE(scheduler()->heldWorker(), nullptr);
    }

    // Who may take over a held worker: any get, a transfer's special command, and a transfer
    // only when it starts from the beginning. The worker of a job that may not is killed.
    void heldWorkerTakeOver_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("reused");
        QTest::newRow("get") << false << int(CMD_GET) << QString() << QString() << true;
        QTest::newRow("special of a plain job") << false << int(CMD_SPECIAL) << QString() << QString() << false;
        QTest::newRow("special of a transfer") << true << int(CMD_SPECIAL) << QString() << QString() << true;
        QTest::newRow("transfer, resume 0")
            << true << int(CMD_GET) << QStringLiteral("resume") << QStringLiteral("0") << true;
        QTest::newRow("transfer, resume offset")
            << true << int(CMD_GET) << QStringLiteral("resume") << QStringLiteral("4096") << false;
        QTest::newRow("transfer, range start")
            << true << int(CMD_GET) << QStringLiteral("range-start") << QStringLiteral("10") << false;
        // Only a transfer's offsets are looked at.
        QTest::newRow("plain get, resume offset")
            << false << int(CMD_GET) << QStringLiteral("resume") << QStringLiteral("4096") << true;
    }

    void heldWorkerTakeOver()
    {
        QFETCH(bool, transfer);
        QFETCH(int, command);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, reused);

        ProtoQueue *queue = freshQueue(Fake, 2, 0);
        QPointer<RecordingWorker> held = addIdleWorker(queue);
        const QUrl url = fakeUrl(QStringLiteral("a"), QStringLiteral("/file"));
        SimpleJob *get = SimpleJobPrivate::newJob(url, CMD_GET, pack(url));
        QTRY_VERIFY(held->job() == get);
        get->putOnHold();
        RecordingWorker *spare = addIdleWorker(queue);

        SimpleJob *next =
            transfer ? new TransferLikeJob(url, command) : SimpleJobPrivate::newJob(url, command, pack(url));
        if (!key.isEmpty()) {
            next->addMetaData(key, value);
        }
        QTRY_VERIFY(priv(next)->m_worker);
        QCOMPARE(priv(next)->m_worker.data(), reused ? static_cast<Worker *>(held.data()) : spare);
        QCOMPARE(bool(held), reused);
        QCOMPARE(scheduler()->heldWorker(), nullptr);
        Q_EMIT priv(next)->m_worker->finished();
    }

    // "{internal~...}" keys go to the worker configuration, not to the job's metadata; when
    // the job ends, every worker of that host gets the refreshed configuration.
    void internalMetaData()
    {
        ProtoQueue *queue = freshQueue(Fake, 2, 0);
        RecordingWorker *worker = addIdleWorker(queue);
        RecordingWorker *sameHost = new RecordingWorker;
        sameHost->setHost(QStringLiteral("cfg"), 0, QString(), QString());
        queue->workerManager().addIdleWorker(sameHost);
        sameHost->takeFrames();

        StatJob *job = Tovo::stat(fakeUrl(QStringLiteral("cfg")), HideProgressInfo);
        QTRY_VERIFY(worker->job() == job || sameHost->job() == job);
        RecordingWorker *serving = worker->job() == job ? worker : sameHost;
        RecordingWorker *bystander = serving == worker ? sameHost : worker;
        bystander->setHost(QStringLiteral("cfg"), 0, QString(), QString());
        bystander->takeFrames();

        Q_EMIT serving->metaData(MetaData({{QStringLiteral("{Internal~CurrentHost}Answer"), QStringLiteral("42")},
                                           {QStringLiteral("{internal~allhosts}Everywhere"), QStringLiteral("yes")},
                                           {QStringLiteral("plain"), QStringLiteral("value")}}));
        QCOMPARE(WorkerConfig::self()->configData(Fake, QStringLiteral("cfg"), QStringLiteral("Answer")),
                 QStringLiteral("42"));
        QCOMPARE(WorkerConfig::self()->configData(Fake, QStringLiteral("elsewhere"), QStringLiteral("Everywhere")),
                 QStringLiteral("yes"));
        QCOMPARE(job->metaData(), MetaData({{QStringLiteral("plain"), QStringLiteral("value")}}));

        Q_EMIT serving->finished();
        QCOMPARE(bystander->takeFrames(), QStringList{QStringLiteral("config")});
    }

    // The sockets of workers idle for a while are watched apart from the event loop's own set; a
    // worker process that ends then still leaves the pool at once, and the next job gets a new one.
    void idleWorkerThatEndsLeavesThePool()
    {
        // The detached worker becomes this process's child, so the test can find and end it.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        freshQueue(QStringLiteral("tovotest"), 2, 0);
        const QUrl url(QStringLiteral("tovotest://idle/stat?type=file"));
        ResultRecorder first;
        QVERIFY(first.waitFor(Tovo::stat(url, HideProgressInfo)));
        QCOMPARE(first.error, 0);
        ProtoQueue *queue = scheduler()->existingQueue(QStringLiteral("tovotest"));
        QCOMPARE(queue->workerManager().idleWorkersCount(), 1);

        const QList<qint64> children = childProcesses(QByteArrayLiteral("tovoworker"));
        QCOMPARE(children.size(), 1);
        // Long enough for the idle worker's socket to be watched apart from the event loop's.
        QTest::qWait(WorkerManager::WatchApartAfterMs + 200);
        QCOMPARE(::kill(pid_t(children.first()), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(queue->workerManager().idleWorkersCount(), 0, 20000);

        ResultRecorder second;
        QVERIFY(second.waitFor(Tovo::stat(url, HideProgressInfo)));
        QCOMPARE(second.error, 0);
    }

    // An idle worker lives 180 s: still pooled at 179 s, killed by the first reaper run at or
    // after 180 s. The reaper is a single-shot 90 s timer, restarted while idle workers remain.
    void reaper()
    {
        s_fakeNow = 1000000;
        WorkerManager::setClock(&fakeClock);
        ProtoQueue *queue = freshQueue(Fake, 2, 0);
        WorkerManager &pool = queue->workerManager();
        QCOMPARE(pool.reaperTimer().isActive(), false);
        QPointer<RecordingWorker> older = addIdleWorker(queue);
        QVERIFY(pool.reaperTimer().isActive());
        QVERIFY(pool.reaperTimer().isSingleShot());
        QCOMPARE(pool.reaperTimer().interval(), 90000);

        s_fakeNow += 100 * 1000;
        QPointer<RecordingWorker> younger = addIdleWorker(queue);
        s_fakeNow += 79 * 1000; // older: 179 s
        pool.grimReaper();
        QVERIFY(older);
        QCOMPARE(pool.idleWorkersCount(), 2);

        s_fakeNow += 1000; // older: 180 s
        pool.grimReaper();
        QVERIFY(!older);
        QVERIFY(younger);
        QCOMPARE(pool.idleWorkersCount(), 1);
        QVERIFY(pool.reaperTimer().isActive());

        s_fakeNow += 100 * 1000; // younger: 180 s
        pool.grimReaper();
        QVERIFY(!younger);
        QCOMPARE(pool.idleWorkersCount(), 0);
    }

    // The same on a real "file" worker: it is reused by every job of the host and reaped
    // when it stays idle.
    void fileWorkerReusedThenReaped()
    {
        s_fakeNow = 5000000;
        WorkerManager::setClock(&fakeClock);
        ProtoQueue *queue = freshQueue(QStringLiteral("file"), 3, 0);
        QTemporaryDir dir;
        QPointer<Worker> first;
        for (int i = 0; i < 5; ++i) {
            ResultRecorder result;
            result.watch(Tovo::stat(QUrl::fromLocalFile(dir.path()), HideProgressInfo));
            QTRY_COMPARE(result.count, 1);
            QCOMPARE(result.error, 0);
            const QList<Worker *> idle = queue->workerManager().idleWorkers();
            QCOMPARE(idle.size(), 1);
            if (!first) {
                first = idle.first();
            }
            QCOMPARE(idle.first(), first.data());
        }
        s_fakeNow += 180 * 1000;
        queue->workerManager().grimReaper();
        QVERIFY(!first);
        scheduler()->setQueueForProtocol(QStringLiteral("file"), nullptr);
    }

    // Each thread has its own scheduler; its end ends the thread's workers.
    void perThreadState()
    {
        QTemporaryDir dir;
        const QUrl url = QUrl::fromLocalFile(dir.path());
        SchedulerPrivate *threadState = nullptr;
        QPointer<Worker> threadWorker;
        int error = -1;
        QThread *thread = QThread::create([&] {
            threadState = currentSchedulerPrivate();
            QEventLoop loop;
            StatJob *job = Tovo::stat(url, HideProgressInfo);
            QObject::connect(job, &MJob::result, &loop, [&](MJob *finished) {
                error = finished->error();
                const QList<Worker *> idle =
                    threadState->existingQueue(QStringLiteral("file"))->workerManager().idleWorkers();
                threadWorker = idle.isEmpty() ? nullptr : idle.first();
                loop.quit();
            });
            loop.exec();
        });
        thread->start();
        QVERIFY(thread->wait(30000));
        delete thread;
        QCOMPARE(error, 0);
        QVERIFY(threadState != scheduler());
        QVERIFY(!threadWorker);
    }
};

QTEST_GUILESS_MAIN(SchedulerTest)
#include "schedulertest.moc"
