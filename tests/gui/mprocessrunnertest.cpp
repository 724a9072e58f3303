// MProcessRunner with real child processes (the recorder): what the child gets (arguments,
// folder, descriptors, standard streams), how failures arrive (always after the factory has
// returned, and the runner then goes), exit code 127, temporary files, and the live counter.
#include "files.h"
#include "launchfixture.h"
#include "mprocessrunner_p.h"
#include "mrecentdocument.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using TovoTest::RecorderRecord;
using Entries = QMap<QString, QString>;

namespace {

// Resident memory of this process, in kB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        // Callers get -1 when the file cannot be opened or has no VmRSS line.
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // A line such as "VmRSS:   12345 kB" loses its six-character label, then the blanks
            // around it, and the part before the next space is the number: 12345.
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return -1;
}

// Points standard output at another file while alive: what a child started meanwhile inherits.
class RedirectedStdout
{
public:
    explicit RedirectedStdout(const QString &path)
        : m_saved(::dup(STDOUT_FILENO))
    {
        // The close-on-exec flag stays with fd: the copy that dup2() makes on descriptor 1 does
        // not have it, so children inherit the file as their output. Flushing before the switch
        // sends text still buffered to the old output, which matters because a test compares the
        // exact size of the file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    // Flushes first, so that text printed during the redirection still goes to the file. A child
    // started meanwhile has its own copy of the descriptor and goes on writing there after the
    // output is restored.
    ~RedirectedStdout()
    {
        ::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    // The original standard output, owned by this object: put back and then closed by the
    // destructor.
    int m_saved;
};

} // namespace

// The tests run in one process and share the fixture and the live counter, so each must leave no
// runner behind. Sleep time, exit code and byte count set on the recorder are put back by the test
// that sets them, as they would otherwise shape the children of later tests.
class MProcessRunnerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void startsTheChild();
    void desktopName_data();
    void desktopName();
    void errorsAfterTheFactory_data();
    void errorsAfterTheFactory();
    void exitCode127();
    void failedStart();
    void secondStartedNotification();
    void temporaryFiles();
    void chattyChildKeepsMemoryFlat();
    void commandAndExecutable();
    void escapeUnitName();

private:
    // Waits for the runner's pid, or for its error (then empty pid, with errorText).
    static qint64 waitForPid(MProcessRunner *runner, QString *errorText = nullptr);
    // Turns the event loop until no runner is alive.
    static bool waitForNoRunner();

    TovoTest::LaunchFixture m_fixture;
};

void MProcessRunnerTest::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    // The baseline for waitForNoRunner(), which waits for exactly zero.
    QCOMPARE(MProcessRunner::instanceCount(), 0);
}

void MProcessRunnerTest::cleanup()
{
    // A runner that outlives its test fails that test here, and the records are cleared only when
    // no child is left to add one.
    QVERIFY(waitForNoRunner());
    m_fixture.recorder().clear();
}

qint64 MProcessRunnerTest::waitForPid(MProcessRunner *runner, QString *errorText)
{
    // Spying this late works only because the runner signals after its factory has returned. Call
    // this before anything else turns the event loop, or the signal may be missed and the wait
    // runs its full 20 seconds.
    QSignalSpy started(runner, &MProcessRunner::processStarted);
    QSignalSpy failed(runner, &MProcessRunner::error);
    if (!QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, 20000)) {
        return -1;
    }
    if (errorText && !failed.isEmpty()) {
        *errorText = failed.constFirst().constFirst().toString();
    }
    // Three outcomes: the pid when the child started, 0 when only an error came, and -1 above when
    // neither came in time. Callers that need a running child therefore check for more than 0.
    return started.isEmpty() ? 0 : started.constFirst().constFirst().toLongLong();
}

bool MProcessRunnerTest::waitForNoRunner()
{
    return QTest::qWaitFor([] { return MProcessRunner::instanceCount() == 0; }, 20000);
}

// The child gets its arguments, the folder of its file, /dev/null for input, this process's
// output, and no descriptor of this process above 2, even ones opened without close-on-exec.
void MProcessRunnerTest::startsTheChild()
{
    const int leaked = ::open("/dev/null", O_RDONLY); // as a careless library would
    // A listening socket as a second kind of descriptor held by this process. The child's list
    // below may hold only 0, 1 and 2.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    m_fixture.recorder().setRecordedVariables({QStringLiteral("TOVO_RUNNER_MARK")});
    m_fixture.recorder().setSleepMs(500); // the runner stays while the child runs
    qputenv("TOVO_RUNNER_MARK", "inherited");

    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("viewer"), {{"Exec", "prog --open %f"}});
    const QString file = m_fixture.filePath(QStringLiteral("doc.txt"));
    QVERIFY(TovoTest::writeFile(file, "text"));
    const QUrl url = QUrl::fromLocalFile(file);
    // The runner deletes itself, so a QPointer is used: it turns null at that moment, which the
    // end of the test checks.
    QPointer<MProcessRunner> runner = MProcessRunner::fromApplication(app, app->entryPath(), {url});
    // The leaked descriptor must stay open until the pid is known. Closed earlier, it might be
    // gone before the child starts, and the check of record.fds would prove nothing.
    const qint64 pid = waitForPid(runner);
    ::close(leaked);
    QVERIFY(pid > 0);
    QVERIFY(runner);
    QCOMPARE(runner->name(), QStringLiteral("viewer"));
    QCOMPARE(runner->resolveServiceAlias(), QStringLiteral("viewer"));

    QVERIFY(m_fixture.recorder().waitForRecords(1));
    const RecorderRecord record = m_fixture.recorder().records().constFirst();
    // The pid announced by the runner is that of the program itself, not of a process in between.
    QCOMPARE(record.pid, pid);
    QCOMPARE(record.arguments(), (QStringList{QStringLiteral("--open"), file}));
    QCOMPARE(QString::fromUtf8(record.cwd), QFileInfo(file).absolutePath());
    QCOMPARE(record.env.value(QStringLiteral("TOVO_RUNNER_MARK")), QByteArray("inherited"));
    QCOMPARE(record.fds, (QList<int>{0, 1, 2}));
    // The opened file is noted as a recent document; temporaryFiles() checks the opposite case.
    QVERIFY(MRecentDocument::recentUrls().contains(url));
    // The runner goes once the child has ended.
    QVERIFY(waitForNoRunner());
    QVERIFY(!runner);
    qunsetenv("TOVO_RUNNER_MARK");
    m_fixture.recorder().setSleepMs(0);
}

void MProcessRunnerTest::desktopName_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("name");
    QTest::newRow("installed") << "prog" << true << "tool";
    // Not installed, so no menu id: the desktop entry name, but for the panel.
    QTest::newRow("loose") << "prog" << false << "%1/tool";
    // The desktop file is called "tool" in every row, so the name "panelora" can only come from
    // the program in the Exec line.
    QTest::newRow("the panel") << "panelora --x" << false << "panelora";
}

void MProcessRunnerTest::desktopName()
{
    QFETCH(QString, exec);
    QFETCH(bool, installed);
    QFETCH(QString, name);
    // Gives the recorder this second program name, so that the panel's row has something to start.
    m_fixture.recorder().program(QStringLiteral("panelora"));
    m_fixture.recorder().setSleepMs(500);
    MService::Ptr app;
    if (installed) {
        app = m_fixture.installApplication(QStringLiteral("tool"), {{"Exec", exec}});
    } else {
        // A desktop file that is only written, not installed, is loaded by its path. It is marked
        // trusted, or the runner would refuse it as in errorsAfterTheFactory().
        app = MService::Ptr(new MService(m_fixture.writeDesktopFile(QStringLiteral("tool"), {{"Exec", exec}}, true)));
    }
    QPointer<MProcessRunner> runner = MProcessRunner::fromApplication(app, app->entryPath(), {});
    QVERIFY(waitForPid(runner) > 0);
    m_fixture.recorder().setSleepMs(0);
    QVERIFY(runner);
    // The file "x" need not exist: it only serves to get the fixture's folder. For a folder /f the
    // loose row expects "/f/tool", the path without its suffix.
    QCOMPARE(runner->name(), name.replace(QLatin1String("%1"), QFileInfo(m_fixture.filePath("x")).absolutePath()));
}

void MProcessRunnerTest::errorsAfterTheFactory_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("error");
    // The "%1" stands for the path of the desktop file, which is known only when the test writes
    // it.
    QTest::newRow("not a desktop entry") << Entries{{"Type", ""}} << true
                                         << "The desktop entry file\n%1\nis not valid.";
    QTest::newRow("program missing") << Entries{{"Exec", "nosuchprog4711"}} << true
                                     << "Could not find the program 'nosuchprog4711'";
    QTest::newRow("not trusted") << Entries{{"Exec", "prog"}} << false
                                 << "You are not authorized to execute this file.";
}

// What goes wrong while the runner is prepared arrives after the factory has returned it, and
// the runner then goes; nothing runs.
void MProcessRunnerTest::errorsAfterTheFactory()
{
    QFETCH(Entries, entries);
    QFETCH(bool, trusted);
    QFETCH(QString, error);
    const QString path = m_fixture.writeDesktopFile(QStringLiteral("broken"), entries, trusted);
    const MService::Ptr app(new MService(path));
    QPointer<MProcessRunner> runner = MProcessRunner::fromApplication(app, path, {});
    QSignalSpy failed(runner.data(), &MProcessRunner::error);
    QSignalSpy started(runner.data(), &MProcessRunner::processStarted);
    // The event loop has not turned since the factory returned, so the error must still be pending
    // here and arrive during the wait below. A caller thus has time to connect to the signal.
    QVERIFY(failed.isEmpty());
    QVERIFY(failed.wait(10000));
    // arg() is called only where there is a placeholder, because Qt prints a warning when the
    // string has none.
    QCOMPARE(failed.constFirst().constFirst().toString(),
             error.contains(QLatin1String("%1")) ? error.arg(path) : error);
    QVERIFY(waitForNoRunner());
    QVERIFY(!runner);
    // The spies keep what they recorded and can be read after the runner is gone.
    QVERIFY(started.isEmpty());
    QVERIFY(m_fixture.recorder().records().isEmpty());
}

// The shell's "not found" status names the command; without a shell command, the program.
void MProcessRunnerTest::exitCode127()
{
    // The program exists and starts, and only its exit status says "not found". That is why a pid
    // comes first and the error follows.
    m_fixture.recorder().setExitCode(127);
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("gone"), {{"Exec", "prog"}});
    MProcessRunner *runner = MProcessRunner::fromApplication(app, app->entryPath(), {});
    QSignalSpy failed(runner, &MProcessRunner::error);
    QVERIFY(waitForPid(runner) > 0);
    QVERIFY(failed.wait(20000));
    QCOMPARE(failed.constFirst().constFirst().toString(), QStringLiteral("The command prog could not be found."));
    m_fixture.recorder().setExitCode(0);

    // Here the shell starts and reports 127 itself. The message must name the first word of the
    // command, neither "sh" from the third argument nor the option after it.
    runner = MProcessRunner::fromCommand(QStringLiteral("nosuchcommand4711 --x"), QString(), QStringLiteral("sh"),
                                         QByteArray(), QString(), QProcessEnvironment::systemEnvironment());
    QSignalSpy shellFailed(runner, &MProcessRunner::error);
    QVERIFY(shellFailed.wait(20000));
    QCOMPARE(shellFailed.constFirst().constFirst().toString(),
             QStringLiteral("The command nosuchcommand4711 could not be found."));
}

// A child that cannot start (its working folder is gone) is reported, and the runner goes.
void MProcessRunnerTest::failedStart()
{
    // The program is fine, and only the working folder from the Path key is missing, so the
    // failure comes from starting the process and not from the checks before it.
    const MService::Ptr app =
        m_fixture.installApplication(QStringLiteral("nowhere"), {{"Exec", "prog"}, {"Path", "/nonexistent/4711"}});
    QPointer<MProcessRunner> runner = MProcessRunner::fromApplication(app, app->entryPath(), {});
    QString errorText;
    // Exactly 0: an error came and processStarted did not. A timeout would give -1.
    QCOMPARE(waitForPid(runner, &errorText), 0);
    QCOMPARE(errorText, QStringLiteral("chdir: No such file or directory"));
    QVERIFY(waitForNoRunner());
    QVERIFY(!runner);
}

void MProcessRunnerTest::secondStartedNotification()
{
    // The child sleeps so that the runner is still alive when the slot is called a second time.
    m_fixture.recorder().setSleepMs(300);
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("once"), {{"Exec", "prog"}});
    MProcessRunner *runner = MProcessRunner::fromApplication(app, app->entryPath(), {});
    QSignalSpy started(runner, &MProcessRunner::processStarted);
    QVERIFY(runner->waitForStarted(20000));
    // waitForStarted() returns before the signal is emitted: the signal comes with a later turn of
    // the event loop, and this wait would fail if it had been sent already.
    QVERIFY(started.wait(10000));
    // Calls the slot by name, as a repeated notification would. The count must stay at 1, or
    // listeners would take one process for two.
    QVERIFY(QMetaObject::invokeMethod(runner, "slotProcessStarted"));
    QCOMPARE(started.count(), 1);
    m_fixture.recorder().setSleepMs(0);
}

// Temporary files go through tovoexec, which deletes them once the application has ended; they
// are no recent documents.
void MProcessRunnerTest::temporaryFiles()
{
    const QString file = m_fixture.filePath(QStringLiteral("download.tmp"));
    QVERIFY(TovoTest::writeFile(file, "downloaded"));
    const QUrl url = QUrl::fromLocalFile(file);
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("temp"), {{"Exec", "prog %u"}});
    QVERIFY(waitForPid(MProcessRunner::fromApplication(app, app->entryPath(), {url},
                                                       Tovo::ApplicationLauncherJob::DeleteTemporaryFiles,
                                                       QStringLiteral("report.pdf")))
            > 0);
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    const QStringList args = m_fixture.recorder().records().constFirst().arguments();
    QCOMPARE(args.size(), 1);
    // The application sees the file under the suggested name, "report.pdf", and not as
    // "download.tmp".
    QCOMPARE(QFileInfo(args.constFirst()).fileName(), QStringLiteral("report.pdf"));
    // The files are deleted only after the application has ended, so their absence can be checked
    // only once the runner is gone.
    QVERIFY(waitForNoRunner());
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(args.constFirst()));
    QVERIFY(!MRecentDocument::recentUrls().contains(url));
}

// 10 MB on standard output pass straight to this process's output: the child is not held up,
// and this process holds none of it.
void MProcessRunnerTest::chattyChildKeepsMemoryFlat()
{
    constexpr qint64 Bytes = 10 * 1000 * 1000;
    const QString output = m_fixture.filePath(QStringLiteral("output"));
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("chatty"), {{"Exec", "prog"}});
    m_fixture.recorder().setWriteBytes(Bytes);
    const qint64 before = residentKb();
    {
        // The redirection has to last only until the child has started. The scope ends before the
        // long wait, so the test's own messages go to the usual output again.
        const RedirectedStdout redirect(output);
        QVERIFY(waitForPid(MProcessRunner::fromApplication(app, app->entryPath(), {})) > 0);
    }
    QVERIFY(waitForNoRunner());
    m_fixture.recorder().setWriteBytes(0);
    // The size is final only now that the child has ended. It must match exactly, so nothing may
    // be lost and nothing else may print while the output is redirected.
    QCOMPARE(QFileInfo(output).size(), Bytes);
    // The limit is 4096 kB, while the child writes 10000000 bytes, about 9766 kB. Holding the
    // output in memory would exceed it, and ordinary allocations still have room.
    QVERIFY2(residentKb() - before < 4 * 1024, qPrintable(QString::number(residentKb() - before)));
}

void MProcessRunnerTest::commandAndExecutable()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOVO_RUNNER_MARK"), QStringLiteral("given"));
    m_fixture.recorder().setRecordedVariables({QStringLiteral("TOVO_RUNNER_MARK")});
    const QString folder = QFileInfo(m_fixture.filePath(QStringLiteral("x"))).absolutePath();

    // Needs a shell: the quotes keep "a b" together as one argument, and the pipe joins two
    // programs.
    MProcessRunner *command = MProcessRunner::fromCommand(QStringLiteral("prog 'a b' | cat"), QString(),
                                                          QStringLiteral("prog"), QByteArray(), folder, environment);
    QVERIFY(waitForPid(command) > 0);
    // No shell here: "c;d" must arrive as one argument, where a shell would end the command at the
    // semicolon.
    MProcessRunner *executable = MProcessRunner::fromExecutable(QStringLiteral("prog"), {QStringLiteral("c;d")},
                                                                QString(), QByteArray(), folder, environment);
    QVERIFY(executable);
    QCOMPARE(executable->name(), QStringLiteral("prog"));
    QVERIFY(waitForPid(executable) > 0);
    // A missing program gives a null runner at once, unlike fromApplication(), which returns a
    // runner and reports the error later. Callers have to check the pointer.
    QVERIFY(!MProcessRunner::fromExecutable(QStringLiteral("nosuchprog4711"), {}, QString(), QByteArray(), QString(),
                                            environment));

    QVERIFY(m_fixture.recorder().waitForRecords(2));
    QStringList arguments;
    for (const RecorderRecord &record : m_fixture.recorder().records()) {
        arguments += record.arguments();
        // The value comes from the environment passed to the factories; this process's own
        // variable is not set to it.
        QCOMPARE(record.env.value(QStringLiteral("TOVO_RUNNER_MARK")), QByteArray("given"));
        QCOMPARE(QString::fromUtf8(record.cwd), folder);
    }
    // The two children run side by side and may record in either order, so the arguments are
    // sorted before the comparison.
    arguments.sort();
    QCOMPARE(arguments, (QStringList{QStringLiteral("a b"), QStringLiteral("c;d")}));
}

void MProcessRunnerTest::escapeUnitName()
{
    QCOMPARE(MProcessRunner::escapeUnitName(QStringLiteral("a b/\u00fc.x_y:z-")),
             QStringLiteral("a\\x20b\\x2f\\xc3\\xbc.x_y:z\\x2d"));
}

// Needs no display, as it runs on a QCoreApplication; its event loop delivers the runners'
// signals.
QTEST_GUILESS_MAIN(MProcessRunnerTest)
#include "mprocessrunnertest.moc"
