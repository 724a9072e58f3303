// The PROPFIND answer reader: what a listing keeps, what it skips, and malformed answers.
#include "davparser.h"

#include <QTest>

using namespace Tovo;

namespace {
// Feeds hand-built XML to parseDavMultiStatus and checks the listing or the error that comes back.
// response() makes one entry with a single propstat, and multistatus() puts entries under the root
// that binds the D prefix, without which they are not valid. No server is involved: the URL passed
// beside the XML stands for the request, and hrefs are judged against it as the directory itself,
// a child or an entry to skip.
QByteArray response(const QByteArray &href, const QByteArray &props, const QByteArray &status = "200 OK")
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props + "</D:prop><D:status>HTTP/1.1 "
           + status + "</D:status></D:propstat></D:response>";
}

QByteArray multistatus(const QByteArray &responses)
{
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>";
}

const QByteArray Collection = "<D:resourcetype><D:collection/></D:resourcetype>";
} // namespace

class DavParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listing()
    {
        const QByteArray xml = multistatus(
            response("/dav/dir/", Collection + "<D:getlastmodified>Sat, 26 Dec 2026 10:00:00 GMT</D:getlastmodified>")
            + response("/dav/dir/a%20b.txt", "<D:resourcetype/><D:getcontentlength>12</D:getcontentlength>"
                                             "<D:getcontenttype>text/plain; charset=utf-8</D:getcontenttype>")
            + response("http://127.0.0.1:8080/dav/dir/sub/", Collection)
            // The props of a failing propstat are not believed.
            + "<D:response><D:href>/dav/dir/c.bin</D:href><D:propstat><D:prop><D:getcontentlength>5"
              "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat>"
              "<D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 404 Not "
              "Found</D:status></D:propstat></D:response>");
        DavListing listing;
        QString error;
        // The request URL has no trailing slash while the href of the directory has one; the two
        // still have to match for self to be filled.
        QVERIFY(parseDavMultiStatus(xml, QUrl(QStringLiteral("http://127.0.0.1:8080/dav/dir")), &listing, &error));
        QVERIFY(listing.self.isDir());
        QCOMPARE(listing.self.stringValue(UDSEntry::UDS_NAME), QStringLiteral("dir"));
        // Midnight GMT of that day is 1798243200, and ten hours add 36000.
        QCOMPARE(listing.self.numberValue(UDSEntry::UDS_MODIFICATION_TIME), 1798279200);
        QCOMPARE(listing.children.size(), 3);
        QCOMPARE(listing.children[0].stringValue(UDSEntry::UDS_NAME), QStringLiteral("a b.txt"));
        QCOMPARE(listing.children[0].numberValue(UDSEntry::UDS_SIZE), 12);
        QCOMPARE(listing.children[0].stringValue(UDSEntry::UDS_MIME_TYPE), QStringLiteral("text/plain"));
        // An absolute href counts as a child when its host and port are those of the request.
        QCOMPARE(listing.children[1].stringValue(UDSEntry::UDS_NAME), QStringLiteral("sub"));
        QVERIFY(listing.children[1].isDir());
        QCOMPARE(listing.children[2].numberValue(UDSEntry::UDS_SIZE), 5);
        QVERIFY(!listing.children[2].isDir());
        QCOMPARE(listing.skipped, 0);
    }

    // What a server may not make a client believe.
    void skipped_data()
    {
        QTest::addColumn<QByteArray>("href");
        QTest::newRow("other host") << QByteArray("http://elsewhere.example/dav/dir/x");
        QTest::newRow("other port") << QByteArray("http://127.0.0.1:9999/dav/dir/x");
        QTest::newRow("outside") << QByteArray("/dav/other/x");
        // The dot segments resolve to /etc/passwd, although the text begins with the directory.
        QTest::newRow("parent") << QByteArray("/dav/dir/../../etc/passwd");
        QTest::newRow("dot") << QByteArray("/dav/dir/.");
        QTest::newRow("dot dot") << QByteArray("/dav/dir/%2E%2E");
        // Decodes to a/b, a single segment whose name would contain a path separator.
        QTest::newRow("slash") << QByteArray("/dav/dir/a%2Fb");
        QTest::newRow("nul") << QByteArray("/dav/dir/a%00b");
        QTest::newRow("grandchild") << QByteArray("/dav/dir/sub/deeper");
        // An empty reference resolves to the request URL itself, yet it has to be counted as
        // skipped.
        QTest::newRow("empty") << QByteArray("");
        // Begins with /dav/dir but not with /dav/dir/, so a plain prefix comparison without the
        // slash would let it in.
        QTest::newRow("prefix only") << QByteArray("/dav/dirt/x");
    }

    void skipped()
    {
        QFETCH(QByteArray, href);
        const QByteArray xml = multistatus(response("/dav/dir/", Collection) + response(href, "<D:resourcetype/>"));
        DavListing listing;
        QString error;
        // Has to come before the parse. QtTest fails the row if no matching warning arrives, so a
        // silent skip does not pass.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Skipping")));
        QVERIFY(parseDavMultiStatus(xml, QUrl(QStringLiteral("http://127.0.0.1:8080/dav/dir/")), &listing, &error));
        QVERIFY(listing.children.isEmpty());
        QCOMPARE(listing.skipped, 1);
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty") << QByteArray();
        // The XML declaration and the root start tag take 51 bytes, so 60 bytes end inside the
        // start tag of the first response.
        QTest::newRow("cut") << multistatus(response("/d/", Collection)).left(60);
        // Well-formed as XML, so a reader that reports only syntax errors would take it for an
        // empty listing.
        QTest::newRow("html") << QByteArray("<html><body>WebDAV? no</body></html>");
        // The local names are right, but without the DAV: namespace they are different elements.
        QTest::newRow("other namespace") << QByteArray(
            "<multistatus><response><href>/d/</href></response></multistatus>");
    }

    void malformed()
    {
        QFETCH(QByteArray, xml);
        DavListing listing;
        QString error;
        QVERIFY(!parseDavMultiStatus(xml, QUrl(QStringLiteral("http://h/d/")), &listing, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(DavParserTest)
#include "davparsertest.moc"
