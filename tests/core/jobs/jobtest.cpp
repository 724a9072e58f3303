// Tovo::Job and Tovo::JobPrivate: metadata, sub-job hand-over, kill/suspend of sub-jobs,
// privilege answers and progress descriptions.
#include "job.h"
#include "job_p.h"
#include "jobuidelegateextension.h"

#include <QDataStream>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Tovo;

namespace {

class TestJob : public Job
{
    Q_OBJECT
public:
    TestJob()
        : TestJob(*new JobPrivate)
    { }
    explicit TestJob(JobPrivate &dd)
        : Job(dd),
          d(&dd)
    {
        setAutoDelete(false);
    }
    using Job::emitSpeed;
    using Job::hasSubjobs;
    JobPrivate *const d;
};

// A plain MJob (not a Tovo::Job) as sub-job, with a choice to refuse suspending.
class ForeignJob : public MJob
{
    Q_OBJECT
public:
    void start() override { }
    bool refuseSuspend = false;
    bool killed = false;
    int suspendCalls = 0;

protected:
    bool doKill() override
    {
        killed = true;
        return true;
    }
    bool doSuspend() override
    {
        ++suspendCalls;
        return !refuseSuspend;
    }
    bool doResume() override { return true; }
};

class NullExtension : public JobUiDelegateExtension
{
public:
    bool askDeleteConfirmation(const QList<QUrl> &, DeletionType, ConfirmationType) override { return false; }
};

struct PrivilegeAnswer
{
    qint32 status = 0;
    QString title;
    QString message;
};

PrivilegeAnswer decode(const QByteArray &bytes)
{
    PrivilegeAnswer answer;
    QDataStream stream(bytes);
    stream >> answer.status >> answer.title >> answer.message;
    return answer;
}

using Field = QPair<QString, QString>;

} // namespace

class JobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void createdKillableAndSuspendable();
    void outgoingMetaData();
    void receivedMetaData_data();
    void receivedMetaData();
    void subjobHandOver();
    void foreignSubjobGetsNothing();
    void killStopsSubjobsQuietly();
    void suspendRollsBackOnRefusal();
    void parentJobCycleRefused();
    void privilegeOperationData_data();
    void privilegeOperationData();
    void privilegeDecidedByTopLevelJob();
    void descriptions_data();
    void descriptions();
    void describedUrls_data();
    void describedUrls();
};

void JobTest::createdKillableAndSuspendable()
{
    TestJob job;
    QCOMPARE(job.capabilities(), MJob::Killable | MJob::Suspendable);
    QCOMPARE(job.uiDelegateExtension(), nullptr); // nothing registered in this process
    QVERIFY(job.parentJob() == nullptr);
}

void JobTest::outgoingMetaData()
{
    TestJob job;
    job.addMetaData(QStringLiteral("a"), QStringLiteral("0"));
    const QMap<QString, QString> values{{QStringLiteral("a"), QStringLiteral("1")},
                                        {QStringLiteral("b"), QStringLiteral("2")}};

    job.mergeMetaData(values);
    QCOMPARE(job.outgoingMetaData().value(QStringLiteral("a")), QStringLiteral("0"));
    QCOMPARE(job.outgoingMetaData().value(QStringLiteral("b")), QStringLiteral("2"));

    job.addMetaData(values);
    QCOMPARE(job.outgoingMetaData().value(QStringLiteral("a")), QStringLiteral("1"));

    job.setMetaData(MetaData({{QStringLiteral("c"), QStringLiteral("3")}}));
    QCOMPARE(job.outgoingMetaData().keys(), QStringList{QStringLiteral("c")});
    // Outgoing values are not what the worker sent.
    QCOMPARE(job.queryMetaData(QStringLiteral("c")), QString());
    QVERIFY(job.metaData().isEmpty());
}

void JobTest::receivedMetaData_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("internal");
    QTest::newRow("ordinary") << "charset" << false;
    QTest::newRow("current host") << "{internal~currenthost}Key" << true;
    QTest::newRow("all hosts, other case") << "{INTERNAL~AllHosts}Key" << true;
    QTest::newRow("unknown continuation") << "{internal~other}" << true;
    QTest::newRow("prefix inside the key") << "x{internal~currenthost}" << false;
    QTest::newRow("prefix cut short") << "{internal" << false;
}

void JobTest::receivedMetaData()
{
    QFETCH(QString, key);
    QFETCH(bool, internal);
    TestJob job;
    job.d->storeReceivedMetaData(MetaData({{key, QStringLiteral("1")}}));
    job.d->storeReceivedMetaData(MetaData({{key, QStringLiteral("2")}})); // the later value wins
    QCOMPARE(JobPrivate::isInternalMetaDataKey(key), internal);
    QCOMPARE(job.d->m_internalMetaData.value(key), internal ? QStringLiteral("2") : QString());
    QCOMPARE(job.queryMetaData(key), internal ? QString() : QStringLiteral("2"));
    QCOMPARE(job.metaData().contains(key), !internal);
}

void JobTest::subjobHandOver()
{
    NullExtension extension;
    TestJob parent;
    parent.setUiDelegateExtension(&extension);
    parent.addMetaData(QStringLiteral("shared"), QStringLiteral("parent"));
    parent.addMetaData(QStringLiteral("own"), QStringLiteral("parent"));
    parent.setProperty("window", QVariant::fromValue<qulonglong>(7));
    parent.setProperty("userTimestamp", 1234);

    auto *child = new TestJob;
    child->addMetaData(QStringLiteral("own"), QStringLiteral("child"));
    child->setProperty("widget", QStringLiteral("stale")); // the parent has none: removed
    QVERIFY(parent.addSubjob(child));

    QCOMPARE(child->parent(), &parent);
    QCOMPARE(child->outgoingMetaData().value(QStringLiteral("shared")), QStringLiteral("parent"));
    QCOMPARE(child->outgoingMetaData().value(QStringLiteral("own")), QStringLiteral("child"));
    QCOMPARE(child->property("window").toULongLong(), 7ULL);
    QCOMPARE(child->property("userTimestamp").toInt(), 1234);
    QVERIFY(!child->property("widget").isValid());
    QVERIFY(!child->dynamicPropertyNames().contains("widget"));
    QCOMPARE(child->uiDelegateExtension(), &extension);

    // The sub-job's speed becomes the parent's, until it is removed.
    QSignalSpy speed(&parent, &MJob::speed);
    child->emitSpeed(4096);
    QCOMPARE(speed.count(), 1);
    QCOMPARE(speed.at(0).at(0).value<MJob *>(), &parent);
    QCOMPARE(speed.at(0).at(1).toULongLong(), 4096ULL);
    QVERIFY(parent.removeSubjob(child));
    child->emitSpeed(1);
    QCOMPARE(speed.count(), 1);
    delete child;
}

void JobTest::foreignSubjobGetsNothing()
{
    TestJob parent;
    parent.addMetaData(QStringLiteral("k"), QStringLiteral("v"));
    parent.setProperty("window", 1);
    auto *foreign = new ForeignJob;
    QVERIFY(parent.addSubjob(foreign));
    QVERIFY(!parent.addSubjob(foreign)); // the base refuses a second time
    QVERIFY(!foreign->property("window").isValid());
}

void JobTest::killStopsSubjobsQuietly()
{
    QPointer<TestJob> parent = new TestJob;
    parent->setAutoDelete(true);
    auto *first = new ForeignJob;
    auto *second = new ForeignJob;
    parent->addSubjob(first);
    parent->addSubjob(second);
    QSignalSpy firstResult(first, &MJob::result);
    QSignalSpy parentResult(parent.data(), &MJob::result);

    QVERIFY(parent->kill(MJob::EmitResult));
    QVERIFY(first->killed);
    QVERIFY(second->killed);
    QCOMPARE(firstResult.count(), 0);
    QCOMPARE(parentResult.count(), 1);
    QCOMPARE(parent->error(), int(MJob::KilledJobError));
    QVERIFY(!static_cast<TestJob *>(parent.data())->hasSubjobs());
    QTRY_VERIFY(!parent);
}

void JobTest::suspendRollsBackOnRefusal()
{
    {
        TestJob job;
        QVERIFY(job.suspend()); // no sub-jobs: nothing refuses
        QVERIFY(job.resume());
    }

    TestJob parent;
    auto *first = new ForeignJob;
    auto *refusing = new ForeignJob;
    auto *last = new ForeignJob;
    refusing->refuseSuspend = true;
    parent.addSubjob(first);
    parent.addSubjob(refusing);
    parent.addSubjob(last);

    QVERIFY(!parent.suspend());
    QVERIFY(!parent.isSuspended());
    // The one suspended before the refusal runs again; the one after was never asked.
    QCOMPARE(first->suspendCalls, 1);
    QVERIFY(!first->isSuspended());
    QCOMPARE(last->suspendCalls, 0);

    refusing->refuseSuspend = false;
    QVERIFY(last->suspend()); // already suspended on its own: counts as done
    QVERIFY(parent.suspend());
    QVERIFY(first->isSuspended() && refusing->isSuspended() && last->isSuspended());
    QVERIFY(parent.resume());
    QVERIFY(!first->isSuspended() && !refusing->isSuspended() && !last->isSuspended());
}

void JobTest::parentJobCycleRefused()
{
    TestJob a;
    TestJob b;
    b.setParentJob(&a);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cycle")));
    a.setParentJob(&b);
    QVERIFY(a.parentJob() == nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cycle")));
    a.setParentJob(&a);
    QVERIFY(a.parentJob() == nullptr);

    // A parent that goes away leaves no dangling pointer behind.
    auto *gone = new TestJob;
    a.setParentJob(gone);
    delete gone;
    QVERIFY(a.parentJob() == nullptr);
}

void JobTest::privilegeOperationData_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("disabled") << false << 2 << 3 << QString() << QString();
    QTest::newRow("0 change attribute")
        << true << 0 << 1 << "Change Attribute"
        << "Root privileges are required to change file attributes. Do you want to continue?";
    QTest::newRow("1 copy") << true << 1 << 1 << "Copy Files"
                            << "Root privileges are required to complete the copy operation. Do you want to continue?";
    QTest::newRow("2 delete") << true << 2 << 1 << "Delete Files"
                              << "Root privileges are required to complete the delete operation. However, doing so "
                                 "may damage your system. Do you want to continue?";
    QTest::newRow("3 mkdir") << true << 3 << 1 << "Create Folder"
                             << "Root privileges are required to create this folder. Do you want to continue?";
    QTest::newRow("4 move") << true << 4 << 1 << "Move Items"
                            << "Root privileges are required to complete the move operation. Do you want to continue?";
    QTest::newRow("5 rename") << true << 5 << 1 << "Rename"
                              << "Root privileges are required to complete renaming. Do you want to continue?";
    QTest::newRow("6 symlink") << true << 6 << 1 << "Create Symlink"
                               << "Root privileges are required to create a symlink. Do you want to continue?";
    QTest::newRow("7 transfer")
        << true << 7 << 1 << "Transfer data"
        << "Root privileges are required to complete transferring data. Do you want to continue?";
    // Enabled without naming the operation: refused, never asked with an empty title.
    QTest::newRow("kind not set") << true << int(OperationKindNotSet) << 3 << QString() << QString();
    QTest::newRow("kind out of range") << true << 8 << 3 << QString() << QString();
}

void JobTest::privilegeOperationData()
{
    QFETCH(bool, enabled);
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, title);
    QFETCH(QString, message);
    TestJob job;
    QCOMPARE(job.d->m_operationType, OperationKindNotSet); // defined before any job kind sets it
    job.d->m_privilegeExecutionEnabled = enabled;
    job.d->m_operationType = PrivilegeOperationKind(kind);
    const PrivilegeAnswer answer = decode(job.d->privilegeOperationData());
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.title, title);
    QCOMPARE(answer.message, message);
    QCOMPARE(job.queryMetaData(QStringLiteral("TestData")), QString()); // only with "UnitTesting"
}

void JobTest::privilegeDecidedByTopLevelJob()
{
    TestJob top;
    top.d->m_privilegeExecutionEnabled = true;
    top.d->m_operationType = DeleteFiles;
    top.addMetaData(QStringLiteral("UnitTesting"), QStringLiteral("true"));
    TestJob middle;
    middle.setParentJob(&top);
    TestJob leaf;
    leaf.setParentJob(&middle);
    leaf.d->m_privilegeExecutionEnabled = false; // its own setting does not count

    const PrivilegeAnswer answer = decode(leaf.d->privilegeOperationData());
    QCOMPARE(answer.status, 1);
    QCOMPARE(answer.title, QStringLiteral("Delete Files"));
    for (TestJob *job : {&top, &middle, &leaf}) {
        QCOMPARE(job->queryMetaData(QStringLiteral("TestData")), QStringLiteral("PrivilegeOperationAllowed"));
    }

    // A top-level job without privilege execution refuses for everyone below it.
    TestJob refusingTop;
    TestJob asking;
    asking.d->m_privilegeExecutionEnabled = true;
    asking.d->m_operationType = CopyFiles;
    asking.setParentJob(&refusingTop);
    const PrivilegeAnswer refused = decode(asking.d->privilegeOperationData());
    QCOMPARE(refused.status, 3);
    QVERIFY(refused.title.isEmpty() && refused.message.isEmpty());
    QVERIFY(asking.metaData().contains(QStringLiteral("TestData"))); // stored, empty
    QCOMPARE(asking.queryMetaData(QStringLiteral("TestData")), QString());
}

void JobTest::descriptions_data()
{
    QTest::addColumn<int>("emitter");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Field>("field1");
    QTest::addColumn<Field>("field2");
    const QString src = QStringLiteral("/tmp/a");
    const QString dest = QStringLiteral("/tmp/b");
    const Field none;
    QTest::newRow("moving") << 0 << "Moving" << Field("Source", src) << Field("Destination", dest);
    QTest::newRow("copying") << 1 << "Copying" << Field("Source", src) << Field("Destination", dest);
    QTest::newRow("renaming") << 2 << "Renaming" << Field("Source", src) << Field("Destination", dest);
    QTest::newRow("creating dir") << 3 << "Creating directory" << Field("Directory", src) << none;
    QTest::newRow("deleting") << 4 << "Deleting" << Field("File", src) << none;
    QTest::newRow("stating") << 5 << "Examining" << Field("File", src) << none;
    QTest::newRow("transferring") << 6 << "Transferring" << Field("Source", src) << none;
    QTest::newRow("mounting") << 7 << "Mounting" << Field("Device", "/dev/sdb1") << Field("Mountpoint", "/mnt");
    QTest::newRow("unmounting") << 8 << "Unmounting" << Field("Mountpoint", "/mnt") << none;
}

void JobTest::descriptions()
{
    QFETCH(int, emitter);
    QFETCH(QString, title);
    QFETCH(Field, field1);
    QFETCH(Field, field2);
    TestJob job;
    QSignalSpy description(&job, &MJob::description);
    const QUrl src = QUrl::fromLocalFile(QStringLiteral("/tmp/a"));
    const QUrl dest = QUrl::fromLocalFile(QStringLiteral("/tmp/b"));
    switch (emitter) {
    case 0:
        JobPrivate::emitMoving(&job, src, dest);
        break;
    case 1:
        JobPrivate::emitCopying(&job, src, dest);
        break;
    case 2:
        JobPrivate::emitRenaming(&job, src, dest);
        break;
    case 3:
        JobPrivate::emitCreatingDir(&job, src);
        break;
    case 4:
        JobPrivate::emitDeleting(&job, src);
        break;
    case 5:
        JobPrivate::emitStating(&job, src);
        break;
    case 6:
        JobPrivate::emitTransferring(&job, src);
        break;
    case 7:
        JobPrivate::emitMounting(&job, QStringLiteral("/dev/sdb1"), QStringLiteral("/mnt"));
        break;
    case 8:
        JobPrivate::emitUnmounting(&job, QStringLiteral("/mnt"));
        break;
    }
    QCOMPARE(description.count(), 1);
    QCOMPARE(description.at(0).at(0).value<MJob *>(), &job);
    QCOMPARE(description.at(0).at(1).toString(), title);
    QCOMPARE(description.at(0).at(2).value<Field>(), field1);
    QCOMPARE(description.at(0).at(3).value<Field>(), field2);
}

void JobTest::describedUrls_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("remote with password")
        << QUrl(QStringLiteral("ftp://joe:s3cret@host/dir/f")) << QStringLiteral("ftp://joe@host/dir/f");
    QTest::newRow("data") << QUrl(QStringLiteral("data:text/plain,") + QString(500, QLatin1Char('x')))
                          << QStringLiteral("data:[...]");
    const QString longPath =
        QLatin1Char('/') + QString(149, QLatin1Char('a')) + QLatin1Char('/') + QString(149, QLatin1Char('z'));
    QTest::newRow("300 characters") << QUrl::fromLocalFile(longPath)
                                    << longPath.left(49) + QStringLiteral("...") + longPath.right(48);
}

void JobTest::describedUrls()
{
    QFETCH(QUrl, url);
    QFETCH(QString, shown);
    TestJob job;
    QSignalSpy description(&job, &MJob::description);
    JobPrivate::emitStating(&job, url);
    const QString value = description.at(0).at(2).value<Field>().second;
    QCOMPARE(value, shown);
    QVERIFY(value.size() <= 100);
}

QTEST_GUILESS_MAIN(JobTest)
#include "jobtest.moc"
