// MProcess: the command as one list, appended to with <<, or a shell line, and both really run.
#include "mprocess.h"

#include <QTest>

class MProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buildingTheCommand();
    void runsProgramAndShellCommand();
};

void MProcessTest::buildingTheCommand()
{
    MProcess process;
    QVERIFY(process.program().isEmpty());
    // Into an empty command the first word is the program.
    process << QStringList{"prog", "-a"} << QStringLiteral("b c");
    QCOMPARE(process.program(), QStringList({"prog", "-a", "b c"}));
    QCOMPARE(process.QProcess::program(), QStringLiteral("prog"));
    QCOMPARE(process.arguments(), QStringList({"-a", "b c"}));

    process.setProgram(QStringLiteral("other"), {QStringLiteral("x")});
    process << QStringList();
    QCOMPARE(process.program(), QStringList({"other", "x"}));
    process.setProgram(QStringList{"third"});
    QCOMPARE(process.program(), QStringList{"third"});
    QCOMPARE(process.arguments(), QStringList());

    process.setShellCommand(QStringLiteral("a | b"));
    QCOMPARE(process.program(), QStringList({"/bin/sh", "-c", "a | b"}));

    process.clearProgram();
    QVERIFY(process.program().isEmpty());
    process << QStringLiteral("again");
    QCOMPARE(process.program(), QStringList{"again"});
    process.setProgram(QStringList());
    QVERIFY(process.program().isEmpty());
}

void MProcessTest::runsProgramAndShellCommand()
{
    MProcess direct;
    // No shell reads the arguments: "$(x)" and the blank arrive as they are.
    direct << QStringLiteral("/bin/sh") << QStringLiteral("-c") << QStringLiteral("printf '%s|' \"$@\"")
           << QStringLiteral("sh") << QStringLiteral("$(x) y") << QStringLiteral("z");
    direct.start();
    QVERIFY(direct.waitForFinished(30000));
    QCOMPARE(direct.readAllStandardOutput(), QByteArray("$(x) y|z|"));

    MProcess shell;
    shell.setShellCommand(QStringLiteral("printf %s \"$((1 + 2))\" | tr 3 4"));
    shell.start();
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(shell.readAllStandardOutput(), QByteArray("4"));
}

QTEST_GUILESS_MAIN(MProcessTest)
#include "mprocesstest.moc"
