// tovo favicon as a whole process: a site's icon from a private nginx into the client's own
// cache folder, and the errors it prints.
#include "exampleclient.h"
#include "iconimages.h"
#include "nginxserver.h"

#include <QImage>
#include <QRegularExpression>
#include <QTest>

// Asks the client for the icon of a web site and checks the path it prints and the image it
// stored, then goes through inputs that must fail. All slots share one client and thus one private
// cache folder. The server is started by webSite() alone, so the failure rows must not count on
// it.
class FavIconCommandsTest : public QObject
{
    Q_OBJECT

    TovoTest::ExampleClient m_client;
    NginxServer m_server;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_client.isValid()); }

    void webSite()
    {
        if (!NginxServer::isAvailable()) {
            QSKIP("nginx with the dav-ext and echo modules is not installed");
        }
        QString error;
        QVERIFY2(m_server.start({}, &error), qPrintable(error));
        QVERIFY(m_server.writeFile(QStringLiteral("favicon.ico"), TovoTest::icoIcon({32, 16})));
        const QString file = m_client.cacheHome() + QStringLiteral("/favicons/127.0.0.1_%1.png").arg(m_server.port());
        // No page is written at this address, only favicon.ico at the root, so the icon has to
        // come from the site and not from the page's folder. The path is escaped because its dots
        // would match any character.
        TovoTest::verifyRun(m_client.run({"favicon", m_server.url(QStringLiteral("/news/today.html")).toEncoded()}), 0,
                            QStringLiteral("^%1\n$").arg(QRegularExpression::escape(file)));
        // The icon offers 32 and 16 pixels; the 16 pixel image is the one expected in the cache.
        QCOMPARE(QImage(file).size(), QSize(16, 16));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("printed");
        QTest::newRow("no server") << QByteArrayList{"favicon", "http://127.0.0.1:1/"} << 123
                                   << QStringLiteral("^tovo: Could not connect to host 127.0.0.1:1.\n$");
        // A local page's site has no host to name its icon file after.
        QTest::newRow("no host") << QByteArrayList{"favicon", "file:///nowhere/page.html"} << 105
                                 << QStringLiteral("^tovo: Malformed URL file:///favicon.ico.\n$");
        QTest::newRow("no URL") << QByteArrayList{"favicon"} << 2 << QStringLiteral("^usage:");
    }

    void failures()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, printed);
        TovoTest::verifyRun(m_client.run(arguments), exitCode, printed);
    }
};

QTEST_GUILESS_MAIN(FavIconCommandsTest)
#include "faviconcommandstest.moc"
