// Tovo::OpenFileManagerWindowJob: the folder of the first URL opened as a folder in the file
// manager (the recorder), failures, and the delegate of the open-URL job it runs: a new one for
// the same window, never its own.
#include "openfilemanagerwindowjob.h"
#include "jobtesthelpers.h"
#include "jobuidelegatefactory.h"
#include "launchfixture.h"
#include "mprocessrunner_p.h"
#include "msycoca.h"
#include "openurljob.h"
#include "testhandlers.h"

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QWidget>

using Tovo::OpenFileManagerWindowJob;

namespace {
// What the open-with handlers of the made delegates were asked; they go with their delegates.
struct Asked
{
    int prompts = 0;
    QByteArray jobClass;
    QList<QUrl> urls;
    QString mimeType;
};

class RecordingOpenWithHandler : public TovoTest::OpenWithHandler
{
public:
    RecordingOpenWithHandler(Asked *asked, QObject *parent)
        : TovoTest::OpenWithHandler(parent),
          m_asked(asked)
    { }

    void promptUserForApplication(MJob *job, const QList<QUrl> &urls, const QString &mimeType) override
    {
        ++m_asked->prompts;
        m_asked->jobClass = job->metaObject()->className();
        m_asked->urls = urls;
        m_asked->mimeType = mimeType;
        TovoTest::OpenWithHandler::promptUserForApplication(job, urls, mimeType);
    }

private:
    Asked *const m_asked;
};

// Makes delegates whose open-with handler cancels, and writes down the windows it was given.
class DelegateFactory : public Tovo::JobUiDelegateFactory
{
public:
    MJobUiDelegate *createDelegate() const override { return createDelegate({}, nullptr); }
    MJobUiDelegate *createDelegate(MJobUiDelegate::Flags, QWidget *window) const override
    {
        windows << window;
        auto *delegate = new MJobUiDelegate;
        (new RecordingOpenWithHandler(&asked, delegate))->answer = TovoTest::OpenWithHandler::Cancel;
        return delegate;
    }

    mutable QList<QWidget *> windows;
    mutable Asked asked;
};

} // namespace

class OpenFileManagerWindowJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void noUrls();
    void firstFolderOnly();
    void failure_data();
    void failure();

private:
    void installFileManager(const QString &exec);

    TovoTest::LaunchFixture m_fixture;
};

void OpenFileManagerWindowJobTest::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

void OpenFileManagerWindowJobTest::cleanup()
{
    Tovo::setDefaultJobUiDelegateFactory(nullptr);
    QVERIFY(QTest::qWaitFor([] { return MProcessRunner::instanceCount() == 0; }, 20000));
    m_fixture.recorder().clear();
}

// The application for folders; none with an empty Exec line.
void OpenFileManagerWindowJobTest::installFileManager(const QString &exec)
{
    const QString path =
        m_fixture.xdg().applications(TovoTest::XdgTree::UserData) + QLatin1String("/filemanager.desktop");
    QFile::remove(path);
    if (!exec.isEmpty()) {
        QVERIFY(m_fixture.installApplication(QStringLiteral("filemanager"),
                                             {{"Exec", exec}, {"MimeType", "inode/directory;"}}));
    }
    MSycoca::self()->ensureCacheValid();
}

// The one-call form gives a job that ends after it was returned, so its caller sees the result.
void OpenFileManagerWindowJobTest::noUrls()
{
    QPointer<OpenFileManagerWindowJob> job = Tovo::highlightInFileManager({});
    TovoTest::ResultRecorder result;
    QVERIFY(result.waitFor(job));
    QCOMPARE(result.error, 100);
    QCOMPARE(result.errorText, QString());
}

// Only the folder of the first URL opens, as a folder: the first URL names a protocol nobody
// serves, so finding its type would fail.
void OpenFileManagerWindowJobTest::firstFolderOnly()
{
    installFileManager(QStringLiteral("prog --folder %u"));
    const QUrl first(QStringLiteral("tovonowhere://host/dir/file.txt"));
    const QUrl second = QUrl::fromLocalFile(m_fixture.filePath(QStringLiteral("other.txt")));
    auto job = TovoTest::keep(new OpenFileManagerWindowJob);
    job->setHighlightUrls({first, second});
    job->setStartupId("startup");
    QCOMPARE(job->highlightUrls(), (QList<QUrl>{first, second}));
    QCOMPARE(job->startupId(), QByteArray("startup"));
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.error, 0);
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    QTest::qWait(20);
    const QList<TovoTest::RecorderRecord> records = m_fixture.recorder().records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.constFirst().arguments(),
             (QStringList{QStringLiteral("--folder"), QStringLiteral("tovonowhere://host/dir/")}));
}

void OpenFileManagerWindowJobTest::failure_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<bool>("factory");
    QTest::newRow("the file manager cannot start") << "nosuchfilemanager4711 %u" << false;
    QTest::newRow("no file manager, the user cancels") << "" << true;
}

// Any failure of the folder's opening is 101. The open-URL job asks through a delegate made for
// it, for the window of the window job, which keeps its own delegate.
void OpenFileManagerWindowJobTest::failure()
{
    QFETCH(QString, exec);
    QFETCH(bool, factory);
    installFileManager(exec);
    DelegateFactory delegates;
    if (factory) {
        Tovo::setDefaultJobUiDelegateFactory(&delegates);
    }
    QWidget window;
    auto *ownDelegate = new MJobUiDelegate;
    auto job = TovoTest::keep(new OpenFileManagerWindowJob);
    job->setUiDelegate(ownDelegate);
    job->setProperty("window", QVariant::fromValue(&window));
    job->setHighlightUrls({QUrl::fromLocalFile(m_fixture.filePath(QStringLiteral("file.txt")))});
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.error, 101);
    QCOMPARE(result.errorText, QString());
    QCOMPARE(job->uiDelegate(), ownDelegate);
    QCOMPARE(ownDelegate->job(), job.get());
    if (factory) {
        QCOMPARE(delegates.windows, QList<QWidget *>{&window});
        QCOMPARE(delegates.asked.prompts, 1);
        QCOMPARE(delegates.asked.jobClass, QByteArray(Tovo::OpenUrlJob::staticMetaObject.className()));
        QCOMPARE(
            delegates.asked.urls,
            QList<QUrl>{QUrl::fromLocalFile(m_fixture.filePath(QStringLiteral("x"))).adjusted(QUrl::RemoveFilename)});
        QCOMPARE(delegates.asked.mimeType, QStringLiteral("inode/directory"));
    }
    QVERIFY(m_fixture.recorder().records().isEmpty());
}

QTEST_MAIN(OpenFileManagerWindowJobTest)
#include "openfilemanagerwindowjobtest.moc"
