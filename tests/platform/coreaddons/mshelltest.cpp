// MShell::tildeCollapse.
#include "mshell.h"

#include <QTest>

class MShellTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void tildeCollapse_data();
    void tildeCollapse();
};

void MShellTest::initTestCase()
{
    qputenv("HOME", "/home/user");
}

void MShellTest::tildeCollapse_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("home") << QStringLiteral("/home/user") << QStringLiteral("~");
    QTest::newRow("inside") << QStringLiteral("/home/user/notes") << QStringLiteral("~/notes");
    QTest::newRow("trailing slash") << QStringLiteral("/home/user/") << QStringLiteral("~/");
    QTest::newRow("longer name") << QStringLiteral("/home/userx") << QStringLiteral("/home/userx");
    QTest::newRow("elsewhere") << QStringLiteral("/etc/passwd") << QStringLiteral("/etc/passwd");
    QTest::newRow("empty") << QString() << QString();
}

void MShellTest::tildeCollapse()
{
    QFETCH(QString, path);
    QTEST(MShell::tildeCollapse(path), "expected");
}

QTEST_GUILESS_MAIN(MShellTest)
#include "mshelltest.moc"
