// A local path too long for the system but not for a command: as UTF-16, the error text that
// names it is larger than a frame. The stat still ends with the file worker's own error, in a
// worker thread and, run with TOVO_ENABLE_WORKER_THREADS=0, in a worker process.
#include "buildtree.h"
#include "jobtesthelpers.h"
#include "statjob.h"
#include "tovoerror.h"

#include <QTest>

using namespace Tovo;

class LongPathTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { TovoTest::addBuildTreePlugins(); }
    void errorTextIsCutNotTheWorker();
};

void LongPathTest::errorTextIsCutNotTheWorker()
{
    // 8.5 million characters: below the 16 MiB of a frame as a URL, above it as UTF-16.
    const QString path = QStringLiteral("/tmp/") + QString(8500000, QLatin1Char('a'));
    const auto job = TovoTest::keep(Tovo::stat(QUrl::fromLocalFile(path), HideProgressInfo));
    TovoTest::ResultRecorder result;
    QVERIFY(result.waitFor(job.get(), 60000));
    QCOMPARE(result.error, int(ERR_CANNOT_STAT));
    QVERIFY(result.errorText.size() < path.size());
    QVERIFY(result.errorText.endsWith(QChar(0x2026)));
    QVERIFY(path.startsWith(QStringView(result.errorText).chopped(1)));

    // The worker is still there for the next job.
    const auto next = TovoTest::keep(Tovo::stat(QUrl::fromLocalFile(QStringLiteral("/tmp")), HideProgressInfo));
    TovoTest::ResultRecorder nextResult;
    QVERIFY(nextResult.waitFor(next.get()));
    QCOMPARE(nextResult.error, 0);
}

QTEST_GUILESS_MAIN(LongPathTest)
#include "longpathtest.moc"
