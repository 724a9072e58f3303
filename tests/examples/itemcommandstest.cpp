// tovo ls -l and tovo icon as whole processes on a real temporary folder.
#include "exampleprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class ItemCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void commands_data();
    void commands();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_cache;
};

void ItemCommandsTest::initTestCase()
{
    QVERIFY(m_dir.isValid() && m_cache.isValid());
    const QDir folder(m_dir.path());
    QFile file(folder.filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("hello"), 5);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::link(QStringLiteral("notes.txt"), folder.filePath(QStringLiteral("link"))));
    QVERIFY(folder.mkdir(QStringLiteral("sub")));
}

void ItemCommandsTest::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern on stdout and stderr together
    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d");
    QTest::newRow("ls -l of a folder") << QStringList{"ls", "-l", "."} << 0
                                       << QStringLiteral("^l[-rwx]{9} +\\S+ +\\S+ +5 %1 link -> notes.txt\n"
                                                         "-rw-r--r-- +\\S+ +\\S+ +5 %1 notes.txt\n"
                                                         "d[-rwx]{9} +\\S+ +\\S+ +\\d+ %1 sub\n$")
                                              .arg(time);
    QTest::newRow("ls -l of a file") << QStringList{"ls", "-l", "notes.txt"} << 0
                                     << QStringLiteral("^-rw-r--r-- +\\S+ +\\S+ +5 %1 notes.txt\n$").arg(time);
    QTest::newRow("ls -l of nothing") << QStringList{"ls", "-l", "missing"} << 111 << QStringLiteral("does not exist");
    QTest::newRow("ls without -l") << QStringList{"ls", "."} << 0 << QStringLiteral("notes.txt");
    QTest::newRow("icon of a file") << QStringList{"icon", "notes.txt"} << 0 << QStringLiteral("^icon: text-plain\n$");
    QTest::newRow("icon of a folder") << QStringList{"icon", "sub"} << 0 << QStringLiteral("^icon: inode-directory\n$");
    QTest::newRow("icon of a web page") << QStringList{"icon", "https://www.example.org/"} << 0
                                        << QStringLiteral("^icon: .+\nfavicon: \\(none cached\\)\n$");
    QTest::newRow("icon of nothing") << QStringList{"icon"} << 2 << QStringLiteral("^usage:");
}

void ItemCommandsTest::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, printed);
    QFETCH(int, exitCode);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A favicon cache of its own, so nothing cached elsewhere shows up.
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_cache.path());
    ExampleProcess::runAndCheck(arguments, m_dir.path(), environment, printed, exitCode);
}

QTEST_GUILESS_MAIN(ItemCommandsTest)
#include "itemcommandstest.moc"
