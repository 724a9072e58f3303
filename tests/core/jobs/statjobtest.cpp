// The stat job: the metadata it sends, sides and details, redirections allowed and refused,
// worker errors and deaths, and mostLocalUrl. Runs on the test worker in tovoworker processes,
// the "file" worker in a thread, and recording worker handles where the worker's answer must
// be exact.
#include "statjob.h"
#include "errorcodes.h"
#include "jobtesthelpers.h"
#include "mauthorizedinternal.h"
#include "protoqueue_p.h"
#include "recordingworker.h"
#include "scheduler_p.h"
#include "statjob_p.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tovo;
using JobTest::pack;
using JobTest::ResultRecorder;

namespace {
QUrl testUrl(const QString &pathAndQuery, const QString &host = QString())
{
    return QUrl(QStringLiteral("tovotest://%1%2").arg(host, pathAndQuery));
}

// Runs the job to its result; false when it did not come.
bool waitForResult(StatJob *job, ResultRecorder &result)
{
    result.watch(job);
    return QTest::qWaitFor([&] { return result.count > 0; }, 30000);
}
} // namespace

class StatJobTest : public QObject
{
    Q_OBJECT

    // A recording worker handle, idle in a fresh queue of its protocol, for the next job to take.
    RecordingWorker *idleWorker(const QString &protocol = QStringLiteral("fake"))
    {
        auto *queue = new ProtoQueue(currentSchedulerPrivate(), 1, 0);
        currentSchedulerPrivate()->setQueueForProtocol(protocol, queue);
        auto *worker = new RecordingWorker(protocol);
        queue->workerManager().addIdleWorker(worker);
        return worker;
    }

private Q_SLOTS:
    void initTestCase()
    {
        JobTest::addBuildTreePlugins();
        QCoreApplication::addLibraryPath(QStringLiteral(STATJOB_FIXTURE_DIR));
        qRegisterMetaType<Tovo::Job *>();
    }

    void cleanup()
    {
        MAuthorizedInternal::clearUrlActionRules();
        currentSchedulerPrivate()->setQueueForProtocol(QStringLiteral("fake"), nullptr);
        currentSchedulerPrivate()->setQueueForProtocol(QStringLiteral("tovolocal"), nullptr);
    }

    // What the worker sees of side and details.
    void metaDataOnTheWorker_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("details");
        QTest::addColumn<QString>("statSide");
        QTest::addColumn<QString>("detailsText");
        QTest::newRow("defaults") << -1 << -1 << QStringLiteral("source") << QStringLiteral("31");
        QTest::newRow("destination") << int(StatJob::DestinationSide) << -1 << QStringLiteral("dest")
                                     << QStringLiteral("31");
        QTest::newRow("no details") << int(StatJob::DestinationSide) << 0 << QStringLiteral("dest")
                                    << QStringLiteral("0");
        QTest::newRow("mime type finder mask")
            << int(StatJob::SourceSide) << 0x89 << QStringLiteral("source") << QStringLiteral("137");
    }

    void metaDataOnTheWorker()
    {
        QFETCH(int, side);
        QFETCH(int, details);
        const auto jobKept = JobTest::keep(
            Tovo::stat(testUrl(QStringLiteral("/echo?keys=statSide,details,no-auth-prompt")), HideProgressInfo));
        StatJob *job = jobKept.get();
        if (side >= 0) {
            job->setSide(StatJob::StatSide(side));
        }
        if (details >= 0) {
            job->setDetails(StatDetails(details));
        }
        ResultRecorder result;
        QVERIFY(waitForResult(job, result));
        QCOMPARE(result.error, 0);
        QTEST(job->queryMetaData(QStringLiteral("statSide")), "statSide");
        QTEST(job->queryMetaData(QStringLiteral("details")), "detailsText");
        QCOMPARE(job->queryMetaData(QStringLiteral("no-auth-prompt")), QStringLiteral("true"));
    }

    // The "file" worker in a thread fills in what the mask asks for.
    void fileWorkerDetails_data()
    {
        QTest::addColumn<int>("details");
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<bool>("hasTime");
        QTest::addColumn<bool>("hasInode");
        QTest::newRow("default") << int(StatDefaultDetails) << true << true << false;
        QTest::newRow("basic") << int(StatBasic) << false << false << false;
        QTest::newRow("inode") << int(StatBasic | StatInode) << false << false << true;
    }

    void fileWorkerDetails()
    {
        QFETCH(int, details);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("some file"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("12345"), 5);
        file.close();

        const auto jobKept = JobTest::keep(
            Tovo::stat(QUrl::fromLocalFile(path), StatJob::SourceSide, StatDetails(details), HideProgressInfo));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        QVERIFY(waitForResult(job, result));
        QCOMPARE(result.error, 0);
        const UDSEntry &entry = job->statResult();
        QCOMPARE(entry.stringValue(UDSEntry::UDS_NAME), QStringLiteral("some file"));
        QCOMPARE(entry.numberValue(UDSEntry::UDS_SIZE), 5);
        QTEST(entry.contains(UDSEntry::UDS_USER), "hasUser");
        QTEST(entry.contains(UDSEntry::UDS_MODIFICATION_TIME), "hasTime");
        QTEST(entry.contains(UDSEntry::UDS_INODE), "hasInode");
    }

    // Errors of the worker, and its death, end the job with the right code and text.
    void workerErrors_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("does not exist") << testUrl(QStringLiteral("/fail?code=111&text=/no/such"))
                                        << int(ERR_DOES_NOT_EXIST) << QStringLiteral("/no/such");
        QTest::newRow("unknown host, no host: no text")
            << testUrl(QStringLiteral("/fail?code=114&text=x")) << int(ERR_UNKNOWN_HOST) << QString();
        QTest::newRow("unknown host with host")
            << testUrl(QStringLiteral("/fail?code=114&text=x"), QStringLiteral("h1")) << int(ERR_UNKNOWN_HOST)
            << QStringLiteral("x");
        QTest::newRow("worker dies mid-command") << testUrl(QStringLiteral("/crash"), QStringLiteral("h2"))
                                                 << int(ERR_WORKER_DIED) << QStringLiteral("tovotest://h2");
        QTest::newRow("file: does not exist") << QUrl::fromLocalFile(QStringLiteral("/no/such/tovo/file"))
                                              << int(ERR_DOES_NOT_EXIST) << QStringLiteral("/no/such/tovo/file");
    }

    void workerErrors()
    {
        QFETCH(QUrl, url);
        const auto jobKept = JobTest::keep(Tovo::stat(url, HideProgressInfo));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        QVERIFY(waitForResult(job, result));
        QTEST(result.error, "error");
        QTEST(result.errorText, "errorText");
        QCOMPARE(result.count, 1);
        // A dead worker never goes back to the pool.
        if (ProtoQueue *queue = currentSchedulerPrivate()->existingQueue(url.scheme())) {
            const QList<Worker *> idle = queue->workerManager().idleWorkers();
            for (Worker *worker : idle) {
                QVERIFY(worker->isAlive());
            }
        }
    }

    void redirections()
    {
        const QUrl target = testUrl(QStringLiteral("/stat?type=dir"));
        const QUrl middle =
            testUrl(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(target.toString())));
        const QUrl start =
            testUrl(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(middle.toString())));
        const auto jobKept = JobTest::keep(Tovo::stat(start, HideProgressInfo));
        StatJob *job = jobKept.get();
        QSignalSpy redirected(job, &StatJob::redirection);
        ResultRecorder result;
        QVERIFY(waitForResult(job, result));
        QCOMPARE(result.error, 0);
        QCOMPARE(redirected.count(), 2);
        QCOMPARE(redirected.at(0).at(1).toUrl(), middle);
        QCOMPARE(redirected.at(1).at(1).toUrl(), target);
        QCOMPARE(job->url(), target);
        // Each restart packs only the new URL.
        QCOMPARE(SimpleJobPrivate::get(job)->m_packedArgs, pack(target));
        QVERIFY(job->statResult().isDir());
    }

    void redirectionRefused()
    {
        MAuthorizedInternal::UrlActionRule refuse;
        refuse.action = QStringLiteral("redirect");
        refuse.destHost = QStringLiteral("forbidden");
        refuse.permission = false;
        MAuthorizedInternal::addUrlActionRule(refuse);

        const QUrl target(QStringLiteral("tovotest://alice:secret@forbidden/stat"));
        const auto jobKept = JobTest::keep(Tovo::stat(
            testUrl(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(target.toString()))),
            HideProgressInfo));
        StatJob *job = jobKept.get();
        QSignalSpy redirected(job, &StatJob::redirection);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Redirection from .* REJECTED!$")));
        ResultRecorder result;
        QVERIFY(waitForResult(job, result));
        QCOMPARE(result.error, int(ERR_ACCESS_DENIED));
        QCOMPARE(result.errorText, QStringLiteral("tovotest://alice@forbidden/stat"));
        QCOMPARE(redirected.count(), 0);
        QVERIFY(job->url().host() != QLatin1String("forbidden"));
    }

    // With handling off the redirection is only reported, permanent or not.
    void redirectionHandlingDisabled()
    {
        auto *worker = idleWorker();
        const QUrl url(QStringLiteral("fake://a/old"));
        const QUrl target(QStringLiteral("fake://a/new"));
        const auto jobKept = JobTest::keep(Tovo::stat(url, HideProgressInfo));
        StatJob *job = jobKept.get();
        job->setRedirectionHandlingEnabled(false);
        QSignalSpy redirected(job, &StatJob::redirection);
        QSignalSpy permanent(job, &StatJob::permanentRedirection);
        ResultRecorder result;
        result.watch(job);
        QTRY_VERIFY(worker->job() == job);
        Q_EMIT worker->metaData(MetaData({{QStringLiteral("permanent-redirect"), QStringLiteral("true")}}));
        Q_EMIT worker->redirection(target);
        Q_EMIT worker->finished();
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, 0);
        QCOMPARE(redirected.count(), 1);
        QCOMPARE(permanent.count(), 1);
        QCOMPARE(permanent.at(0).at(1).toUrl(), url);
        QCOMPARE(permanent.at(0).at(2).toUrl(), target);
        QCOMPARE(job->url(), url);
    }

    // A restart after a redirection forgets the old URL's entry, so a new worker that sends
    // none leaves the result empty instead of describing the old URL.
    void restartForgetsOldEntry()
    {
        auto *worker = idleWorker();
        const auto jobKept = JobTest::keep(Tovo::stat(QUrl(QStringLiteral("fake://a/old")), HideProgressInfo));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        result.watch(job);
        QTRY_VERIFY(worker->job() == job);
        UDSEntry old;
        old.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("old"));
        Q_EMIT worker->statEntry(old);
        Q_EMIT worker->redirection(QUrl(QStringLiteral("fake://a/new")));
        Q_EMIT worker->finished();
        QCOMPARE(result.count, 0);

        // The restarted job runs on the same worker again; this time no entry comes.
        QTRY_VERIFY(worker->job() == job);
        Q_EMIT worker->finished();
        QCOMPARE(result.count, 1);
        QCOMPARE(job->statResult().count(), 0);
        QCOMPARE(job->url(), QUrl(QStringLiteral("fake://a/new")));
    }

    // A worker that announces a redirection and then fails ends the job with its error; the
    // job does not restart on the new URL carrying the old error.
    void errorAfterRedirection()
    {
        auto *worker = idleWorker();
        const auto jobKept = JobTest::keep(Tovo::stat(QUrl(QStringLiteral("fake://a/old")), HideProgressInfo));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        result.watch(job);
        QTRY_VERIFY(worker->job() == job);
        Q_EMIT worker->redirection(QUrl(QStringLiteral("fake://a/new")));
        Q_EMIT worker->error(ERR_CANNOT_READ, QStringLiteral("/old"));
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, int(ERR_CANNOT_READ));
        QCOMPARE(job->url(), QUrl(QStringLiteral("fake://a/old")));
        QTest::qWait(0);
        QCOMPARE(worker->job(), nullptr);
    }

    // A stat job takes no notice of messages that do not belong to a stat.
    void wrongMessages()
    {
        auto *worker = idleWorker();
        const auto jobKept = JobTest::keep(Tovo::stat(QUrl(QStringLiteral("fake://a/x")), HideProgressInfo));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        result.watch(job);
        QTRY_VERIFY(worker->job() == job);
        Q_EMIT worker->data(QByteArrayLiteral("unexpected"));
        Q_EMIT worker->listEntries(UDSEntryList{UDSEntry()});
        Q_EMIT worker->canResume(10);
        QCOMPARE(result.count, 0);
        Q_EMIT worker->finished();
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, 0);
        QCOMPARE(job->statResult().count(), 0);
    }

    void mostLocalUrlOfEntry()
    {
        // A ":local" protocol whose entry names a local path.
        auto *worker = idleWorker(QStringLiteral("tovolocal"));
        const auto jobKept = JobTest::keep(Tovo::mostLocalUrl(QUrl(QStringLiteral("tovolocal://x/y"))));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        result.watch(job);
        QTRY_VERIFY(worker->job() == job);
        UDSEntry entry;
        entry.fastInsert(UDSEntry::UDS_LOCAL_PATH, QStringLiteral("/srv/y"));
        Q_EMIT worker->statEntry(entry);
        Q_EMIT worker->finished();
        QCOMPARE(result.count, 1);
        QCOMPARE(job->mostLocalUrl(), QUrl::fromLocalFile(QStringLiteral("/srv/y")));

        // The same entry from a protocol of another class keeps the job's URL, with a warning.
        auto *fake = idleWorker();
        const auto otherKept = JobTest::keep(Tovo::stat(QUrl(QStringLiteral("fake://x/y")), HideProgressInfo));
        StatJob *other = otherKept.get();
        ResultRecorder otherResult;
        otherResult.watch(other);
        QTRY_VERIFY(fake->job() == other);
        Q_EMIT fake->statEntry(entry);
        Q_EMIT fake->finished();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("however UDS_LOCAL_PATH was set")));
        QCOMPARE(other->mostLocalUrl(), QUrl(QStringLiteral("fake://x/y")));
    }

    // URLs that cannot have a more local form end on the next turn, without a worker and
    // with their result exactly once.
    void mostLocalUrlCancelled_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("warning");
        QTest::newRow("local file") << QUrl::fromLocalFile(QStringLiteral("/tmp")) << 0
                                    << QStringLiteral("already represents a local file");
        QTest::newRow("not :local") << testUrl(QStringLiteral("/stat")) << 0 << QStringLiteral("isn't ':local'");
        QTest::newRow("not valid") << QUrl(QStringLiteral("http://[::1")) << int(ERR_MALFORMED_URL)
                                   << QStringLiteral("^Invalid URL:");
        QTest::newRow("no scheme") << QUrl(QStringLiteral("relative/path")) << int(ERR_MALFORMED_URL)
                                   << QStringLiteral("^Invalid URL:");
    }

    void mostLocalUrlCancelled()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, warning);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        if (!url.isValid()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invalid url:")));
        }
        const auto jobKept = JobTest::keep(Tovo::mostLocalUrl(url));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        result.watch(job);
        QCOMPARE(SimpleJobPrivate::get(job)->m_schedSerial, 0);
        QCOMPARE(result.count, 0);
        QTRY_COMPARE(result.count, 1);
        QTEST(result.error, "error");
        QCOMPARE(job->mostLocalUrl(), url);
        QVERIFY(!SimpleJobPrivate::get(job)->m_worker);
        QTest::qWait(10);
        QCOMPARE(result.count, 1);
    }
};

QTEST_GUILESS_MAIN(StatJobTest)
#include "statjobtest.moc"
