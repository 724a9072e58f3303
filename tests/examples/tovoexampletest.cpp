// The example client end to end: each command on a real temporary folder, with the "file"
// worker in a thread and in a tovoworker process; exit codes and what it prints.
#include "exampleprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

class TovoExampleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commands_data();
    void commands();
};

// What the temporary folder holds after the command.
using Check = std::function<bool(const QDir &)>;
Q_DECLARE_METATYPE(Check)

namespace {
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

    for (const QString &threads : {QStringLiteral("1"), QStringLiteral("0")}) {
        const QByteArray mode = threads == QLatin1String("1") ? "thread" : "process";
        auto row = [&](const char *name, const QStringList &arguments, int exitCode, const QString &printed,
                       const Check &check) {
            QTest::addRow("%s, %s", name, mode.constData()) << threads << arguments << exitCode << printed << check;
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
    QTest::newRow("no command") << QStringLiteral("1") << QStringList() << 2 << QStringLiteral("^usage:") << untouched;
    QTest::newRow("unknown command") << QStringLiteral("1") << QStringList{QStringLiteral("frob"), QStringLiteral("x")}
                                     << 2 << QStringLiteral("^usage:") << untouched;
    QTest::newRow("missing argument") << QStringLiteral("1") << QStringList{QStringLiteral("rmdir")} << 2
                                      << QStringLiteral("^usage:") << untouched;
    QTest::newRow("mode not octal") << QStringLiteral("1")
                                    << QStringList{QStringLiteral("chmod"), QStringLiteral("9"), QStringLiteral("file")}
                                    << 2 << QStringLiteral("^tovo: MODE must be octal") << untouched;
}

void TovoExampleTest::commands()
{
    QFETCH(QString, threads);
    QFETCH(QStringList, arguments);
    QFETCH(QString, printed);
    QFETCH(int, exitCode);
    QFETCH(Check, check);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    for (const QString &name : {QStringLiteral("file"), QStringLiteral("other")}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("hello"), 5);
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    QVERIFY(folder.mkdir(QStringLiteral("empty")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOVO_ENABLE_WORKER_THREADS"), threads);
    ExampleProcess::runAndCheck(arguments, dir.path(), environment, printed, exitCode);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(check(folder));
}

QTEST_GUILESS_MAIN(TovoExampleTest)
#include "tovoexampletest.moc"
