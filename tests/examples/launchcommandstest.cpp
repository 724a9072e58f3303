// tovo launch and tovo argv as whole processes, with the recorder for the application: the pids
// printed, arguments as the application gets them, a child that outlives its starter, refusals.
#include "exampleclient.h"
#include "launchfixture.h"
#include "tovoprivate_p.h"

#include <QTest>

// Checks how the client resolves an application, builds its command line and starts it, with a
// recorder program standing in for the application. initTestCase() points the client at the
// fixture's data and configuration folders and installs three desktop files, which the rows of
// commands_data() refer to by name. commands() fills the real folders into the patterns. The last
// slot watches a started application through its record and its pid.
class LaunchCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void commands_data();
    void commands();
    void childOutlivesItsStarter();

private:
    // Takes the parent of a made-up name; the file need not exist, since the path is worked out
    // from the text alone.
    QString folder() const { return QFileInfo(m_fixture.filePath(QStringLiteral("x"))).absolutePath(); }
    TovoTest::ClientRun run(const QStringList &arguments) const;

    TovoTest::LaunchFixture m_fixture; // first: the client inherits its PATH
    TovoTest::ExampleClient m_client;
};

// The client sees the fixture's applications and settings.
TovoTest::ClientRun LaunchCommandsTest::run(const QStringList &arguments) const
{
    QByteArrayList bytes;
    for (const QString &argument : arguments) {
        bytes << argument.toUtf8();
    }
    return m_client.run(bytes);
}

void LaunchCommandsTest::initTestCase()
{
    QVERIFY(m_fixture.isValid() && m_client.isValid());
    m_client.setWorkingFolder(folder());
    // Replaces the client's own empty folders, where it would find none of the installed
    // applications.
    m_client.setEnvironment(QStringLiteral("XDG_DATA_HOME"), m_fixture.xdg().path(TovoTest::XdgTree::UserData));
    m_client.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), m_fixture.xdg().path(TovoTest::XdgTree::UserConfig));
    QVERIFY(m_fixture.installApplication(QStringLiteral("viewer"), {{"Exec", "prog --view %f"}}));
    // Written with false as its last argument, and the rows show the effect: argv still prints its
    // command line, while launch refuses it with 100.
    QVERIFY(!m_fixture.writeDesktopFile(QStringLiteral("untrusted"), {{"Exec", "prog"}}, false).isEmpty());
    QVERIFY(m_fixture.installApplication(QStringLiteral("missing"), {{"Exec", "nosuchprog4711"}}));
}

void LaunchCommandsTest::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern; %1 the files folder, %2 the recorder's
    // From "prog --view %f" and the file -x come three lines: the full path of prog, --view, and
    // -x as a path in the working folder. The next row passes no file, and %f then leaves no
    // argument behind.
    QTest::newRow("argv by desktop name") << QStringList{"argv", "viewer", "-x"} << 0 << "^%2/prog\n--view\n%1/-x\n$";
    QTest::newRow("argv by storage id") << QStringList{"argv", "viewer.desktop"} << 0 << "^%2/prog\n--view\n$";
    QTest::newRow("argv of a desktop file") << QStringList{"argv", "untrusted.desktop"} << 0 << "^%2/prog\n$";
    QTest::newRow("argv, program missing")
        << QStringList{"argv", "missing"} << 100 << "^tovo: Could not find the program 'nosuchprog4711'\n$";
    // The output is a single pid and nothing else, even though the file name holds a space.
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
    // The folders are known only at run time. They are escaped so that a dot or another special
    // character in a path is matched literally.
    pattern.replace(QLatin1String("%1"), QRegularExpression::escape(folder()));
    pattern.replace(QLatin1String("%2"), QRegularExpression::escape(m_fixture.recorder().folder()));
    TovoTest::verifyRun(run(arguments), exitCode, pattern);
}

// The application keeps running after the program that started it has ended.
void LaunchCommandsTest::childOutlivesItsStarter()
{
    m_fixture.recorder().clear();
    // Keeps the application alive for 1500 ms after its start; the checks that it is still running
    // have to be done within that time.
    m_client.setEnvironment(QStringLiteral("TOVO_RECORDER_SLEEP_MS"), QStringLiteral("1500"));
    const TovoTest::ClientRun launched = run({QStringLiteral("launch"), QStringLiteral("viewer")});
    // Set back so that later launches by the shared client do not sleep.
    m_client.setEnvironment(QStringLiteral("TOVO_RECORDER_SLEEP_MS"), QStringLiteral("0"));
    m_fixture.recorder().setSleepMs(0);
    TovoTest::verifyRun(launched, 0, QStringLiteral("^\\d+\n$"));
    const qint64 pid = launched.out.trimmed().toLongLong();
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    // By now run() has returned, so the client is gone: a record without an end and a living pid
    // show that the application did not end with it.
    QVERIFY(!m_fixture.recorder().records().constFirst().ended);
    QVERIFY(TovoPrivate::isProcessAlive(pid));
    QVERIFY(m_fixture.recorder().waitForRecords(1, 20000, true));
}

QTEST_GUILESS_MAIN(LaunchCommandsTest)
#include "launchcommandstest.moc"
