// 100,000 stat jobs over 100 hosts of the test worker, all queued at once: every one of them
// ends, exactly once, and without error.
#include "buildtree.h"
#include "protoqueue_p.h"
#include "scheduler_p.h"
#include "statjob.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <vector>

using namespace Tovo;

class SchedulerFloodTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TovoTest::addBuildTreePlugins(); }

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
