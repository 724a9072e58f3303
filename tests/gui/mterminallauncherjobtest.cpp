// MTerminalLauncherJob: the command line built from the terminal settings, the terminal started
// as the recorder (which, as a terminal, runs what follows -e), a hostile working folder, and no
// terminal at all.
#include "mterminallauncherjob.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "launchfixture.h"
#include "mconfiggroup.h"
#include "mprocessrunner_p.h"
#include "msharedconfig.h"
#include "msycoca.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

using TovoTest::RecorderRecord;

namespace {
// Both keys are stored in the "General" group, and configure() is what writes them. When both are
// set the service wins, as the row "the service before the application" expects.
const QString TerminalApplication = QStringLiteral("TerminalApplication");
const QString TerminalService = QStringLiteral("TerminalService");
// The default terminal's application entry, taken when nothing is configured.
const QString DefaultEntry = QStringLiteral("org.mirev.termora");
} // namespace

// The tests share one fixture, one configuration and one application cache. A test sets up its
// terminal with configure(), builds a job and compares what the job reports or what the recorder
// wrote down. cleanup() then puts the shared state back, so a test that changes anything more has
// to have it undone there too.
class MTerminalLauncherJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void fullCommand_data();
    void fullCommand();
    void starts_data();
    void starts();
    void noTerminal();
    void terminalFails();

private:
    void configure(const QString &application, const QString &service);

    // Lives as long as the test object, so the entries installed by initTestCase() serve all
    // tests, while the recorder's notes have to be cleared between them.
    TovoTest::LaunchFixture m_fixture;
};

void MTerminalLauncherJobTest::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.installApplication(QStringLiteral("termora-app"), {{"Exec", "termora"}}));
    // The same program with options in its Exec line. The rows of fullCommand() expect --noclose
    // after a bare "termora" but not after this one, so both entries are needed.
    QVERIFY(m_fixture.installApplication(QStringLiteral("termora-profile"), {{"Exec", "termora --profile x"}}));
    // The entries were written just now. The cache has to take them in before a test names one of
    // them as its terminal service.
    MSycoca::self()->ensureCacheValid();
}

// Qt Test calls this after each data row, not just after each function, so a row may delete
// programs or install entries without upsetting the next one.
void MTerminalLauncherJobTest::cleanup()
{
    configure(QString(), QString());
    // Only one row installs this entry. If it stayed, the later rows with nothing configured would
    // find "termora --from-entry" instead of a program on PATH. Removing a file that isn't there
    // merely returns false, which is fine here.
    QFile::remove(m_fixture.xdg().applications(TovoTest::XdgTree::UserData) + QLatin1Char('/') + DefaultEntry
                  + QLatin1String(".desktop"));
    MSycoca::self()->ensureCacheValid();
    // fullCommand() and noTerminal() delete the files at the paths program() returns. Both
    // programs are asked for again here so that the next row finds them.
    m_fixture.recorder().program(QStringLiteral("termora"));
    m_fixture.recorder().program(QStringLiteral("xterm"));
    // Processes may outlive the job that started them. Waiting for the last runner to go, for up
    // to 20 seconds, comes before the two steps below: a late process could still create the file
    // or add a record to the next test.
    QVERIFY(QTest::qWaitFor([] { return MProcessRunner::instanceCount() == 0; }, 20000));
    // The folder name in starts() contains "$(touch pwned)". A shell that expanded it in the
    // test's own working directory, which this relative path refers to, would leave this file
    // behind.
    QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    m_fixture.recorder().clear();
}

// Sets both keys on each call, so a setting from an earlier call can't linger: configure("xterm",
// "") also removes the service.
void MTerminalLauncherJobTest::configure(const QString &application, const QString &service)
{
    MConfigGroup general(MSharedConfig::openConfig(), QStringLiteral("General"));
    for (const auto &[key, value] :
         {std::pair{TerminalApplication, application}, std::pair{TerminalService, service}}) {
        // An empty value deletes the key instead of storing an empty string, so "nothing
        // configured" in the tests means that the key is absent.
        if (value.isEmpty()) {
            general.deleteEntry(key);
        } else {
            general.writeEntry(key, value);
        }
    }
    general.sync();
}

void MTerminalLauncherJobTest::fullCommand_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("found"); // what PATH offers: "termora", "xterm"
    QTest::addColumn<bool>("defaultEntry");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    const QString termora = QStringLiteral("termora-app.desktop");
    QTest::newRow("xterm and a command") << "xterm"
                                         << ""
                                         << "termora" << false << "top"
                                         << ""
                                         << "xterm -hold -e top";
    // The folder doesn't show up in xterm's command line. It is passed on as the working directory
    // of the process, which starts() checks through the recorded cwd.
    QTest::newRow("xterm and a folder") << "xterm"
                                        << ""
                                        << "termora" << false << ""
                                        << "/a b"
                                        << "xterm";
    // The command is one line of text, so a folder with a space has to be quoted to remain a
    // single argument.
    QTest::newRow("termora service and a folder") << "" << termora << "termora" << false << ""
                                                  << "/a b"
                                                  << "termora --workdir '/a b'";
    QTest::newRow("termora service and a command") << "" << termora << "termora" << false << "top"
                                                   << ""
                                                   << "termora --noclose -e top";
    // The terminal's own options come before -e, because what follows -e belongs to the command to
    // run.
    QTest::newRow("termora service, command and folder") << "" << termora << "termora" << false << "top"
                                                         << "/a b"
                                                         << "termora --noclose --workdir '/a b' -e top";
    QTest::newRow("termora with options") << ""
                                          << "termora-profile.desktop"
                                          << "termora" << false << "top"
                                          << "/a b"
                                          << "termora --profile x --workdir '/a b' -e top";
    // The application is set to xterm as well, yet the service's program is expected.
    QTest::newRow("the service before the application") << "xterm" << termora << "termora" << false << ""
                                                        << ""
                                                        << "termora";
    QTest::newRow("nothing configured: the default entry") << ""
                                                           << ""
                                                           << "termora" << true << ""
                                                           << ""
                                                           << "termora --from-entry";
    QTest::newRow("nothing configured: termora on PATH") << ""
                                                         << ""
                                                         << "termora" << false << ""
                                                         << ""
                                                         << "termora";
    // With termora gone, xterm is the fallback and gets the same options as when it is configured
    // by name.
    QTest::newRow("nothing configured: xterm on PATH") << ""
                                                       << ""
                                                       << "xterm" << false << "top"
                                                       << ""
                                                       << "xterm -hold -e top";
}

void MTerminalLauncherJobTest::fullCommand()
{
    QFETCH(QString, application);
    QFETCH(QString, service);
    QFETCH(QString, found);
    QFETCH(bool, defaultEntry);
    QFETCH(QString, command);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    configure(application, service);
    // Installed for this row alone, and the cache is refreshed again, since the one made in
    // initTestCase() doesn't know the entry.
    if (defaultEntry) {
        QVERIFY(m_fixture.installApplication(DefaultEntry, {{"Exec", "termora --from-entry"}}));
        MSycoca::self()->ensureCacheValid();
    }
    // The fixture offers both programs, so a row that wants just xterm on PATH takes termora away.
    // cleanup() asks for it again.
    if (found != QLatin1String("termora")) {
        QFile::remove(m_fixture.recorder().program(QStringLiteral("termora")));
    }
    // This job is never started: determineFullCommand() works out the command line without running
    // it, so a plain local object will do.
    MTerminalLauncherJob job(command);
    job.setWorkingDirectory(folder);
    job.determineFullCommand();
    QCOMPARE(job.error(), 0);
    QCOMPARE(job.fullCommand(), expected);
}

void MTerminalLauncherJobTest::starts_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("terminalArguments"); // %1 the folder
    QTest::addColumn<QStringList>("commandArguments"); // of what the terminal ran, if it ran one
    QTest::newRow("alone, in a hostile folder") << ""
                                                << "" << QStringList{"--workdir", "%1"} << QStringList{};
    // The quotes in the command are resolved once, so 'a b' arrives as the single argument "a b",
    // first at the terminal after -e and then at the program it runs.
    QTest::newRow("running a command") << ""
                                       << "prog --in-terminal 'a b'"
                                       << QStringList{"--noclose", "--workdir",     "%1", "-e",
                                                      "prog",      "--in-terminal", "a b"}
                                       << QStringList{"--in-terminal", "a b"};
    QTest::newRow("xterm running a command") << "xterm"
                                             << "prog x" << QStringList{"-hold", "-e", "prog", "x"} << QStringList{"x"};
}

// The terminal starts in the folder, which reaches it as one literal argument however it is named.
void MTerminalLauncherJobTest::starts()
{
    QFETCH(QString, application);
    QFETCH(QString, command);
    QFETCH(QStringList, terminalArguments);
    QFETCH(QStringList, commandArguments);
    // The service has to be cleared for the xterm row, as it would otherwise win over the
    // application.
    configure(application, application.isEmpty() ? QStringLiteral("termora-app.desktop") : QString());
    // The single quote, the command substitution, the semicolon and the double quotes would each
    // break a command line that was put together without proper quoting.
    const QString folder = m_fixture.filePath(QStringLiteral("it's $(touch pwned); \"dir\""));
    QVERIFY(QDir().mkpath(folder));
    auto job = TovoTest::keep(new MTerminalLauncherJob(command));
    job->setWorkingDirectory(folder);
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.errorText, QString());
    QCOMPARE(result.error, 0);
    // The terminal writes one record, and the command it runs, if there is one, writes a second.
    const int starts = commandArguments.isEmpty() ? 1 : 2;
    // The job can end before the started processes have written their records, so its result alone
    // isn't enough to go on.
    QVERIFY(m_fixture.recorder().waitForRecords(starts));
    const QList<RecorderRecord> records = m_fixture.recorder().records();
    QCOMPARE(records.size(), starts);
    QCOMPARE(records.constFirst().role, application.isEmpty() ? QStringLiteral("termora") : application);
    QStringList expected;
    for (const QString &argument : std::as_const(terminalArguments)) {
        // Puts the real folder in place of %1; arguments without the marker, such as "-e", come
        // out as they were.
        expected << argument.arg(folder);
    }
    QCOMPARE(records.constFirst().arguments(), expected);
    // The process reports its folder with symbolic links resolved, so the expected path is made
    // canonical as well; the temporary folder may lie behind a link.
    QCOMPARE(QString::fromUtf8(records.constFirst().cwd), QFileInfo(folder).canonicalFilePath());
    if (starts == 2) {
        QCOMPARE(records.at(1).arguments(), commandArguments);
    }
}

// Nothing to start: error 100, on the next turn of the event loop rather than inside start().
void MTerminalLauncherJobTest::noTerminal()
{
    for (const char *name : {"termora", "xterm"}) {
        QFile::remove(m_fixture.recorder().program(QLatin1String(name)));
        // Deleting the recorder's programs doesn't hide a terminal installed on the machine. The
        // job would start that one, so the test is skipped instead.
        if (!QStandardPaths::findExecutable(QLatin1String(name)).isEmpty()) {
            QSKIP("This machine has a terminal of its own");
        }
    }
    auto job = TovoTest::keep(new MTerminalLauncherJob(QStringLiteral("top")));
    TovoTest::ResultRecorder result;
    // Watching begins before start(), so a result delivered inside start() would be counted and
    // fail the check for 0 that follows.
    result.watch(job.get());
    job->start();
    QCOMPARE(result.count, 0);
    QVERIFY(QTest::qWaitFor([&result] { return result.count > 0; }, 5000));
    QCOMPARE(result.error, 100);
    QCOMPARE(result.errorText, QStringLiteral("No terminal emulator found"));
    QCOMPARE(job->fullCommand(), QString());
}

// The terminal's own failure is the job's: here its folder is missing.
void MTerminalLauncherJobTest::terminalFails()
{
    configure(QString(), QStringLiteral("termora-app.desktop"));
    // An empty command asks for the bare terminal, so the missing folder is the one thing that can
    // fail.
    auto job = TovoTest::keep(new MTerminalLauncherJob(QString()));
    job->setWorkingDirectory(QStringLiteral("/nonexistent4711"));
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    // The code is the same 100 as with no terminal at all; the text is what tells the two failures
    // apart.
    QCOMPARE(result.error, 100);
    QCOMPARE(result.errorText, QStringLiteral("chdir: No such file or directory"));
}

// The job is tested with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(MTerminalLauncherJobTest)
#include "mterminallauncherjobtest.moc"
