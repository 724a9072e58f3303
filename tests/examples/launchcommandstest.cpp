// tovo launch and tovo argv as whole processes, with the recorder for the application: the pids
// printed, arguments as the application gets them, a child that outlives its starter, refusals.
#include "exampleprocess.h"
#include "launchfixture.h"
#include "tovoprivate_p.h"

#include <QTest>

class LaunchCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void commands_data();
    void commands();
    void childOutlivesItsStarter();

private:
    QString folder() const { return QFileInfo(m_fixture.filePath(QStringLiteral("x"))).absolutePath(); }

    TovoTest::LaunchFixture m_fixture;
};

void LaunchCommandsTest::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.installApplication(QStringLiteral("viewer"), {{"Exec", "prog --view %f"}}));
    QVERIFY(!m_fixture.writeDesktopFile(QStringLiteral("untrusted"), {{"Exec", "prog"}}, false).isEmpty());
    QVERIFY(m_fixture.installApplication(QStringLiteral("missing"), {{"Exec", "nosuchprog4711"}}));
}

void LaunchCommandsTest::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern; %1 the files folder, %2 the recorder's
    QTest::newRow("argv by desktop name") << QStringList{"argv", "viewer", "-x"} << 0 << "^%2/prog\n--view\n%1/-x\n$";
    QTest::newRow("argv by storage id") << QStringList{"argv", "viewer.desktop"} << 0 << "^%2/prog\n--view\n$";
    QTest::newRow("argv of a desktop file") << QStringList{"argv", "untrusted.desktop"} << 0 << "^%2/prog\n$";
    QTest::newRow("argv, program missing")
        << QStringList{"argv", "missing"} << 100 << "^tovo: Could not find the program 'nosuchprog4711'\n$";
    QTest::newRow("launch") << QStringList{"launch", "viewer", "a b"} << 0 << "^\\d+\n$";
    QTest::newRow("launch, untrusted") << QStringList{"launch", "untrusted.desktop"} << 100
                                       << "^tovo: You are not authorized to execute this file.\n$";
    QTest::newRow("no such application") << QStringList{"launch", "nosuchapp"} << 2
                                         << "^tovo: no application nosuchapp\n$";
    QTest::newRow("no application at all") << QStringList{"argv"} << 2 << "^usage:";
}

void LaunchCommandsTest::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QString pattern = printed;
    pattern.replace(QLatin1String("%1"), QRegularExpression::escape(folder()));
    pattern.replace(QLatin1String("%2"), QRegularExpression::escape(m_fixture.recorder().folder()));
    ExampleProcess::runAndCheck(arguments, folder(), QProcessEnvironment::systemEnvironment(), pattern, exitCode);
}

// The application keeps running after the program that started it has ended.
void LaunchCommandsTest::childOutlivesItsStarter()
{
    m_fixture.recorder().clear();
    m_fixture.recorder().setSleepMs(1500);
    int exitCode = -1;
    const QString output = ExampleProcess::run({QStringLiteral("launch"), QStringLiteral("viewer")}, folder(),
                                               QProcessEnvironment::systemEnvironment(), &exitCode);
    m_fixture.recorder().setSleepMs(0);
    QCOMPARE(exitCode, 0);
    const qint64 pid = output.trimmed().toLongLong();
    QVERIFY2(pid > 0, qPrintable(output));
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    QVERIFY(!m_fixture.recorder().records().constFirst().ended);
    QVERIFY(TovoPrivate::isProcessAlive(pid));
    QVERIFY(m_fixture.recorder().waitForRecords(1, 20000, true));
}

QTEST_GUILESS_MAIN(LaunchCommandsTest)
#include "launchcommandstest.moc"
