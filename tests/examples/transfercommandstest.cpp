// tovo cat, put and mimetype as whole processes, on local files and on a private nginx.
#include "exampleclient.h"
#include "nginxserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Sends bytes through the client in both directions and compares them with what is on disk or on
// the server. initTestCase() writes notes.txt, which local() reads and then overwrites; web()
// repeats the main steps over HTTP and WebDAV and does not depend on local(). Every command goes
// through tovo(), with the bytes for put as its input.
class TransferCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Declared after m_folder because it is built from that folder's path.
    TovoTest::ExampleClient m_client{m_folder.path()};
    NginxServer m_server;

    TovoTest::ClientRun tovo(const QStringList &arguments, const QByteArray &input = QByteArray())
    {
        QByteArrayList bytes;
        for (const QString &argument : arguments) {
            bytes.append(argument.toUtf8());
        }
        return m_client.run(bytes, input);
    }

    QByteArray readFile(const QString &name)
    {
        // A file that cannot be opened reads as empty, so compare the result with content that is
        // not empty, as the callers do.
        QFile file(m_folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid() && m_client.isValid());
        QFile file(m_folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("some notes\n");
    }

    void local()
    {
        TovoTest::ClientRun cat = tovo({QStringLiteral("cat"), QStringLiteral("notes.txt")});
        QCOMPARE(cat.exitCode, 0);
        QCOMPARE(cat.out, QByteArray("some notes\n"));

        // Large and binary: as 7 is odd, i * 7 cut to a byte runs through all 256 values before it
        // repeats, zero bytes and line breaks among them. Text handling or a stop at a zero byte
        // would show.
        QByteArray binary(300000, Qt::Uninitialized);
        for (int i = 0; i < binary.size(); ++i) {
            binary[i] = char(i * 7);
        }
        QCOMPARE(tovo({QStringLiteral("put"), QStringLiteral("copy.bin")}, binary).exitCode, 0);
        QVERIFY(readFile(QStringLiteral("copy.bin")) == binary);
        QVERIFY(tovo({QStringLiteral("cat"), QStringLiteral("copy.bin")}).out == binary);

        // Without -f an existing file stays as it was.
        TovoTest::ClientRun refused = tovo({QStringLiteral("put"), QStringLiteral("notes.txt")}, "other");
        // 112 is the code for a file that already exists; web() expects the same from the server.
        QCOMPARE(refused.exitCode, 112);
        QCOMPARE(readFile(QStringLiteral("notes.txt")), QByteArray("some notes\n"));
        QCOMPARE(tovo({QStringLiteral("put"), QStringLiteral("-f"), QStringLiteral("notes.txt")}, "other").exitCode, 0);
        // "other" is shorter than the old text, so an exact match also shows that no tail of it
        // was left behind.
        QCOMPARE(readFile(QStringLiteral("notes.txt")), QByteArray("other"));

        TovoTest::ClientRun type = tovo({QStringLiteral("mimetype"), QStringLiteral("notes.txt")});
        QCOMPARE(type.exitCode, 0);
        QCOMPARE(type.out, QByteArray("text/plain\n"));

        QCOMPARE(tovo({QStringLiteral("cat"), QStringLiteral("missing")}).exitCode, 111);
        QCOMPARE(tovo({QStringLiteral("put")}).exitCode, 2);
    }

    void web()
    {
        // Asked before start(), so a machine without the server skips this slot instead of failing
        // it.
        if (!NginxServer::isAvailable()) {
            QSKIP("nginx with the dav-ext and echo modules is not installed");
        }
        QString error;
        QVERIFY2(m_server.start({}, &error), qPrintable(error));
        QVERIFY(m_server.writeFile(QStringLiteral("page.html"), "<html>hi</html>\n"));

        TovoTest::ClientRun cat = tovo({QStringLiteral("cat"), m_server.url(QStringLiteral("/page.html")).toString()});
        QCOMPARE(cat.exitCode, 0);
        QCOMPARE(cat.out, QByteArray("<html>hi</html>\n"));

        // The upload goes to a webdav URL, while the page is read over the server's default
        // scheme.
        const QString target = m_server.url(QStringLiteral("/up/load.txt"), QStringLiteral("webdav")).toString();
        QCOMPARE(tovo({QStringLiteral("put"), target}, "uploaded").exitCode, 0);
        QCOMPARE(m_server.readFile(QStringLiteral("up/load.txt")), QByteArray("uploaded"));
        // The target exists since the first put, so the same command now fails until -f is given.
        QCOMPARE(tovo({QStringLiteral("put"), target}, "again").exitCode, 112);
        QCOMPARE(tovo({QStringLiteral("put"), QStringLiteral("-f"), target}, "again").exitCode, 0);
        QCOMPARE(m_server.readFile(QStringLiteral("up/load.txt")), QByteArray("again"));

        TovoTest::ClientRun type =
            tovo({QStringLiteral("mimetype"), m_server.url(QStringLiteral("/page.html")).toString()});
        QCOMPARE(type.exitCode, 0);
        QCOMPARE(type.out, QByteArray("text/html\n"));
        m_server.stop();
    }
};

QTEST_GUILESS_MAIN(TransferCommandsTest)
#include "transfercommandstest.moc"
