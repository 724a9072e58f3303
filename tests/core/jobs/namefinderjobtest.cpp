// The name finder: free and taken names in a local folder, trailing slashes, malformed base
// URLs, and a worker that says every name exists.
#include "namefinderjob.h"
#include "errorcodes.h"
#include "jobtesthelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tovo;
using TovoTest::ResultRecorder;

class NameFinderJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void localFolder_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("trailingSlash");
        QTest::addColumn<QString>("finalName");
        QTest::newRow("free") << QStringList{} << false << QStringLiteral("report.txt");
        QTest::newRow("free, trailing slash") << QStringList{} << true << QStringLiteral("report.txt");
        QTest::newRow("taken twice") << QStringList{"report.txt", "report (1).txt"} << false
                                     << QStringLiteral("report (2).txt");
        QTest::newRow("taken, trailing slash") << QStringList{"report.txt"} << true << QStringLiteral("report (1).txt");
    }

    void localFolder()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, trailingSlash);
        QTemporaryDir dir;
        for (const QString &name : std::as_const(existing)) {
            QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
        }
        const QUrl base = QUrl::fromLocalFile(dir.path() + (trailingSlash ? QStringLiteral("/") : QString()));
        const auto job = TovoTest::keep(new NameFinderJob(base, QStringLiteral("report.txt")));
        ResultRecorder result;
        result.watch(job.get());
        job->start();
        QVERIFY(QTest::qWaitFor([&] { return result.count > 0; }, 30000));
        QCOMPARE(result.error, 0);
        QTEST(job->finalName(), "finalName");
        QCOMPARE(job->finalUrl(), QUrl::fromLocalFile(dir.filePath(job->finalName())));
        QCOMPARE(job->baseUrl(), QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    }

    void malformedBase()
    {
        const auto job = TovoTest::keep(new NameFinderJob(QUrl(QStringLiteral("no/scheme")), QStringLiteral("a")));
        ResultRecorder result;
        result.watch(job.get());
        job->start();
        // Within start itself: no stat was asked for.
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, int(ERR_MALFORMED_URL));
        QCOMPARE(job->finalUrl(), QUrl());
    }

    // Every stat succeeds: the search gives up instead of running for ever.
    void everyNameTaken()
    {
        const auto job =
            TovoTest::keep(new NameFinderJob(QUrl(QStringLiteral("tovotest:/stat?type=file")), QStringLiteral("x")));
        ResultRecorder result;
        job->start();
        QVERIFY(result.waitFor(job.get(), 120000));
        QCOMPARE(result.error, int(ERR_FILE_ALREADY_EXISTS));
        QCOMPARE(job->finalName(), QStringLiteral("x (9999)"));
    }
};

QTEST_GUILESS_MAIN(NameFinderJobTest)
#include "namefinderjobtest.moc"
