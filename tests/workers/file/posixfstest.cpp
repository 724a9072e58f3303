// Local paths of the "file" worker are bytes: a URL names them exactly, whatever they decode to.
#include "posixfs.h"

#include <QTest>

using namespace Tovo;

class PosixFsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void urlToBytes_data();
    void urlToBytes();
};

void PosixFsTest::urlToBytes_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("native");
    QTest::newRow("not UTF-8") << QUrl::fromEncoded("file:///tmp/bad%FF%FE") << QByteArray("/tmp/bad\xff\xfe");
    QTest::newRow("from a local file") << QUrl::fromLocalFile(QStringLiteral("/tmp/a b/caf\u00e9"))
                                       << QByteArray("/tmp/a b/caf\xc3\xa9");
    QTest::newRow("literal percent") << QUrl::fromEncoded("file:///tmp/100%25") << QByteArray("/tmp/100%");
    QTest::newRow("localhost, trailing slashes")
        << QUrl::fromEncoded("file://localhost/tmp/dir//") << QByteArray("/tmp/dir");
    QTest::newRow("root") << QUrl::fromEncoded("file:///") << QByteArray("/");
}

void PosixFsTest::urlToBytes()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, native);
    LocalPath local;
    QVERIFY(localPathFromUrl(url, local));
    QCOMPARE(local.native, native);
    QCOMPARE(local.path, QString::fromUtf8(native));
    // And back: the URL made for an entry leads to the same bytes.
    LocalPath again;
    QVERIFY(localPathFromUrl(urlFromLocalPath(native), again));
    QCOMPARE(again.native, native);
}

QTEST_GUILESS_MAIN(PosixFsTest)
#include "posixfstest.moc"
