// The stat job: the metadata it sends, sides and details, redirections allowed and refused,
// worker errors and deaths, and mostLocalUrl. Runs on the test worker in tovoworker processes,
// the "file" worker in a thread, and recording worker handles where the worker's answer must
// be exact.
#include "statjob.h"
#include "buildtree.h"
#include "errorcodes.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "mauthorizedinternal.h"
#include "packing_p.h"
#include "protoqueue_p.h"
#include "recordingworker.h"
#include "scheduler_p.h"
#include "statjob_p.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tovo;
using namespace TovoTest;

// What a recording worker says to the job, run by run: each run starts once the job is (again)
// on the worker.
using WorkerRuns = QList<QStringList>;

namespace {
QUrl testUrl(const QString &pathAndQuery, const QString &host = QString())
{
    return QUrl(QStringLiteral("tovotest://%1%2").arg(host, pathAndQuery));
}

QUrl redirectTo(const QUrl &target)
{
    return testUrl(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(target.toString())));
}

// A recording worker handle, idle in a fresh queue of its protocol, for the next job to take.
RecordingWorker *idleWorker(const QString &protocol = QStringLiteral("fake"))
{
    return addIdleWorker(freshQueue(protocol, 1, 0), protocol);
}
} // namespace

class StatJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        addBuildTreePlugins();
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
        const auto jobKept =
            keep(Tovo::stat(testUrl(QStringLiteral("/echo?keys=statSide,details,no-auth-prompt")), HideProgressInfo));
        StatJob *job = jobKept.get();
        if (side >= 0) {
            job->setSide(StatJob::StatSide(side));
        }
        if (details >= 0) {
            job->setDetails(StatDetails(details));
        }
        ResultRecorder result;
        QVERIFY(result.waitFor(job));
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
        QVERIFY(writeFile(path, "12345"));

        const auto jobKept =
            keep(Tovo::stat(QUrl::fromLocalFile(path), StatJob::SourceSide, StatDetails(details), HideProgressInfo));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        QVERIFY(result.waitFor(job));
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
        const auto jobKept = keep(Tovo::stat(url, HideProgressInfo));
        StatJob *job = jobKept.get();
        ResultRecorder result;
        QVERIFY(result.waitFor(job));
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

    // Redirections of the test worker, through "tovotest:/redirect?to=URL" hops to a target;
    // a rule refuses every redirection to the host "forbidden".
    void workerRedirections_data()
    {
        QTest::addColumn<QUrl>("target");
        QTest::addColumn<int>("hops");
        QTest::addColumn<int>("followed");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorText");
        const QUrl folder = testUrl(QStringLiteral("/stat?type=dir"));
        const QUrl forbidden(QStringLiteral("tovotest://alice:secret@forbidden/stat"));
        // The password never shows in the error.
        const QString forbiddenText = QStringLiteral("tovotest://alice@forbidden/stat");
        QTest::newRow("two hops") << folder << 2 << 2 << 0 << QString();
        QTest::newRow("refused") << forbidden << 1 << 0 << int(ERR_ACCESS_DENIED) << forbiddenText;
        QTest::newRow("refused at the second hop") << forbidden << 2 << 1 << int(ERR_ACCESS_DENIED) << forbiddenText;
    }

    void workerRedirections()
    {
        QFETCH(QUrl, target);
        QFETCH(int, hops);
        QFETCH(int, followed);
        QFETCH(int, error);
        MAuthorizedInternal::UrlActionRule refuse;
        refuse.action = QStringLiteral("redirect");
        refuse.destHost = QStringLiteral("forbidden");
        refuse.permission = false;
        MAuthorizedInternal::addUrlActionRule(refuse);

        // chain[0] is where the job starts, chain[hops] the target.
        QList<QUrl> chain{target};
        for (int hop = 0; hop < hops; ++hop) {
            chain.prepend(redirectTo(chain.first()));
        }
        const auto jobKept = keep(Tovo::stat(chain.first(), HideProgressInfo));
        StatJob *job = jobKept.get();
        QSignalSpy redirected(job, &StatJob::redirection);
        if (error) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Redirection from .* REJECTED!$")));
        }
        ResultRecorder result;
        QVERIFY(result.waitFor(job));
        QCOMPARE(result.error, error);
        QTEST(result.errorText, "errorText");
        QCOMPARE(result.count, 1);
        QCOMPARE(redirected.count(), followed);
        for (int i = 0; i < followed; ++i) {
            QCOMPARE(redirected.at(i).at(1).toUrl(), chain.at(i + 1));
        }
        QCOMPARE(job->url(), chain.at(followed));
        if (!error) {
            // Each restart packs only the new URL.
            QCOMPARE(SimpleJobPrivate::get(job)->m_packedArgs, pack(target));
            QVERIFY(job->statResult().isDir());
        }
    }

    // A redirection announced on the handle, from "fake://a/old" to "fake://a/new". Steps:
    // "entry" (an entry of the old URL), "permanent" (the worker's metadata says the
    // redirection is permanent), "redirect", "finished", "error".
    void handleRedirections_data()
    {
        QTest::addColumn<bool>("handling");
        QTest::addColumn<WorkerRuns>("runs");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("finalPath");
        QTest::addColumn<int>("permanent");
        const QString entry = QStringLiteral("entry");
        const QString permanent = QStringLiteral("permanent");
        const QString redirect = QStringLiteral("redirect");
        const QString finished = QStringLiteral("finished");
        QTest::newRow("handling off: only reported, permanent or not")
            << false << WorkerRuns{{permanent, redirect, finished}} << 0 << "/old" << 1;
        QTest::newRow("permanent, followed")
            << true << WorkerRuns{{permanent, redirect, finished}, {finished}} << 0 << "/new" << 1;
        // The new worker sends no entry, so the result stays empty instead of describing the
        // old URL.
        QTest::newRow("restart forgets the old entry")
            << true << WorkerRuns{{entry, redirect, finished}, {finished}} << 0 << "/new" << 0;
        // No restart on the new URL carrying the old error.
        QTest::newRow("error after the redirection ends the job")
            << true << WorkerRuns{{redirect, QStringLiteral("error")}} << int(ERR_CANNOT_READ) << "/old" << 0;
    }

    void handleRedirections()
    {
        QFETCH(bool, handling);
        QFETCH(WorkerRuns, runs);
        QFETCH(QString, finalPath);
        QFETCH(int, permanent);
        const QUrl url(QStringLiteral("fake://a/old"));
        const QUrl target(QStringLiteral("fake://a/new"));
        auto *worker = idleWorker();
        const auto jobKept = keep(Tovo::stat(url, HideProgressInfo));
        StatJob *job = jobKept.get();
        job->setRedirectionHandlingEnabled(handling);
        QSignalSpy redirected(job, &StatJob::redirection);
        QSignalSpy permanentRedirected(job, &StatJob::permanentRedirection);
        ResultRecorder result;
        result.watch(job);
        for (const QStringList &run : std::as_const(runs)) {
            QCOMPARE(result.count, 0);
            // The restarted job runs on the same worker again.
            QTRY_VERIFY(worker->job() == job);
            for (const QString &step : run) {
                if (step == QLatin1String("entry")) {
                    UDSEntry old;
                    old.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("old"));
                    Q_EMIT worker->statEntry(old);
                } else if (step == QLatin1String("permanent")) {
                    Q_EMIT worker->metaData(MetaData({{QStringLiteral("permanent-redirect"), QStringLiteral("true")}}));
                } else if (step == QLatin1String("redirect")) {
                    Q_EMIT worker->redirection(target);
                } else if (step == QLatin1String("finished")) {
                    Q_EMIT worker->finished();
                } else if (step == QLatin1String("error")) {
                    Q_EMIT worker->error(ERR_CANNOT_READ, QStringLiteral("/old"));
                }
            }
        }
        QCOMPARE(result.count, 1);
        QTEST(result.error, "error");
        QCOMPARE(redirected.count(), 1);
        QCOMPARE(redirected.at(0).at(1).toUrl(), target);
        QCOMPARE(permanentRedirected.count(), permanent);
        if (permanent) {
            QCOMPARE(permanentRedirected.at(0).at(1).toUrl(), url);
            QCOMPARE(permanentRedirected.at(0).at(2).toUrl(), target);
        }
        QCOMPARE(job->url().path(), finalPath);
        QCOMPARE(job->statResult().count(), 0);
        QTest::qWait(0);
        QCOMPARE(worker->job(), nullptr);
    }

    // A stat job takes no notice of messages that do not belong to a stat.
    void wrongMessages()
    {
        auto *worker = idleWorker();
        const auto jobKept = keep(Tovo::stat(QUrl(QStringLiteral("fake://a/x")), HideProgressInfo));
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
        const auto jobKept = keep(Tovo::mostLocalUrl(QUrl(QStringLiteral("tovolocal://x/y"))));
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
        const auto otherKept = keep(Tovo::stat(QUrl(QStringLiteral("fake://x/y")), HideProgressInfo));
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
        const auto jobKept = keep(Tovo::mostLocalUrl(url));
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
