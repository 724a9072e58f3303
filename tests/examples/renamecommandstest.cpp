// tovo rename-batch as a whole process, on a fresh folder of a.jpg, b.jpg and c.png per case.
#include "exampleclient.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Runs batches of renames through the client and compares the exit code, the printed lines and the
// names left on disk. renameBatch() makes a new folder for each row of renameBatch_data(), so a
// row can rename or fail without touching the next.
class RenameCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void renameBatch_data();
    void renameBatch();
};

void RenameCommandsTest::renameBatch_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern on stdout and stderr together
    QTest::addColumn<QStringList>("names"); // in the folder afterwards
    const QStringList unchanged{"a.jpg", "b.jpg", "c.png"};
    // The three # signs give the width of the number: from 1 on they become 001, 002 and 003. Each
    // file keeps its own extension.
    QTest::newRow("numbered") << QByteArrayList{"rename-batch", "Photo ###", "1", "a.jpg", "b.jpg", "c.png"} << 0
                              << "^[^\n]*/a.jpg -> [^\n]*/Photo 001.jpg\n[^\n]*/b.jpg -> [^\n]*/Photo 002.jpg\n"
                                 "[^\n]*/c.png -> [^\n]*/Photo 003.png\n$"
                              << QStringList{"Photo 001.jpg", "Photo 002.jpg", "Photo 003.png"};
    // Files are renamed one after the other and not rolled back: a.jpg is 9.jpg by the time
    // missing.jpg fails, and b.jpg is never reached.
    QTest::newRow("stops at a missing file")
        << QByteArrayList{"rename-batch", "#", "9", "a.jpg", "missing.jpg", "b.jpg"} << 111
        << "^[^\n]*/a.jpg -> [^\n]*/9.jpg\ntovo: The file or folder [^\n]*missing.jpg does not exist"
        << QStringList{"9.jpg", "b.jpg", "c.png"};
    // Without a # both .jpg files would become New.jpg, while c.png would be New.png. The clash is
    // found before the first rename, so a.jpg keeps its name too.
    QTest::newRow("two files given one name")
        << QByteArrayList{"rename-batch", "New", "1", "a.jpg", "c.png", "b.jpg"} << 163
        << "^tovo: Both [^\n]*a.jpg and [^\n]*b.jpg would be renamed to [^\n]*/New.jpg" << unchanged;
    QTest::newRow("a negative start") << QByteArrayList{"rename-batch", "#", "-1", "a.jpg"} << 163
                                      << "^tovo: The numbering cannot start at -1" << unchanged;
    // Not a number at all is a wrong command line, exit code 2, whereas -1 above is read as a
    // number and then refused with 163.
    QTest::newRow("a start that is no number")
        << QByteArrayList{"rename-batch", "#", "x", "a.jpg"} << 2 << "^tovo: START must be a number" << unchanged;
    QTest::newRow("no file") << QByteArrayList{"rename-batch", "#", "1"} << 2 << "^usage:" << unchanged;
}

void RenameCommandsTest::renameBatch()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"a.jpg", "b.jpg", "c.png"}) {
        QVERIFY(TovoTest::writeFile(dir.filePath(QLatin1String(name)), name));
    }
    TovoTest::ExampleClient client(dir.path());
    QVERIFY(client.isValid());
    TovoTest::verifyRun(client.run(arguments), exitCode, printed);
    // QTEST compares with the "names" column of the row. The listing is sorted by name, so the
    // expected lists must be in that order as well.
    QTEST(QDir(dir.path()).entryList(QDir::Files, QDir::Name), "names");
}

QTEST_GUILESS_MAIN(RenameCommandsTest)
#include "renamecommandstest.moc"
