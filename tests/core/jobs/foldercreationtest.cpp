// Folder creation: mkdir with redirections (followed with the same permissions, or refused), and
// mkpath over local folders that exist and over the test worker's per-segment answers.
#include "errorcodes.h"
#include "jobtesthelpers.h"
#include "mauthorizedinternal.h"
#include "mkdirjob.h"
#include "mkpathjob.h"
#include "packing_p.h"
#include "simplejob_p.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tovo;
using TovoTest::ResultRecorder;

namespace {
// Starts recording before the event loop runs, so the result cannot be missed. It returns false if
// none came within 30 seconds. True only means that the job ended, so callers still have to check
// result.error.
bool run(MJob *job, ResultRecorder &result)
{
    result.watch(job);
    return QTest::qWaitFor([&] { return result.count > 0; }, 30000);
}

// Builds a test worker URL that redirects to the target. The target is percent-encoded so that its
// own separators cannot be read as part of the outer query: tovotest:/ok becomes
// to=tovotest%3A%2Fok.
QUrl redirectTo(const QUrl &target, bool permanent)
{
    return QUrl(QStringLiteral("tovotest:/redirect?to=")
                + QString::fromLatin1(QUrl::toPercentEncoding(target.toString()))
                + (permanent ? QStringLiteral("&permanent=1") : QString()));
}

// The paths reported by directoryCreated and the percentages, in order.
struct PathProgress
{
    QStringList created;
    // The element type has to stay the same as in the "percents" column, or QTEST could not
    // compare the two.
    QList<unsigned long> percents;

    // The handlers keep a pointer to this object, so it must stay in place while the job can still
    // emit. Call it before the event loop runs, or early folders go unrecorded.
    void watch(MkpathJob *job)
    {
        // Only the path is kept, so a query such as exists=b does not show up in the expected
        // lists.
        QObject::connect(job, &MkpathJob::directoryCreated, job,
                         [this](const QUrl &url) { created.append(url.path()); });
        QObject::connect(job, &MJob::percentChanged, job,
                         [this](MJob *, unsigned long percent) { percents.append(percent); });
    }
};
} // namespace

class FolderCreationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QSignalSpy stores signal arguments as variants, which requires the job pointer type to be
    // registered.
    void initTestCase() { qRegisterMetaType<Tovo::Job *>(); }

    // Runs after every test function and data row. The URL rules are not tied to a job, so without
    // this the refusal added in one test would still apply to later ones.
    void cleanup() { MAuthorizedInternal::clearUrlActionRules(); }

    // A followed redirection sends the same permissions to the new URL.
    void mkdirRedirection_data()
    {
        QTest::addColumn<bool>("permanent");
        QTest::newRow("temporary") << false;
        QTest::newRow("permanent") << true;
    }

    void mkdirRedirection()
    {
        QFETCH(bool, permanent);
        const QUrl target(QStringLiteral("tovotest:/ok"));
        const QUrl start = redirectTo(target, permanent);
        const auto job = TovoTest::keep(Tovo::mkdir(start, 0700));
        QStringList order;
        connect(job.get(), &MkdirJob::redirection, this, [&](Job *, const QUrl &url) {
            QCOMPARE(url, target);
            order << QStringLiteral("redirection");
        });
        // The first URL must be the one the job was started with, including its redirect query,
        // although job->url() ends up as the target.
        connect(job.get(), &MkdirJob::permanentRedirection, this, [&](Job *, const QUrl &from, const QUrl &to) {
            QCOMPARE(from, start);
            QCOMPARE(to, target);
            order << QStringLiteral("permanent");
        });
        ResultRecorder result;
        QVERIFY(run(job.get(), result));
        QCOMPARE(result.error, 0);
        QCOMPARE(order, (permanent ? QStringList{"redirection", "permanent"} : QStringList{"redirection"}));
        QCOMPARE(job->url(), target);
        // The stored arguments are those of the second request. Comparing them with the target and
        // 0700 packed in the same order shows that the permissions were carried over and not reset
        // to a default.
        QCOMPARE(SimpleJobPrivate::get(job.get())->m_packedArgs, Tovo::pack(target, qint32(0700)));
    }

    void mkdirRedirectionRefused()
    {
        MAuthorizedInternal::UrlActionRule refuse;
        refuse.action = QStringLiteral("redirect");
        refuse.destHost = QStringLiteral("forbidden");
        refuse.permission = false;
        // The rule has to be in place before the job runs, because the redirection is checked
        // against it when the worker reports it.
        MAuthorizedInternal::addUrlActionRule(refuse);

        const QUrl target(QStringLiteral("tovotest://forbidden/ok"));
        const auto job = TovoTest::keep(Tovo::mkdir(redirectTo(target, false)));
        QSignalSpy redirected(job.get(), &MkdirJob::redirection);
        // Must be set up before the warning is printed. It also makes the test fail if the warning
        // never comes. The pattern leaves the middle open because the URLs stand there.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Redirection from .* REJECTED!$")));
        ResultRecorder result;
        QVERIFY(run(job.get(), result));
        QCOMPARE(result.error, int(ERR_ACCESS_DENIED));
        // The error names the refused destination, not the URL that was asked for.
        QCOMPARE(result.errorText, target.toDisplayString());
        QCOMPARE(redirected.count(), 0);
    }

    // Folders that all exist locally: nothing to do, and the result still waits for the next turn.
    void mkpathAllExist()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/b")));
        const auto job = TovoTest::keep(
            Tovo::mkpath(QUrl::fromLocalFile(dir.filePath(QStringLiteral("a/b"))), QUrl(), HideProgressInfo));
        PathProgress progress;
        progress.watch(job.get());
        ResultRecorder result;
        result.watch(job.get());
        // Checked before the event loop runs, which is why this test does not use run(). A result
        // sent from within mkpath() would come before anyone could connect to it.
        QCOMPARE(result.count, 0);
        QVERIFY(QTest::qWaitFor([&] { return result.count > 0; }, 10000));
        QCOMPARE(result.error, 0);
        QCOMPARE(progress.created, QStringList());
        QCOMPARE(job->totalAmount(MJob::Folders), 0ULL);
    }

    // Below a base URL, on a worker that answers each segment: made, existing (113, counted as
    // made) or failing (ends the job; folders before it stay reported).
    void mkpathOnWorker_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("created");
        QTest::addColumn<QList<unsigned long>>("percents");
        const QStringList all{"/mkdir/a", "/mkdir/a/b", "/mkdir/a/b/c"};
        // The percentages are whole numbers rounded down: 1 of 3 gives 33, 2 of 3 gives 66, 3 of 3
        // gives 100.
        QTest::newRow("three missing") << QString() << 0 << all << QList<unsigned long>{33, 66, 100};
        QTest::newRow("middle exists") << QStringLiteral("exists=b") << 0 << all << QList<unsigned long>{33, 66, 100};
        // The failure at b ends the job after one folder of three, so c is never reported and
        // progress stays at 33.
        QTest::newRow("middle fails") << QStringLiteral("fail=b&code=116") << int(ERR_WRITE_ACCESS_DENIED)
                                      << QStringList{"/mkdir/a"} << QList<unsigned long>{33};
    }

    void mkpathOnWorker()
    {
        QFETCH(QString, query);
        QUrl url(QStringLiteral("tovotest:/mkdir/a/b/c"));
        url.setQuery(query);
        // The base ends at /mkdir, so only a, b and c count as work. That total of 3 is expected
        // even in the row that fails halfway.
        const auto job = TovoTest::keep(Tovo::mkpath(url, QUrl(QStringLiteral("tovotest:/mkdir")), HideProgressInfo));
        PathProgress progress;
        progress.watch(job.get());
        ResultRecorder result;
        QVERIFY(run(job.get(), result));
        QTEST(result.error, "error");
        QTEST(progress.created, "created");
        QTEST(progress.percents, "percents");
        QCOMPARE(job->totalAmount(MJob::Folders), 3ULL);
    }

    // Local: the shared prefix with the base and the folders that exist are skipped; the rest is made.
    void mkpathLocal()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("have")));
        const QString target = dir.filePath(QStringLiteral("have/x/y"));
        // The base is a sibling that does not exist, so it shares only the temporary folder with
        // the target. From there "have" is found on disk and skipped, which leaves x and then y to
        // be made, parent first.
        const auto job = TovoTest::keep(Tovo::mkpath(
            QUrl::fromLocalFile(target), QUrl::fromLocalFile(dir.filePath(QStringLiteral("other"))), HideProgressInfo));
        PathProgress progress;
        progress.watch(job.get());
        ResultRecorder result;
        QVERIFY(run(job.get(), result));
        QCOMPARE(result.error, 0);
        QCOMPARE(progress.created, (QStringList{dir.filePath(QStringLiteral("have/x")), target}));
        QVERIFY(QFileInfo(target).isDir());
    }
};

QTEST_GUILESS_MAIN(FolderCreationTest)
#include "foldercreationtest.moc"
