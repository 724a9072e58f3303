// MCompositeJob: sub-jobs become children, the default slotResult takes over the first failure,
// detached and deleted sub-jobs leave the list.
#include "mcompositejob.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Plays out the life of a parent and its sub-jobs by hand. Neither stub does any work in start();
// a test ends a leaf itself through fail(), emitResult() or kill(), then looks at the parent's
// list, error and signals. Parents on the stack switch auto-deletion off, while the leaves keep it
// and are not deleted by the tests.
class LeafJob : public MJob
{
    Q_OBJECT
public:
    using MJob::emitResult;
    using MJob::setError;
    using MJob::setErrorText;
    void start() override { }

    void fail(int code, const QString &text)
    {
        setError(code);
        setErrorText(text);
        emitResult();
    }

protected:
    bool doKill() override { return true; }
};

// The using lines let the tests call these methods directly. slotResult is not overridden, so the
// default handling is what gets tested.
class ParentJob : public MCompositeJob
{
    Q_OBJECT
public:
    using MCompositeJob::addSubjob;
    using MCompositeJob::clearSubjobs;
    using MCompositeJob::hasSubjobs;
    using MCompositeJob::removeSubjob;
    using MCompositeJob::subjobs;
    void start() override { }
};

} // namespace

class MCompositeJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addAndRemove();
    void firstFailureEndsTheParent();
    void successOnlyRemoves();
    void deletedSubjobLeavesTheList();
    void infoMessageRelayed();
};

void MCompositeJobTest::addAndRemove()
{
    ParentJob parent;
    // The job lives on the stack, so it must not delete itself.
    parent.setAutoDelete(false);
    auto *child = new LeafJob;
    QVERIFY(!parent.addSubjob(nullptr));
    QVERIFY(!parent.addSubjob(&parent));
    QVERIFY(parent.addSubjob(child));
    QVERIFY(!parent.addSubjob(child));
    QCOMPARE(child->parent(), &parent);
    QCOMPARE(parent.subjobs(), QList<MJob *>{child});

    // The parent cannot become a sub-job of its own sub-job.
    auto *outer = new ParentJob;
    QVERIFY(parent.addSubjob(outer));
    QVERIFY(!outer->addSubjob(&parent));

    QVERIFY(parent.removeSubjob(child));
    QVERIFY(!parent.removeSubjob(child));
    QCOMPARE(child->parent(), nullptr);
    // A detached sub-job's result no longer reaches the parent.
    QSignalSpy parentResult(&parent, &MJob::result);
    child->fail(MJob::UserDefinedError, QStringLiteral("late"));
    QCOMPARE(parentResult.count(), 0);
    QCOMPARE(parent.error(), int(MJob::NoError));

    parent.clearSubjobs();
    QVERIFY(!parent.hasSubjobs());
    QCOMPARE(outer->parent(), nullptr);
    // clearSubjobs() left outer without a parent and it never finishes, so nothing else would free
    // it.
    delete outer;
}

void MCompositeJobTest::firstFailureEndsTheParent()
{
    // Auto-deletion stays on here, so the parent goes away by itself after its result; the
    // QPointer turns null when that happens.
    QPointer<ParentJob> parent = new ParentJob;
    auto *first = new LeafJob;
    auto *second = new LeafJob;
    parent->addSubjob(first);
    parent->addSubjob(second);
    QSignalSpy result(parent.data(), &MJob::result);

    first->fail(111, QStringLiteral("/a"));
    QCOMPARE(result.count(), 1);
    QCOMPARE(parent->error(), 111);
    QCOMPARE(parent->errorText(), QStringLiteral("/a"));
    // Only the failed job has left the list. The second is still attached and can still finish,
    // which the next step uses.
    QCOMPARE(parent->subjobs(), QList<MJob *>{second});

    // A later failure neither overwrites the error nor ends the parent again.
    second->fail(112, QStringLiteral("/b"));
    QCOMPARE(result.count(), 1);
    QCOMPARE(parent->error(), 111);
    // The parent's deletion waits for the event loop, so the checks above could still read it;
    // QTRY_VERIFY runs the loop until it is gone.
    QTRY_VERIFY(!parent);
}

void MCompositeJobTest::successOnlyRemoves()
{
    ParentJob parent;
    parent.setAutoDelete(false);
    auto *child = new LeafJob;
    parent.addSubjob(child);
    QSignalSpy result(&parent, &MJob::result);
    child->emitResult();
    // The list is now empty, yet success alone does not end the parent: emitting its result is
    // left to the parent's own code.
    QCOMPARE(result.count(), 0);
    QVERIFY(!parent.hasSubjobs());
}

void MCompositeJobTest::deletedSubjobLeavesTheList()
{
    ParentJob parent;
    parent.setAutoDelete(false);
    auto *child = new LeafJob;
    parent.addSubjob(child);
    QVERIFY(child->kill(MJob::Quietly)); // no result: the parent is not told, yet the job deletes itself
    // No event has been processed since the kill, so the child still exists and is still listed.
    // The next line lets its deferred deletion run.
    QVERIFY(parent.hasSubjobs());
    QTRY_VERIFY(!parent.hasSubjobs());
}

void MCompositeJobTest::infoMessageRelayed()
{
    ParentJob parent;
    parent.setAutoDelete(false);
    auto *child = new LeafJob;
    parent.addSubjob(child);
    QSignalSpy info(&parent, &MJob::infoMessage);
    Q_EMIT child->infoMessage(child, QStringLiteral("connecting"));
    QCOMPARE(info.count(), 1);
    // The relayed signal names the parent as its job, not the child that sent the message.
    QCOMPARE(info.at(0).at(0).value<MJob *>(), &parent);
    QCOMPARE(info.at(0).at(1).toString(), QStringLiteral("connecting"));
}

QTEST_GUILESS_MAIN(MCompositeJobTest)
#include "mcompositejobtest.moc"
