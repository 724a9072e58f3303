/*
 * Checks the default thresholds of four logging categories and that the terminate helper ends a
 * real child process. Each row names a category, which is looked up among the four by that name,
 * so a changed name fails as surely as a changed level.
 */
#include "tovocorelogging.h"
#include "tovoprivate_p.h"

#include <QProcess>
#include <QTest>

class TovoCoreLoggingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void thresholds_data();
    void thresholds();
    void terminateSignal();
};

void TovoCoreLoggingTest::thresholds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("info");
    QTest::addColumn<bool>("warning");
    // The general category lets information through; the three special ones start at warnings.
    QTest::newRow("core") << QStringLiteral("wv.tovo.core") << true << true;
    QTest::newRow("connection") << QStringLiteral("wv.tovo.core.connection") << false << true;
    QTest::newRow("copyjob") << QStringLiteral("wv.tovo.core.copyjob") << false << true;
    QTest::newRow("dirlister") << QStringLiteral("wv.tovo.core.dirlister") << false << true;
}

void TovoCoreLoggingTest::thresholds()
{
    QFETCH(QString, name);
    QFETCH(bool, info);
    QFETCH(bool, warning);
    const QLoggingCategory *categories[] = {&logCategoryCore(), &logCategoryConnection(), &logCategoryCopyJob(),
                                            &logCategoryDirLister()};
    const QLoggingCategory *category = nullptr;
    for (const QLoggingCategory *c : categories) {
        if (QLatin1String(c->categoryName()) == name) {
            category = c;
        }
    }
    // Still null if no category has the row's name; the checks below would then read through a
    // null pointer.
    QVERIFY(category);
    QVERIFY(!category->isDebugEnabled());
    QCOMPARE(category->isInfoEnabled(), info);
    QCOMPARE(category->isWarningEnabled(), warning);
}

void TovoCoreLoggingTest::terminateSignal()
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    QCOMPARE(TovoPrivate::sendTerminateSignal(sleeper.processId()), 0);
    QVERIFY(sleeper.waitForFinished(5000));
    // "sleep" does not catch the signal, so QProcess sees a crash and not a normal exit.
    QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit);
    // For kill(), 0 would mean the test's own process group.
    QVERIFY(TovoPrivate::sendTerminateSignal(0) != 0);
}

QTEST_GUILESS_MAIN(TovoCoreLoggingTest)
#include "tovocoreloggingtest.moc"
