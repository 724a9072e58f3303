/*
 * Starts the client as a child process with a private environment and gathers its output and exit
 * state. The constructor prepares the home folders and the environment, and later setters change
 * only the runs started after them. Both run() and start() go through launch(), which replaces the
 * child with the client by its own execve. run() then feeds the input, waits and fills a
 * ClientRun, which verifyRun() turns into test checks.
 */
#include "exampleclient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

namespace TovoTest {

namespace {
// A run that takes longer is killed by run() and counts as not ended.
constexpr int RunTimeoutMs = 60000;

// A NULL-terminated array of C strings over `strings`, which must outlive it.
std::vector<char *> cStrings(QByteArrayList &strings)
{
    // The pointers lead into the byte arrays of the list itself, so the list must not be changed
    // while they are in use.
    std::vector<char *> pointers;
    pointers.reserve(size_t(strings.size()) + 1);
    for (QByteArray &string : strings) {
        pointers.push_back(string.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}
} // namespace

QString ClientRun::printed() const
{
    return QString::fromUtf8(out + err);
}

ExampleClient::ExampleClient(const QString &workingFolder)
    : m_workingFolder(workingFolder),
      m_environment(QProcessEnvironment::systemEnvironment())
{
    const QDir home(m_home.path());
    for (const char *folder : {"runtime", "data", "config", "cache"}) {
        home.mkpath(QLatin1String(folder));
    }
    // Qt warns about a runtime folder that others can access, and that warning would end up in the
    // output the tests match.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
}

QString ExampleClient::dataHome() const
{
    return QDir(m_home.path()).filePath(QStringLiteral("data"));
}

QString ExampleClient::configHome() const
{
    return QDir(m_home.path()).filePath(QStringLiteral("config"));
}

QString ExampleClient::cacheHome() const
{
    return QDir(m_home.path()).filePath(QStringLiteral("cache"));
}

void ExampleClient::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

void ExampleClient::setWorkerThreads(bool threads)
{
    // Writes "0" instead of leaving the variable out, so a value inherited from the test's own
    // environment cannot win.
    setEnvironment(QStringLiteral("TOVO_ENABLE_WORKER_THREADS"), threads ? QStringLiteral("1") : QStringLiteral("0"));
}

bool ExampleClient::launch(QProcess &process, const QByteArrayList &arguments, Setting setting) const
{
    process.setProcessEnvironment(m_environment);
    process.setWorkingDirectory(m_workingFolder);
    QByteArray program = QByteArrayLiteral(TOVO_EXECUTABLE);
    QByteArrayList argv = QByteArrayList{program} + arguments;
    if (setting == Setting::OutputFull) {
        // Every write to this device fails as if the disk were full, and run() finds nothing in
        // the standard output.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    } else if (setting == Setting::WorkingFolderGone) {
        // The shell starts in a folder of its own and removes it before it becomes the client.
        const QString gone = QDir(m_workingFolder).filePath(QStringLiteral("gone"));
        QDir().mkpath(gone);
        process.setWorkingDirectory(gone);
        program = QByteArrayLiteral("/bin/sh");
        // After the script, sh takes the client's path as $0 and the remaining arguments as "$@",
        // so quoting keeps them whole. exec keeps the process, so the exit code seen is the
        // client's.
        argv = QByteArrayList{program, "-c", "rmdir \"$PWD\" && exec \"$0\" \"$@\""} + argv;
    }

    // QProcess passes its arguments as text, which cannot hold every byte: the child starts the
    // program itself, with argv and the environment prepared here, before the fork.
    QByteArrayList environment;
    // Built here because the child of a fork should not allocate memory before it calls execve.
    for (const QString &variable : m_environment.toStringList()) {
        environment.append(QFile::encodeName(variable));
    }
    std::vector<char *> argvPointers = cStrings(argv);
    std::vector<char *> envPointers = cStrings(environment);
    // A successful execve never returns, so QProcess does not get to start the program with its
    // own arguments. 127 is the code shells use for a command they could not run.
    process.setChildProcessModifier([&program, &argvPointers, &envPointers] {
        ::execve(program.constData(), argvPointers.data(), envPointers.data());
        ::_exit(127);
    });
    process.start(QString::fromLocal8Bit(program), {});
    // The modifier holds references to this frame.
    process.setChildProcessModifier({});
    return process.waitForStarted();
}

std::unique_ptr<QProcess> ExampleClient::start(const QByteArrayList &arguments) const
{
    // Destroying the returned QProcess kills a client that is still running, so the caller has to
    // hold on to it.
    auto process = std::make_unique<QProcess>();
    launch(*process, arguments, Setting::Plain);
    return process;
}

ClientRun ExampleClient::run(const QByteArrayList &arguments, const QByteArray &input, Setting setting) const
{
    QProcess process;
    ClientRun run;
    if (!launch(process, arguments, setting)) {
        // ended stays false and exitCode stays -1, so verifyRun() fails and shows this text.
        run.err = process.errorString().toUtf8();
        return run;
    }
    process.write(input);
    // Gives the client the end of its input; without it a client that reads standard input would
    // wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(RunTimeoutMs)) {
        // The second wait collects the killed child, and what it printed so far is still read
        // below. A crash also leaves ended false, through the exit status.
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.ended = true;
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err += process.readAllStandardError();
    return run;
}

// The output is checked before the exit code, because a mismatch there shows the client's own
// message. The pattern may match anywhere unless it is anchored. A failed check returns from this
// function only, and the calling slot goes on.
void verifyRun(const ClientRun &run, int exitCode, const QString &printed)
{
    const QString output = run.printed();
    QVERIFY2(run.ended, qPrintable(QStringLiteral("the client did not end by itself: ") + output));
    QVERIFY2(QRegularExpression(printed).match(output).hasMatch(), qPrintable(output));
    QCOMPARE(run.exitCode, exitCode);
}

} // namespace TovoTest
