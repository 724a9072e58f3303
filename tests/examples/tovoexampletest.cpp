// The example client end to end: each command on a real temporary folder, with the "file"
// worker in a thread and in a tovoworker process; exit codes and what it prints.
#include "exampleclient.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>

#include <sys/stat.h>

using TovoTest::ExampleClient;
using Setting = TovoTest::ExampleClient::Setting;

// What the temporary folder holds after the command.
using Check = std::function<bool(const QDir &)>;
Q_DECLARE_METATYPE(Check)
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
// Names that text cannot carry: bytes that are not UTF-8, and a leading byte order mark, which
// QFile::decodeName() drops.
const QByteArray NotUtf8Name = "bad\xff\xfe";
const QByteArray MarkedName = "\xef\xbb\xbfmarked";

bool hasFile(const QDir &folder, const QByteArray &name)
{
    return TovoTest::nativePathExists(QFile::encodeName(folder.path()) + '/' + name);
}

bool unchanged(const QDir &folder)
{
    return folder.exists(QStringLiteral("file")) && folder.exists(QStringLiteral("other"))
           && hasFile(folder, NotUtf8Name)
           && QFileInfo(folder.filePath(QStringLiteral("file"))).permissions()
                  == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
                      | QFile::ReadOther);
}
} // namespace

void TovoExampleTest::commands_data()
{
    QTest::addColumn<bool>("threads");
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern on stdout and stderr together
    QTest::addColumn<Check>("check");
    QTest::addColumn<Setting>("setting");

    for (const bool threads : {true, false}) {
        const char *mode = threads ? "thread" : "process";
        auto row = [&](const char *name, const QByteArrayList &arguments, int exitCode, const QString &printed,
                       const Check &check) {
            QTest::addRow("%s, %s", name, mode)
                << threads << arguments << exitCode << printed << check << Setting::Plain;
        };
        row("stat", {"stat", "file"}, 0, QStringLiteral("^name: +file\n(.*\n)*size: +5\n"), unchanged);
        row("stat, missing", {"stat", "missing"}, 111,
            QStringLiteral("^tovo: The file or folder .*/missing does not exist\\.\n$"), unchanged);
        row("rename", {"rename", "file", "new"}, 0, QStringLiteral("^$"), [](const QDir &folder) {
            return !folder.exists(QStringLiteral("file")) && folder.exists(QStringLiteral("new"));
        });
        row("rename onto a file", {"rename", "file", "other"}, 112,
            QStringLiteral("^tovo: A file named .*other already exists\\.\n$"), unchanged);
        row("chmod", {"chmod", "640", "file"}, 0, QStringLiteral("^$"), [](const QDir &folder) {
            return QFileInfo(folder.filePath(QStringLiteral("file"))).permissions()
                   == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
        });
        row("symlink", {"symlink", "file", "link"}, 0, QStringLiteral("^$"), [](const QDir &folder) {
            return QFile::symLinkTarget(folder.filePath(QStringLiteral("link")))
                   == folder.filePath(QStringLiteral("file"));
        });
        row("rmdir", {"rmdir", "empty"}, 0, QStringLiteral("^$"),
            [](const QDir &folder) { return !folder.exists(QStringLiteral("empty")); });

        // The exact bytes of an argument reach the file, and its name prints as those bytes.
        row("stat, name not UTF-8", {"stat", NotUtf8Name}, 0,
            QStringLiteral(R"(^name: +bad\\xff\\xfe\n(.*\n)*size: +5\n(.*\n)*url: +file://.*/bad%FF%FE\n)"), unchanged);
        row("stat, name not UTF-8 in an absolute URL", {"stat", "file:{dir}/" + NotUtf8Name}, 0,
            QStringLiteral(R"(^name: +bad\\xff\\xfe\n(.*\n)*size: +5\n)"), unchanged);
        row("stat, leading byte order mark", {"stat", MarkedName}, 0,
            QStringLiteral("^name: +\uFEFFmarked\n(.*\n)*size: +5\n"), unchanged);
        row("rename, names not UTF-8", {"rename", NotUtf8Name, "new\xfe\xff"}, 0, QStringLiteral("^$"),
            [](const QDir &folder) { return !hasFile(folder, NotUtf8Name) && hasFile(folder, "new\xfe\xff"); });
    }
    // Wrong command lines never start a job.
    const Check untouched = [](const QDir &folder) {
        return unchanged(folder) && folder.exists(QStringLiteral("empty"));
    };
    auto row = [](const char *name, const QByteArrayList &arguments, int exitCode, const QString &printed,
                  const Check &check, Setting setting = Setting::Plain) {
        QTest::newRow(name) << true << arguments << exitCode << printed << check << setting;
    };
    row("no command", {}, 2, QStringLiteral("^usage:"), untouched);
    row("unknown command", {"frob", "x"}, 2, QStringLiteral("^usage:"), untouched);
    row("missing argument", {"rmdir"}, 2, QStringLiteral("^usage:"), untouched);
    row("mode not octal", {"chmod", "9", "file"}, 2, QStringLiteral("^tovo: MODE must be octal"), untouched);

    // Each value stays on its own line, whatever it holds.
    row("stat, control characters in the name", {"stat", TrickyName.toUtf8()}, 0,
        QStringLiteral(R"(^name: +a\\nsize: 999\\t\\x1b\[2J\\\\\n(.*\n)*size: +5\n)"), unchanged);
    // The report is written once, at the end; a failed write is a failure.
    row("stat, output to a full device", {"stat", "file"}, 1,
        QStringLiteral("^tovo: Cannot write the output: No space left on device\n$"), unchanged, Setting::OutputFull);
    row(
        "rmdir, no output to a full device", {"rmdir", "empty"}, 0, QStringLiteral("^$"),
        [](const QDir &folder) { return !folder.exists(QStringLiteral("empty")); }, Setting::OutputFull);

    // Only an absolute URL, a scheme and ":/", is a URL; anything else is a local path.
    row("absolute URL", {"stat", "file:{dir}/file"}, 0, QStringLiteral("^name: +file\n(.*\n)*size: +5\n"), unchanged);
    row("host and port", {"stat", "localhost:22"}, 111,
        QStringLiteral("^tovo: The file or folder .*/localhost:22 does not exist\\.\n$"), unchanged);
    row("drive letter", {"stat", "C:\\foo"}, 111,
        QStringLiteral(R"(^tovo: The file or folder .*/C:\\foo does not exist\.\n$)"), unchanged);
    row("empty argument", {"stat", QByteArray()}, 2, QStringLiteral("^tovo: An empty argument names no file\\.\n$"),
        unchanged);
    row("relative path, working folder gone", {"stat", "file"}, 2,
        QStringLiteral("^tovo: Cannot resolve the relative path file: the working folder is gone \\(.*\\)\\.\n$"),
        unchanged, Setting::WorkingFolderGone);
    row("absolute path, working folder gone", {"stat", "{dir}/file"}, 0,
        QStringLiteral("^name: +file\n(.*\n)*size: +5\n"), unchanged, Setting::WorkingFolderGone);
}

void TovoExampleTest::commands()
{
    QFETCH(bool, threads);
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QFETCH(Check, check);
    QFETCH(Setting, setting);

    TovoTest::NativeTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    const QByteArray nativeFolder = dir.nativePath();
    for (const QByteArray &name :
         {QByteArray("file"), QByteArray("other"), TrickyName.toUtf8(), NotUtf8Name, MarkedName}) {
        QVERIFY(TovoTest::writeNativeFile(nativeFolder + '/' + name, "hello"));
        QCOMPARE(::chmod(QByteArray(nativeFolder + '/' + name).constData(), 0644), 0);
    }
    QVERIFY(folder.mkdir(QStringLiteral("empty")));
    for (QByteArray &argument : arguments) {
        argument.replace("{dir}", nativeFolder);
    }

    ExampleClient client(dir.path());
    QVERIFY(client.isValid());
    client.setWorkerThreads(threads);
    TovoTest::verifyRun(client.run(arguments, QByteArray(), setting), exitCode, printed);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(check(folder));
}

QTEST_GUILESS_MAIN(TovoExampleTest)
#include "tovoexampletest.moc"
