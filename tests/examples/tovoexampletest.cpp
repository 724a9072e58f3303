// The example client end to end: each command on a real temporary folder, with the "file"
// worker in a thread and in a tovoworker process; exit codes and what it prints.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// What the temporary folder holds after the command.
using Check = std::function<bool(const QDir &)>;
Q_DECLARE_METATYPE(Check)

// How the client runs: as it is, with its standard output on a full device, or in a working
// folder that is removed before it starts.
enum class Setting { Plain, OutputFull, WorkingFolderGone };
Q_DECLARE_METATYPE(Setting)

class TovoExampleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commands_data();
    void commands();
};

namespace {
// A name that would print as two lines, and a terminal escape, if it were printed as it is.
const QString TrickyName = QStringLiteral("a\nsize: 999\t\x1b[2J\\");

bool unchanged(const QDir &folder)
{
    return folder.exists(QStringLiteral("file")) && folder.exists(QStringLiteral("other"))
           && QFileInfo(folder.filePath(QStringLiteral("file"))).permissions()
                  == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
                      | QFile::ReadOther);
}
} // namespace

void TovoExampleTest::commands_data()
{
    QTest::addColumn<QString>("threads");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern on stdout and stderr together
    QTest::addColumn<Check>("check");
    QTest::addColumn<Setting>("setting");

    for (const QString &threads : {QStringLiteral("1"), QStringLiteral("0")}) {
        const QByteArray mode = threads == QLatin1String("1") ? "thread" : "process";
        auto row = [&](const char *name, const QStringList &arguments, int exitCode, const QString &printed,
                       const Check &check) {
            QTest::addRow("%s, %s", name, mode.constData())
                << threads << arguments << exitCode << printed << check << Setting::Plain;
        };
        row("stat", {QStringLiteral("stat"), QStringLiteral("file")}, 0,
            QStringLiteral("^name: +file\n(.*\n)*size: +5\n"), unchanged);
        row("stat, missing", {QStringLiteral("stat"), QStringLiteral("missing")}, 111,
            QStringLiteral("^tovo: The file or folder .*/missing does not exist\\.\n$"), unchanged);
        row("rename", {QStringLiteral("rename"), QStringLiteral("file"), QStringLiteral("new")}, 0,
            QStringLiteral("^$"), [](const QDir &folder) {
                return !folder.exists(QStringLiteral("file")) && folder.exists(QStringLiteral("new"));
            });
        row("rename onto a file", {QStringLiteral("rename"), QStringLiteral("file"), QStringLiteral("other")}, 112,
            QStringLiteral("^tovo: A file named .*other already exists\\.\n$"), unchanged);
        row("chmod", {QStringLiteral("chmod"), QStringLiteral("640"), QStringLiteral("file")}, 0, QStringLiteral("^$"),
            [](const QDir &folder) {
                return QFileInfo(folder.filePath(QStringLiteral("file"))).permissions()
                       == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                           | QFile::ReadGroup);
            });
        row("symlink", {QStringLiteral("symlink"), QStringLiteral("file"), QStringLiteral("link")}, 0,
            QStringLiteral("^$"), [](const QDir &folder) {
                return QFile::symLinkTarget(folder.filePath(QStringLiteral("link")))
                       == folder.filePath(QStringLiteral("file"));
            });
        row("rmdir", {QStringLiteral("rmdir"), QStringLiteral("empty")}, 0, QStringLiteral("^$"),
            [](const QDir &folder) { return !folder.exists(QStringLiteral("empty")); });
    }
    // Wrong command lines never start a job.
    const Check untouched = [](const QDir &folder) {
        return unchanged(folder) && folder.exists(QStringLiteral("empty"));
    };
    auto row = [](const char *name, const QStringList &arguments, int exitCode, const QString &printed,
                  const Check &check, Setting setting = Setting::Plain) {
        QTest::newRow(name) << QStringLiteral("1") << arguments << exitCode << printed << check << setting;
    };
    row("no command", {}, 2, QStringLiteral("^usage:"), untouched);
    row("unknown command", {QStringLiteral("frob"), QStringLiteral("x")}, 2, QStringLiteral("^usage:"), untouched);
    row("missing argument", {QStringLiteral("rmdir")}, 2, QStringLiteral("^usage:"), untouched);
    row("mode not octal", {QStringLiteral("chmod"), QStringLiteral("9"), QStringLiteral("file")}, 2,
        QStringLiteral("^tovo: MODE must be octal"), untouched);

    // Each value stays on its own line, whatever it holds.
    row("stat, control characters in the name", {QStringLiteral("stat"), TrickyName}, 0,
        QStringLiteral(R"(^name: +a\\nsize: 999\\t\\x1b\[2J\\\\\n(.*\n)*size: +5\n)"), unchanged);
    // The report is written once, at the end; a failed write is a failure.
    row("stat, output to a full device", {QStringLiteral("stat"), QStringLiteral("file")}, 1,
        QStringLiteral("^tovo: Cannot write the output: No space left on device\n$"), unchanged, Setting::OutputFull);
    row(
        "rmdir, no output to a full device", {QStringLiteral("rmdir"), QStringLiteral("empty")}, 0,
        QStringLiteral("^$"), [](const QDir &folder) { return !folder.exists(QStringLiteral("empty")); },
        Setting::OutputFull);

    // Only an absolute URL, a scheme and ":/", is a URL; anything else is a local path.
    row("absolute URL", {QStringLiteral("stat"), QStringLiteral("file:{dir}/file")}, 0,
        QStringLiteral("^name: +file\n(.*\n)*size: +5\n"), unchanged);
    row("host and port", {QStringLiteral("stat"), QStringLiteral("localhost:22")}, 111,
        QStringLiteral("^tovo: The file or folder .*/localhost:22 does not exist\\.\n$"), unchanged);
    row("drive letter", {QStringLiteral("stat"), QStringLiteral("C:\\foo")}, 111,
        QStringLiteral(R"(^tovo: The file or folder .*/C:\\foo does not exist\.\n$)"), unchanged);
    row("empty argument", {QStringLiteral("stat"), QString()}, 2,
        QStringLiteral("^tovo: An empty argument names no file\\.\n$"), unchanged);
    row("relative path, working folder gone", {QStringLiteral("stat"), QStringLiteral("file")}, 2,
        QStringLiteral("^tovo: Cannot resolve the relative path file: the working folder is gone \\(.*\\)\\.\n$"),
        unchanged, Setting::WorkingFolderGone);
    row("absolute path, working folder gone", {QStringLiteral("stat"), QStringLiteral("{dir}/file")}, 0,
        QStringLiteral("^name: +file\n(.*\n)*size: +5\n"), unchanged, Setting::WorkingFolderGone);
}

void TovoExampleTest::commands()
{
    QFETCH(QString, threads);
    QFETCH(QStringList, arguments);
    QFETCH(QString, printed);
    QFETCH(Check, check);
    QFETCH(Setting, setting);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    for (const QString &name : {QStringLiteral("file"), QStringLiteral("other"), TrickyName}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("hello"), 5);
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    QVERIFY(folder.mkdir(QStringLiteral("empty")));
    arguments.replaceInStrings(QStringLiteral("{dir}"), dir.path());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOVO_ENABLE_WORKER_THREADS"), threads);
    // A session's own runtime folder, so that Qt has no complaint of its own to print.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    QString program = QStringLiteral(TOVO_EXECUTABLE);
    if (setting == Setting::OutputFull) {
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    } else if (setting == Setting::WorkingFolderGone) {
        // The shell starts in the folder and removes it before it becomes the client.
        QVERIFY(folder.mkdir(QStringLiteral("gone")));
        process.setWorkingDirectory(folder.filePath(QStringLiteral("gone")));
        arguments = QStringList{QStringLiteral("-c"), QStringLiteral("rmdir \"$PWD\" && exec \"$0\" \"$@\""), program}
                    + arguments;
        program = QStringLiteral("/bin/sh");
    }
    process.start(program, arguments);
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(QRegularExpression(printed).match(output).hasMatch(), qPrintable(output));
    QTEST(process.exitCode(), "exitCode");
    QVERIFY(check(folder));
}

QTEST_GUILESS_MAIN(TovoExampleTest)
#include "tovoexampletest.moc"
