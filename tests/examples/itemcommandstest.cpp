// tovo ls -l and tovo icon as whole processes on a real temporary folder.
#include "exampleclient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lists a small folder and asks for icons through the client, matching the printed text against
// patterns. initTestCase() makes one file, one link and one subfolder, and the rows of
// commands_data() spell out their sizes, modes and order. A change to the folder therefore needs a
// change to the rows. commands() only reads, so the rows can run in any order or alone.
class ItemCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void commands_data();
    void commands();

private:
    QTemporaryDir m_dir;
};

void ItemCommandsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QDir folder(m_dir.path());
    QFile file(folder.filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // These five bytes are the size that the listing rows expect.
    QCOMPARE(file.write("hello"), 5);
    file.close();
    // Set explicitly so that the listing shows -rw-r--r-- whatever the umask of the test run is.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // The target is relative, and the listing is expected to print it just so, as "link ->
    // notes.txt".
    QVERIFY(QFile::link(QStringLiteral("notes.txt"), folder.filePath(QStringLiteral("link"))));
    QVERIFY(folder.mkdir(QStringLiteral("sub")));
}

void ItemCommandsTest::commands_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern on stdout and stderr together
    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d");
    // Anchored at both ends, so an extra entry or another order fails. The link is listed with
    // size 5, that of the file it points to, not 9, the length of its target's name. The folder's
    // size is left open because it depends on the file system.
    QTest::newRow("ls -l of a folder") << QByteArrayList{"ls", "-l", "."} << 0
                                       << QStringLiteral("^l[-rwx]{9} +\\S+ +\\S+ +5 %1 link -> notes.txt\n"
                                                         "-rw-r--r-- +\\S+ +\\S+ +5 %1 notes.txt\n"
                                                         "d[-rwx]{9} +\\S+ +\\S+ +\\d+ %1 sub\n$")
                                              .arg(time);
    QTest::newRow("ls -l of a file") << QByteArrayList{"ls", "-l", "notes.txt"} << 0
                                     << QStringLiteral("^-rw-r--r-- +\\S+ +\\S+ +5 %1 notes.txt\n$").arg(time);
    QTest::newRow("ls -l of nothing") << QByteArrayList{"ls", "-l", "missing"} << 111
                                      << QStringLiteral("does not exist");
    QTest::newRow("ls without -l") << QByteArrayList{"ls", "."} << 0 << QStringLiteral("notes.txt");
    QTest::newRow("icon of a file") << QByteArrayList{"icon", "notes.txt"} << 0
                                    << QStringLiteral("^icon: text-plain\n$");
    QTest::newRow("icon of a folder") << QByteArrayList{"icon", "sub"} << 0
                                      << QStringLiteral("^icon: inode-directory\n$");
    // The client's own cache folder holds no favicon.
    QTest::newRow("icon of a web page") << QByteArrayList{"icon", "https://www.example.org/"} << 0
                                        << QStringLiteral("^icon: .+\nfavicon: \\(none cached\\)\n$");
    QTest::newRow("icon of nothing") << QByteArrayList{"icon"} << 2 << QStringLiteral("^usage:");
}

void ItemCommandsTest::commands()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    // A fresh client for each row has an empty home, and its working folder makes the relative
    // arguments resolve to the files made above.
    TovoTest::ExampleClient client(m_dir.path());
    QVERIFY(client.isValid());
    TovoTest::verifyRun(client.run(arguments), exitCode, printed);
}

QTEST_GUILESS_MAIN(ItemCommandsTest)
#include "itemcommandstest.moc"
