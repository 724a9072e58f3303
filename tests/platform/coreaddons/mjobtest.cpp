// MJob: ending exactly once, killing in both forms, suspending, amounts and percent, the owned
// UI delegate and the job tracker.
#include "mjob.h"
#include "mjobtrackerinterface.h"
#include "mjobuidelegate.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// A job whose answers to kill/suspend/resume the test chooses.
class TestJob : public MJob
{
    Q_OBJECT
public:
    using MJob::emitPercent;
    using MJob::emitResult;
    using MJob::setError;
    using MJob::setErrorText;
    using MJob::setPercent;
    using MJob::setProcessedAmount;
    using MJob::setProgressUnit;
    using MJob::setTotalAmount;

    // Empty because the tests never let the job work by itself; they play its part through the
    // setters and emitResult made public above.
    void start() override { }

    bool agreeToKill = true;
    bool agreeToSuspend = true;
    bool agreeToResume = true;
    bool resultFromDoKill = false; // doKill ends the job itself

protected:
    // With both flags set, the job ends inside kill(): error 42 is set and emitResult() runs
    // before doKill() returns true, so kill() comes back to a job that has already ended. A
    // refusing job skips that step whatever resultFromDoKill says.
    bool doKill() override
    {
        if (agreeToKill && resultFromDoKill) {
            setError(42);
            emitResult();
        }
        return agreeToKill;
    }
    bool doSuspend() override { return agreeToSuspend; }
    bool doResume() override { return agreeToResume; }
};

// Counts and stores what a real delegate would show, so the tests can run without any window.
class CountingDelegate : public MJobUiDelegate
{
    Q_OBJECT
public:
    using MJobUiDelegate::MJobUiDelegate;
    int errorsShown = 0;
    QStringList warnings;
    void showErrorMessage() override { ++errorsShown; }

protected:
    void slotWarning(MJob *, const QString &message) override { warnings << message; }
};

// Turns each callback into one string in a single list, so one comparison checks the values and
// also the order between different kinds of events.
class RecordingTracker : public MJobTrackerInterface
{
    Q_OBJECT
public:
    QStringList events;

protected:
    void finished(MJob *) override { events << QStringLiteral("finished"); }
    void suspended(MJob *) override { events << QStringLiteral("suspended"); }
    void resumed(MJob *) override { events << QStringLiteral("resumed"); }
    // The second field is left out of the record. Title "Copying" with first field ("Source",
    // "/a") becomes "Copying:Source=/a".
    void description(MJob *, const QString &title, const QPair<QString, QString> &field1,
                     const QPair<QString, QString> &) override
    {
        events << title + QLatin1Char(':') + field1.first + QLatin1Char('=') + field1.second;
    }
    void infoMessage(MJob *, const QString &message) override { events << QStringLiteral("info:") + message; }
    void warning(MJob *, const QString &message) override { events << QStringLiteral("warning:") + message; }
    // The unit is written as its enum number: 2 planned files become "total:1=2", and 10 planned
    // bytes become "total:0=10".
    void totalAmount(MJob *, MJob::Unit unit, qulonglong amount) override
    {
        events << QStringLiteral("total:%1=%2").arg(unit).arg(amount);
    }
    void processedAmount(MJob *, MJob::Unit unit, qulonglong amount) override
    {
        events << QStringLiteral("processed:%1=%2").arg(unit).arg(amount);
    }
    void percent(MJob *, unsigned long percent) override { events << QStringLiteral("percent:%1").arg(percent); }
    void speed(MJob *, unsigned long value) override { events << QStringLiteral("speed:%1").arg(value); }
};

} // namespace

class MJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endsExactlyOnceThenDeletesItself();
    void autoDeleteOff();
    void kill_data();
    void kill();
    void killRefusedOrAfterEnd();
    void killEndedByDoKill();
    void suspendResume();
    void amountsAndPercent();
    void percentOfHugeAmounts_data();
    void percentOfHugeAmounts();
    void uiDelegateOwnership();
    void uiDelegateAutomaticHandling();
    void tracker();
};

void MJobTest::endsExactlyOnceThenDeletesItself()
{
    // The QPointer turns null when the job is destroyed, so the test can watch the deletion
    // without reading freed memory.
    QPointer<TestJob> job = new TestJob;
    QStringList order;
    // Both handlers append to the same list, which is what shows that finished comes before
    // result; two separate counters could not.
    connect(job, &MJob::finished, this, [&order] { order << QStringLiteral("finished"); });
    connect(job, &MJob::result, this, [&order] { order << QStringLiteral("result"); });
    job->setError(MJob::UserDefinedError);
    job->setErrorText(QStringLiteral("broken"));
    job->emitResult();
    // This has to be announced before the call that triggers it. The test also fails if the
    // warning never comes, so the second call must be noticed and not just ignored.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("emitted its result a second time")));
    job->emitResult();
    QVERIFY(job->kill(MJob::EmitResult)); // an ended job reports success and does nothing
    QCOMPARE(order, (QStringList{QStringLiteral("finished"), QStringLiteral("result")}));
    QCOMPARE(job->error(), int(MJob::UserDefinedError));
    QCOMPARE(job->errorString(), QStringLiteral("broken"));
    QVERIFY(job); // deleted later, not inside emitResult
    // The macro keeps running the event loop while it waits, and only there can the deferred
    // deletion take place.
    QTRY_VERIFY(!job);
}

void MJobTest::autoDeleteOff()
{
    auto *job = new TestJob;
    QVERIFY(job->isAutoDelete());
    job->setAutoDelete(false);
    QPointer<TestJob> guard = job;
    job->emitResult();
    // Deferred deletions are flushed explicitly because processEvents() called without a running
    // event loop does not handle them. Without this line the guard would survive even if the job
    // had scheduled its own deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(guard);
    // With auto-delete off, the heap job belongs to the test.
    delete job;
}

void MJobTest::kill_data()
{
    QTest::addColumn<bool>("emitResult");
    QTest::newRow("quietly") << false;
    QTest::newRow("with result") << true;
}

void MJobTest::kill()
{
    QFETCH(bool, emitResult);
    QPointer<TestJob> job = new TestJob;
    // finished is expected from both forms of kill, result only from the one that asks for it, so
    // the two signals are counted apart.
    QSignalSpy finished(job.data(), &MJob::finished);
    QSignalSpy result(job.data(), &MJob::result);
    QVERIFY(job->kill(emitResult ? MJob::EmitResult : MJob::Quietly));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(result.count(), emitResult ? 1 : 0);
    // The error is read before the event loop turns; after the wait below there is no job left to
    // ask.
    QCOMPARE(job->error(), int(MJob::KilledJobError));
    // Both forms still delete the job.
    QTRY_VERIFY(!job);
}

void MJobTest::killRefusedOrAfterEnd()
{
    auto *job = new TestJob;
    // A refused kill must leave no trace: it returns false, emits nothing and keeps the error at
    // NoError, so the job can still end normally afterwards.
    job->agreeToKill = false;
    QSignalSpy finished(job, &MJob::finished);
    QVERIFY(!job->kill(MJob::EmitResult));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(job->error(), int(MJob::NoError));

    // The job deletes itself later, but no event loop runs in this function, so the plain pointer
    // stays valid up to the last check.
    job->emitResult();
    job->agreeToKill = true;
    QVERIFY(job->kill(MJob::EmitResult));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(job->error(), int(MJob::NoError)); // a kill after the end changes nothing
}

void MJobTest::killEndedByDoKill()
{
    auto *job = new TestJob;
    job->resultFromDoKill = true;
    QSignalSpy result(job, &MJob::result);
    QVERIFY(job->kill(MJob::EmitResult));
    // doKill() has already emitted the result when kill() regains control. A count of 2 would mean
    // that kill() ended the job once more.
    QCOMPARE(result.count(), 1);
    QCOMPARE(job->error(), 42); // the job's own ending wins over the kill code
}

void MJobTest::suspendResume()
{
    TestJob job;
    // The job lives on the stack, so its scope ends its life and it must not schedule its own
    // deletion.
    job.setAutoDelete(false);
    QSignalSpy suspended(&job, &MJob::suspended);
    QSignalSpy resumed(&job, &MJob::resumed);

    // agreeToResume is true here, so the refusal comes from the job's state and not from
    // doResume().
    QVERIFY(!job.resume()); // not suspended
    job.agreeToSuspend = false;
    QVERIFY(!job.suspend());
    QVERIFY(!job.isSuspended());
    job.agreeToSuspend = true;
    QVERIFY(job.suspend());
    QVERIFY(job.isSuspended());
    // The hook would agree again, yet the call fails and emits no second signal: the count below
    // stays at 1, which also covers the earlier refused attempt.
    QVERIFY(!job.suspend()); // already suspended
    QCOMPARE(suspended.count(), 1);

    // A refusal by doResume() leaves the job suspended, so a later resume can still succeed.
    job.agreeToResume = false;
    QVERIFY(!job.resume());
    QVERIFY(job.isSuspended());
    job.agreeToResume = true;
    QVERIFY(job.resume());
    QVERIFY(!job.isSuspended());
    QCOMPARE(resumed.count(), 1);

    job.emitResult();
    // agreeToSuspend is still true, so it is the ended state that makes this call fail.
    QVERIFY(!job.suspend()); // an ended job stays as it is
}

void MJobTest::amountsAndPercent()
{
    TestJob job;
    job.setAutoDelete(false);
    QSignalSpy totalSize(&job, &MJob::totalSize);
    QSignalSpy processedSize(&job, &MJob::processedSize);
    QSignalSpy percent(&job, &MJob::percentChanged);
    QSignalSpy totalAmount(&job, &MJob::totalAmountChanged);

    QCOMPARE(job.progressUnit(), MJob::Bytes);
    // Bytes is the default progress unit, so these two calls drive the percent: 50 of 200 gives
    // 25.
    job.setTotalAmount(MJob::Bytes, 200);
    job.setProcessedAmount(MJob::Bytes, 50);
    QCOMPARE(job.percent(), 25UL);
    job.setProcessedAmount(MJob::Bytes, 50); // unchanged: no signals
    QCOMPARE(totalSize.count(), 1);
    QCOMPARE(processedSize.count(), 1);
    QCOMPARE(processedSize.at(0).at(1).toULongLong(), 50ULL);

    // Other units are reported but do not drive the percent.
    job.setTotalAmount(MJob::Files, 4);
    // 3 of 4 files would be 75 %, but the percent stays at 25 as long as the progress unit is
    // Bytes.
    job.setProcessedAmount(MJob::Files, 3);
    // This signal is counted over all units: entry 0 came from Bytes and entry 1 from Files, with
    // the unit as argument 1. totalSize stays at one emission because it reports bytes only.
    QCOMPARE(totalAmount.count(), 2);
    QCOMPARE(totalAmount.at(1).at(1).value<MJob::Unit>(), MJob::Files);
    QCOMPARE(job.percent(), 25UL);
    QCOMPARE(totalSize.count(), 1);

    // The new unit takes effect at once from the amounts already stored: 3 of 4 files gives 75
    // without another amount being set.
    job.setProgressUnit(MJob::Files);
    QCOMPARE(job.percent(), 75UL);

    // More done than planned is complete, never above 100.
    job.setProcessedAmount(MJob::Files, 9);
    QCOMPARE(job.percent(), 100UL);
    job.setPercent(250);
    QCOMPARE(job.percent(), 100UL);
    // A total of zero cannot be divided by, so the call must leave the earlier value alone.
    job.emitPercent(1, 0); // nothing planned: percent unchanged
    QCOMPARE(job.percent(), 100UL);
    // The limit applies to the emitted value too, not just to the one percent() returns.
    QCOMPARE(percent.last().at(1).toULongLong(), 100ULL);
    // A unit that was never set reads as zero.
    QCOMPARE(job.totalAmount(MJob::Items), 0ULL);
}

void MJobTest::percentOfHugeAmounts_data()
{
    QTest::addColumn<qulonglong>("processed");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<qulonglong>("expected");
    const qulonglong max = std::numeric_limits<qulonglong>::max();
    // The division drops a remainder, so this value lies slightly below 37 % of max, and an exact
    // quotient rounded down would be 36. The expected 37 is what processed / (total / 100) gives:
    // 6825295307272534092 / 184467440737095516. Multiplying processed by 100 first would overflow
    // 64 bits.
    QTest::newRow("37 % of max") << max / 100 * 37 << max << 37ULL;
    QTest::newRow("max of max") << max << max << 100ULL;
    // 1e18 times 100 is 1e20, beyond the 64-bit limit of about 1.8e19, although both amounts fit.
    QTest::newRow("one third of 3e18") << 1000000000000000000ULL << 3000000000000000000ULL << 33ULL;
    QTest::newRow("tiny of huge") << 1ULL << max << 0ULL;
}

void MJobTest::percentOfHugeAmounts()
{
    QFETCH(qulonglong, processed);
    QFETCH(qulonglong, total);
    QFETCH(qulonglong, expected);
    TestJob job;
    job.setAutoDelete(false);
    // 77 is not expected by any row, so a call that leaves the percent untouched fails, even in
    // the row that expects 0.
    job.setPercent(77);
    job.emitPercent(processed, total);
    QCOMPARE(qulonglong(job.percent()), expected);
}

void MJobTest::uiDelegateOwnership()
{
    QPointer<CountingDelegate> first = new CountingDelegate;
    QPointer<CountingDelegate> second = new CountingDelegate;
    {
        // The inner scope destroys both jobs before the last check, which needs the owning job
        // gone.
        TestJob job;
        job.setAutoDelete(false);
        job.setUiDelegate(first);
        QCOMPARE(job.uiDelegate(), first.data());
        QCOMPARE(first->job(), &job);
        job.setUiDelegate(first); // the same delegate again: kept, not deleted
        QVERIFY(first);

        TestJob other;
        other.setAutoDelete(false);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("belongs to another job")));
        // A delegate has one owner. The refused job keeps no delegate, so the two jobs cannot both
        // delete the same object.
        other.setUiDelegate(first);
        QCOMPARE(other.uiDelegate(), nullptr);

        job.setUiDelegate(second); // replacing deletes the old one
        QVERIFY(!first);
        QVERIFY(second);
    }
    QVERIFY(!second); // the job deletes its delegate
}

void MJobTest::uiDelegateAutomaticHandling()
{
    auto *delegate = new CountingDelegate(MJobUiDelegate::AutoHandlingEnabled);
    TestJob job;
    job.setAutoDelete(false);
    // From here on the job owns the delegate; the plain pointer may be used only while the job
    // lives.
    job.setUiDelegate(delegate);
    Q_EMIT job.warning(&job, QStringLiteral("careful"));
    // This turns off warnings alone. The error below is still shown, so the two kinds of handling
    // are switched separately.
    delegate->setAutoWarningHandlingEnabled(false);
    Q_EMIT job.warning(&job, QStringLiteral("ignored"));
    QCOMPARE(delegate->warnings, QStringList{QStringLiteral("careful")});

    job.setError(MJob::UserDefinedError);
    job.emitResult();
    QCOMPARE(delegate->errorsShown, 1);

    // A delegate without automatic handling shows nothing.
    auto *quiet = new CountingDelegate;
    TestJob failing;
    failing.setAutoDelete(false);
    failing.setUiDelegate(quiet);
    failing.setError(MJob::UserDefinedError);
    failing.emitResult();
    QCOMPARE(quiet->errorsShown, 0);
}

void MJobTest::tracker()
{
    // Declared before the jobs, the tracker is destroyed after them.
    RecordingTracker tracker;
    TestJob job;
    job.setAutoDelete(false);
    tracker.registerJob(&job);
    tracker.registerJob(&job); // a second registration reports nothing twice

    Q_EMIT job.description(&job, QStringLiteral("Copying"), qMakePair(QStringLiteral("Source"), QStringLiteral("/a")),
                           qMakePair(QString(), QString()));
    Q_EMIT job.infoMessage(&job, QStringLiteral("hi"));
    Q_EMIT job.warning(&job, QStringLiteral("careful"));
    // Files come first to show that they bring no percent event: "percent:50" appears only after
    // the byte amounts, from 5 of 10.
    job.setTotalAmount(MJob::Files, 2);
    job.setProcessedAmount(MJob::Files, 1);
    job.setTotalAmount(MJob::Bytes, 10);
    job.setProcessedAmount(MJob::Bytes, 5);
    job.suspend();
    job.resume();
    job.emitResult();
    QCOMPARE(
        tracker.events,
        (QStringList{QStringLiteral("Copying:Source=/a"), QStringLiteral("info:hi"), QStringLiteral("warning:careful"),
                     QStringLiteral("total:1=2"), QStringLiteral("processed:1=1"), QStringLiteral("total:0=10"),
                     QStringLiteral("processed:0=5"), QStringLiteral("percent:50"), QStringLiteral("suspended"),
                     QStringLiteral("resumed"), QStringLiteral("finished")}));

    TestJob later;
    later.setAutoDelete(false);
    tracker.registerJob(&later);
    tracker.unregisterJob(&later);
    // Cleared after unregistering, so the list can only hold what the job's end adds, which must
    // be nothing.
    tracker.events.clear();
    later.emitResult();
    QVERIFY(tracker.events.isEmpty());
}

QTEST_GUILESS_MAIN(MJobTest)
#include "mjobtest.moc"
