// Floods of jobs: 100,000 stat jobs over 100 hosts of the test worker, all queued at once, every
// one of which ends, exactly once, and without error; and a flood of "file" jobs each killed the
// moment it starts, which all end and leave no worker behind, thread or process.
#include "buildtree.h"
#include "packing_p.h"
#include "protoqueue_p.h"
#include "scheduler_p.h"
#include "simplejob_p.h"
#include "statjob.h"
#include "workercommands.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

using namespace Tovo;

namespace {
// A stat job that is killed inside its start step, right after its command went to the worker.
class KilledAtStartPrivate : public SimpleJobPrivate
{
public:
    KilledAtStartPrivate(const QUrl &url, bool quietly)
        : SimpleJobPrivate(url, CMD_STAT, pack(url)),
          m_quietly(quietly)
    { }
    void start(Worker *worker) override
    {
        SimpleJobPrivate::start(worker);
        q_func()->kill(m_quietly ? MJob::Quietly : MJob::EmitResult);
    }
    const bool m_quietly;
    Q_DECLARE_PUBLIC(SimpleJob)
};

class KilledAtStartJob : public SimpleJob
{
public:
    KilledAtStartJob(const QUrl &url, bool quietly)
        : SimpleJob(*new KilledAtStartPrivate(url, quietly))
    { }
};

bool workersThreaded()
{
    return qgetenv("TOVO_ENABLE_WORKER_THREADS") != "0";
}

int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:")) {
            return line.mid(8).trimmed().toInt();
        }
    }
    return -1;
}

// Reaps the worker processes that ended; false while any is still running.
bool noChildLeft()
{
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid > 0) {
            continue;
        }
        return pid < 0 && errno == ECHILD;
    }
}
} // namespace

class SchedulerFloodTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TovoTest::addBuildTreePlugins();
        // Detached worker processes become this process's children, so that their end shows.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    }

    void floodOfJobsKilledAsTheyStart()
    {
        // Each job makes a worker of its own, since a killed one is never reused: processes
        // take milliseconds to start, threads a fraction of one.
        const int jobCount = workersThreaded() ? 10000 : 300;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QUrl url = QUrl::fromLocalFile(dir.path());
        const int threadsBefore = threadCount();

        int results = 0;
        int destroyed = 0;
        for (int i = 0; i < jobCount; ++i) {
            auto *job = new KilledAtStartJob(url, i % 2 == 1);
            connect(job, &MJob::result, this, [&results](MJob *killed) {
                QCOMPARE(killed->error(), int(MJob::KilledJobError));
                ++results;
            });
            connect(job, &QObject::destroyed, this, [&destroyed] { ++destroyed; });
        }
        ProtoQueue *queue = currentSchedulerPrivate()->existingQueue(QStringLiteral("file"));
        QVERIFY(queue);
        QTRY_COMPARE_WITH_TIMEOUT(destroyed, jobCount, 120000);
        // Every job killed loudly reported it, once; the quiet ones only went away.
        QCOMPARE(results, jobCount / 2);
        QCOMPARE(queue->queuedJobsCount(), 0);
        QCOMPARE(queue->runningJobsCount(), 0);
        QCOMPARE(queue->workerManager().idleWorkersCount(), 0);
        QVERIFY(queue->allWorkers().isEmpty());
        // Their threads end and are deleted, their processes exit.
        if (workersThreaded()) {
            QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 60000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(noChildLeft(), 60000);
        }
    }

    void flood()
    {
        constexpr int JobCount = 100000;
        constexpr int HostCount = 100;
        std::vector<unsigned char> results(JobCount, 0);
        int ended = 0;
        int failed = 0;
        int firstError = 0;
        QString firstErrorText;
        for (int i = 0; i < JobCount; ++i) {
            const QUrl url(QStringLiteral("tovotest://host%1/stat/item%2").arg(i % HostCount).arg(i));
            StatJob *job = Tovo::stat(url, HideProgressInfo);
            connect(job, &MJob::result, this, [&, i](MJob *finished) {
                ++results[i];
                ++ended;
                if (finished->error() && !failed++) {
                    firstError = finished->error();
                    firstErrorText = finished->errorText();
                }
            });
        }
        ProtoQueue *queue = currentSchedulerPrivate()->existingQueue(QStringLiteral("tovotest"));
        QVERIFY(queue);
        QCOMPARE(queue->queuedJobsCount(), JobCount);

        // A real event loop: QTest's waits sleep between turns, which would starve the queue.
        QEventLoop loop;
        QTimer::singleShot(240000, &loop, &QEventLoop::quit);
        QTimer check;
        connect(&check, &QTimer::timeout, &loop, [&] {
            if (ended >= JobCount) {
                loop.quit();
            }
        });
        check.start(20);
        loop.exec();
        QVERIFY2(ended == JobCount, qPrintable(QStringLiteral("%1 of %2 jobs ended").arg(ended).arg(JobCount)));
        QVERIFY2(
            failed == 0,
            qPrintable(
                QStringLiteral("%1 failed, the first with %2 %3").arg(failed).arg(firstError).arg(firstErrorText)));
        QCOMPARE(int(std::count(results.cbegin(), results.cend(), 1)), JobCount);
        QCOMPARE(queue->queuedJobsCount(), 0);
        QCOMPARE(queue->runningJobsCount(), 0);
        QVERIFY(queue->workerManager().idleWorkersCount() <= queue->totalLimit());
    }
};

QTEST_GUILESS_MAIN(SchedulerFloodTest)
#include "schedulerfloodtest.moc"
