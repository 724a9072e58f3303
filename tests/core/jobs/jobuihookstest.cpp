// The process-wide hooks: job tracker, UI delegate factory, default extension, and the
// ask-user interface living as a child of a job's delegate.
#include "askuseractioninterface.h"
#include "fakeaskuser.h"
#include "job.h"
#include "jobtracker.h"
#include "jobuidelegateextension.h"
#include "jobuidelegatefactory.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Tovo;

namespace {

class TestJob : public Job
{
    Q_OBJECT
public:
    TestJob() { setAutoDelete(false); }
};

class FlagsDelegate : public MJobUiDelegate
{
    Q_OBJECT
public:
    FlagsDelegate(Flags flags, QWidget *window)
        : MJobUiDelegate(flags),
          window(window)
    { }
    QWidget *window;
};

class TestFactory : public JobUiDelegateFactory
{
public:
    MJobUiDelegate *createDelegate() const override
    {
        return new FlagsDelegate(MJobUiDelegate::AutoHandlingDisabled, nullptr);
    }
    MJobUiDelegate *createDelegate(MJobUiDelegate::Flags flags, QWidget *window) const override
    {
        return new FlagsDelegate(flags, window);
    }
};

class TestExtension : public JobUiDelegateExtension
{
public:
    bool askDeleteConfirmation(const QList<QUrl> &, DeletionType, ConfirmationType) override { return true; }
};

} // namespace

class JobUiHooksTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void extensionCopiedAtConstruction();
    void delegateFactory();
    void jobTracker();
    void askUserInterfaceOwnedThroughDelegate();
};

// Runs first: nothing is registered yet in this process.
void JobUiHooksTest::extensionCopiedAtConstruction()
{
    TestJob before;
    TestExtension extension;
    QCOMPARE(extension.createClipboardUpdater(&before, JobUiDelegateExtension::UpdateContent), nullptr);
    setDefaultJobUiDelegateExtension(&extension);
    QCOMPARE(defaultJobUiDelegateExtension(), &extension);
    TestJob after;
    QCOMPARE(before.uiDelegateExtension(), nullptr);
    QCOMPARE(after.uiDelegateExtension(), &extension);
    setDefaultJobUiDelegateExtension(nullptr);
    QCOMPARE(after.uiDelegateExtension(), &extension); // a later change does not reach it
}

void JobUiHooksTest::delegateFactory()
{
    QCOMPARE(defaultJobUiDelegateFactory(), nullptr);
    QCOMPARE(createDefaultJobUiDelegate(), nullptr);
    QCOMPARE(createDefaultJobUiDelegate(MJobUiDelegate::AutoHandlingEnabled, nullptr), nullptr);

    TestFactory factory;
    setDefaultJobUiDelegateFactory(&factory);
    std::unique_ptr<MJobUiDelegate> first(createDefaultJobUiDelegate());
    std::unique_ptr<MJobUiDelegate> second(createDefaultJobUiDelegate());
    QVERIFY(first && second && first != second);
    auto *window = reinterpret_cast<QWidget *>(this); // only compared, never used
    std::unique_ptr<MJobUiDelegate> third(createDefaultJobUiDelegate(MJobUiDelegate::AutoErrorHandlingEnabled, window));
    QVERIFY(third->isAutoErrorHandlingEnabled());
    QVERIFY(!third->isAutoWarningHandlingEnabled());
    QCOMPARE(static_cast<FlagsDelegate *>(third.get())->window, window);
    setDefaultJobUiDelegateFactory(nullptr);
    QCOMPARE(createDefaultJobUiDelegate(), nullptr);
}

void JobUiHooksTest::jobTracker()
{
    MJobTrackerInterface *defaultTracker = getJobTracker();
    QVERIFY(defaultTracker);
    QCOMPARE(getJobTracker(), defaultTracker);
    MJobTrackerInterface mine;
    setJobTracker(&mine);
    QCOMPARE(getJobTracker(), &mine);
    setJobTracker(nullptr);
    QCOMPARE(getJobTracker(), defaultTracker);
}

void JobUiHooksTest::askUserInterfaceOwnedThroughDelegate()
{
    QPointer<TovoTest::FakeAskUser> ask;
    {
        TestJob job;
        auto *delegate = new MJobUiDelegate;
        ask = new TovoTest::FakeAskUser(delegate);
        job.setUiDelegate(delegate);
        QCOMPARE(job.uiDelegate()->findChild<AskUserActionInterface *>(QString(), Qt::FindDirectChildrenOnly),
                 ask.data());
    }
    QVERIFY(!ask); // gone with the delegate, gone with the job
}

QTEST_GUILESS_MAIN(JobUiHooksTest)
#include "jobuihookstest.moc"
