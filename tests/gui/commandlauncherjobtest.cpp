// Tovo::CommandLauncherJob with real processes (the recorder): programs with arguments and
// command lines, the command it shows, its folder and environment, and every failure, a program
// that is not there included.
#include "commandlauncherjob.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "launchfixture.h"
#include "mprocessrunner_p.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using Tovo::CommandLauncherJob;

// Launches real child processes and checks both what the job reports and what a recorder program
// says it received. Each _data slot fills a table, and Qt Test runs the slot of the same name once
// per row. The tests share one fixture, so cleanup() waits for the processes to end and then
// empties the records; the tests depend on this because they read the first record as their own.
// In the tables, an empty column decides which of the two constructors a row uses: program with
// arguments, or a whole command line.
class CommandLauncherJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void command_data();
    void command();
    void starts_data();
    void starts();
    void folderEnvironmentAndName();
    void failures_data();
    void failures();
    void waitForStarted();

private:
    TovoTest::LaunchFixture m_fixture;
};

void CommandLauncherJobTest::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

void CommandLauncherJobTest::cleanup()
{
    // Qt Test calls this after every row, not just after every function. The wait must come first:
    // a process still running could write its record after the clear() below, and the next row
    // would take it for its own.
    QVERIFY(QTest::qWaitFor([] { return MProcessRunner::instanceCount() == 0; }, 20000));
    // The name is relative, so it is looked up in the test's own current folder. The file appears
    // there if a shell started in that folder expands the "$(touch pwned)" of the test strings.
    QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    m_fixture.recorder().clear();
}

void CommandLauncherJobTest::command_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain words") << ""
                                 << "prog" << QStringList{"-v", "file.txt"} << "prog -v file.txt";
    // Single quotes stop the shell from splitting "a b" and expanding "$x". The apostrophe in
    // "it's" closes the quotes, stands escaped and reopens them: 'it'\''s'. The empty argument
    // must show as '' or it would vanish from the command.
    QTest::newRow("quoted for the shell")
        << ""
        << "/opt/my prog" << QStringList{"a b", "it's", "$x", ""} << "'/opt/my prog' 'a b' 'it'\\''s' '$x' ''";
    // The space after the program stays even when no arguments follow it.
    QTest::newRow("no arguments") << ""
                                  << "prog" << QStringList{} << "prog ";
    QTest::newRow("a command line as given") << "prog 'a b' | wc"
                                             << "" << QStringList{} << "prog 'a b' | wc";
}

void CommandLauncherJobTest::command()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, executable);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // The job is never started here, so command() has to be complete right after construction.
    const std::unique_ptr<CommandLauncherJob> job(commandLine.isEmpty() ? new CommandLauncherJob(executable, arguments)
                                                                        : new CommandLauncherJob(commandLine));
    QCOMPARE(job->command(), expected);
}

void CommandLauncherJobTest::starts_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("arguments"); // of the program "prog", without a command line
    QTest::addColumn<QStringList>("expected");
    // Four arguments a shell would change: a space to split at, a command substitution, double
    // quotes to strip and a pattern to expand. Expecting the same list back shows that no shell
    // touched them.
    const QStringList hostile{"a b", "it's $(touch pwned);", "\"q\"", "*"};
    QTest::newRow("program and arguments, no shell") << "" << hostile << hostile;
    // Here the shell's parsing is wanted: the quotes go, and 'a b' c becomes two arguments.
    QTest::newRow("command line") << "prog 'a b' c" << QStringList{} << QStringList{"a b", "c"};
}

// The result comes once the process has started, with its pid; each argument arrives as given.
void CommandLauncherJobTest::starts()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    auto job = TovoTest::keep(commandLine.isEmpty() ? new CommandLauncherJob(QStringLiteral("prog"), arguments)
                                                    : new CommandLauncherJob(commandLine));
    // Connected before start() so that a description emitted during start() is caught as well.
    QSignalSpy description(job.get(), &MJob::description);
    TovoTest::ResultRecorder result;
    job->start();
    QVERIFY(result.waitFor(job.get()));
    QCOMPARE(result.error, 0);
    QVERIFY(job->pid() > 0);
    // Argument 0 of the signal is the job, argument 1 the title. Both rows expect the same title,
    // so a command line is announced by its program and not by its full text.
    QCOMPARE(description.constFirst().at(1).toString(), QStringLiteral("Launching prog"));
    // The result only says that the process has started; its record may be written later, so it
    // must be waited for before it is read.
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    const TovoTest::RecorderRecord record = m_fixture.recorder().records().constFirst();
    if (commandLine.isEmpty()) {
        QCOMPARE(record.pid, job->pid()); // a command line's pid is the shell's
    }
    QCOMPARE(record.arguments(), expected);
}

// The working folder (a hostile name, on the shell road too), the environment given, and the
// application the desktop name stands for.
void CommandLauncherJobTest::folderEnvironmentAndName()
{
    const QString folder = m_fixture.filePath(QStringLiteral("it's $(touch pwned); dir"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(m_fixture.installApplication(QStringLiteral("named"), {{"Name", "Named App"}, {"Exec", "prog"}}));
    // The fixture outlives this test, so the list is set back to empty at the end.
    m_fixture.recorder().setRecordedVariables({QStringLiteral("TOVO_TEST_VARIABLE")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOVO_TEST_VARIABLE"), QStringLiteral("it's"));
    for (const bool shell : {false, true}) {
        // cleanup() does not run between the two passes. Without this, the second pass would find
        // the record of the first and check that instead.
        m_fixture.recorder().clear();
        // The second argument picks the constructor: with an empty list "prog" is a program,
        // without one it is a command line for the shell.
        auto job = TovoTest::keep(shell ? new CommandLauncherJob(QStringLiteral("prog"))
                                        : new CommandLauncherJob(QStringLiteral("prog"), {}));
        job->setWorkingDirectory(folder);
        job->setProcessEnvironment(environment);
        job->setDesktopName(QStringLiteral("named"));
        QCOMPARE(job->workingDirectory(), folder);
        QSignalSpy description(job.get(), &MJob::description);
        job->start();
        TovoTest::ResultRecorder result;
        QVERIFY(result.waitFor(job.get()));
        QCOMPARE(result.error, 0);
        QCOMPARE(description.constFirst().at(1).toString(), QStringLiteral("Launching Named App"));
        QVERIFY(m_fixture.recorder().waitForRecords(1));
        const TovoTest::RecorderRecord record = m_fixture.recorder().records().constFirst();
        // The process reports its folder with symbolic links resolved, so the expected path is
        // resolved too.
        QCOMPARE(QString::fromUtf8(record.cwd), QFileInfo(folder).canonicalFilePath());
        QCOMPARE(record.env.value(QStringLiteral("TOVO_TEST_VARIABLE")), QByteArray("it's"));
    }
    m_fixture.recorder().setRecordedVariables({});
}

void CommandLauncherJobTest::failures_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("empty command") << ""
                                   << ""
                                   << "Empty command provided";
    // Three blanks count as no command, just like the empty string.
    QTest::newRow("blank command") << "   "
                                   << ""
                                   << "Empty command provided";
    QTest::newRow("program not found") << ""
                                       << "nosuchprog4711"
                                       << "Could not find the program 'nosuchprog4711'";
    // The only row whose command could run. It gets as far as changing to the missing folder, and
    // the system's error text becomes the job's.
    QTest::newRow("folder missing") << "prog"
                                    << ""
                                    << "chdir: No such file or directory";
}

// Each failure ends the job with error 100 and its text; none leaves it open.
void CommandLauncherJobTest::failures()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, executable);
    QFETCH(QString, errorText);
    auto job = TovoTest::keep(executable.isEmpty() ? new CommandLauncherJob(commandLine)
                                                   : new CommandLauncherJob(executable, QStringList()));
    // For the folder row; the other failures come before any folder is used.
    job->setWorkingDirectory(QStringLiteral("/nonexistent4711"));
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.error, 100);
    QCOMPARE(result.errorText, errorText);
    // A failed job keeps the pid 0, and waitForStarted() returns false for it instead of blocking.
    QCOMPARE(job->pid(), 0);
    QVERIFY(!job->waitForStarted());
}

void CommandLauncherJobTest::waitForStarted()
{
    auto job = TovoTest::keep(new CommandLauncherJob(QStringLiteral("prog"), {QStringLiteral("--waited")}));
    QVERIFY(!job->waitForStarted()); // nothing to wait for yet
    TovoTest::ResultRecorder result;
    // Watching has to begin before start(), because the result can arrive inside waitForStarted(),
    // before control returns to this test's event loop.
    result.watch(job.get());
    job->start();
    QVERIFY(job->waitForStarted());
    // No event loop is run between the two calls, so waitForStarted() itself must have delivered
    // the result, and just once.
    QCOMPARE(result.count, 1);
    QVERIFY(job->pid() > 0);
}

QTEST_GUILESS_MAIN(CommandLauncherJobTest)
#include "commandlauncherjobtest.moc"
