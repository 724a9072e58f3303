// tovo thumbnail as a whole process, with the thumbnail cache of the client's own home.
#include "exampleclient.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Makes previews of a picture through the client, reading the size of the first back from disk,
// and checks that bad input gives the right exit code and no output file. The slots share one
// folder and one client, and so one thumbnail cache.
class ThumbnailCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Must stay below m_folder, whose path it is built from: members are initialized in the order
    // they are declared.
    TovoTest::ExampleClient m_client{m_folder.path()};

    void run(const QByteArrayList &arguments, int exitCode, const QString &printed)
    {
        TovoTest::verifyRun(m_client.run(QByteArrayList{"thumbnail"} + arguments), exitCode, printed);
    }

private Q_SLOTS:
    void previews()
    {
        // Twice as wide as high, so the width decides in both boxes below: 64 gives 64x32, and
        // 30x40 gives 30x15, not 80x40.
        QImage image(QSize(400, 200), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(m_folder.filePath(QStringLiteral("picture.jpg"))));
        run({"picture.jpg", "64", "out.png"}, 0, QStringLiteral("out.png: 64x32\n$"));
        const QImage written(m_folder.filePath(QStringLiteral("out.png")));
        QCOMPARE(written.size(), QSize(64, 32));
        // The second time from the cache, with another box.
        run({"picture.jpg", "30x40", "out.png"}, 0, QStringLiteral("out.png: 30x15\n$"));
        // "normal" is the cache folder for thumbnails of up to 128 pixels a side, which covers
        // both boxes.
        QVERIFY(!QDir(m_client.cacheHome() + QLatin1String("/thumbnails/normal")).isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("printed");
        // Exit code 3 is for a well-formed command that finds no preview, 2 for a wrong command
        // line.
        QTest::newRow("missing file") << QByteArrayList{"gone.png", "64", "never.png"} << 3 << "No preview of";
        QTest::newRow("not an image") << QByteArrayList{"notes.png", "64", "never.png"} << 3 << "No preview of";
        // notes.png has no preview either, so 2 instead of 3 shows that the size is refused before
        // the file is tried.
        QTest::newRow("size of 0") << QByteArrayList{"notes.png", "0", "never.png"} << 2 << "SIZE";
        QTest::newRow("size not a number") << QByteArrayList{"notes.png", "big", "never.png"} << 2 << "SIZE";
        QTest::newRow("size too large") << QByteArrayList{"notes.png", "99999", "never.png"} << 2 << "SIZE";
        QTest::newRow("missing argument") << QByteArrayList{"notes.png", "64"} << 2 << "usage";
    }

    void failures()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, printed);
        // The name says PNG but the content is plain text, which is what "not an image" needs.
        QVERIFY(TovoTest::writeFile(m_folder.filePath(QStringLiteral("notes.png")), "no image here"));
        run(arguments, exitCode, printed);
        QVERIFY(!QFile::exists(m_folder.filePath(QStringLiteral("never.png"))));
    }
};

QTEST_GUILESS_MAIN(ThumbnailCommandsTest)
#include "thumbnailcommandstest.moc"
