// The favicon cache's read side: page keys, icon file names, and the lookup over a temporary
// cache folder with an index.
#include "faviconscache.h"
#include "faviconscache_p.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Tovo::FavIconsCache;
namespace FavIconNames = Tovo::FavIconNames;

class FavIconsCacheTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void names_data();
    void names();
    void iconForUrl_data();
    void iconForUrl();
    void iconUrlForUrl();

private:
    QTemporaryDir m_root;
    QString m_folder;
};

void FavIconsCacheTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.path()));
    m_folder = m_root.filePath(QStringLiteral("favicons/"));
    QVERIFY(QDir().mkpath(m_folder));
    // The index must be in place before the cache is first used.
    QFile index(m_folder + QStringLiteral("index"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("www.example.org_8080/shop_1=http://www.example.org:8080/img/logo.png\n"
                "broken.example=http://..\n");
    index.close();
    for (const char *name : {"www.example.org_8080_img_logo.png", "plain.example.png"}) {
        QFile icon(m_folder + QString::fromLatin1(name));
        QVERIFY(icon.open(QIODevice::WriteOnly));
    }
}

void FavIconsCacheTest::names_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("pageKey");
    QTest::addColumn<QString>("iconName");
    QTest::newRow("port, trailing slash") << QUrl("http://h.org:8080/a/b/") << "h.org_8080/a/b"
                                          << "h.org_8080_a_b";
    QTest::newRow("equals sign") << QUrl("http://h.org/q=1") << "h.org/q_1"
                                 << "h.org_q_1";
    QTest::newRow("favicon.ico") << QUrl("https://h.org:81/favicon.ico") << "h.org_81/favicon.ico"
                                 << "h.org_81";
    QTest::newRow("png in a folder") << QUrl("http://h.org/img/logo.png") << "h.org/img/logo.png"
                                     << "h.org_img_logo";
    QTest::newRow("no port") << QUrl("http://h.org") << "h.org"
                             << "h.org";
}

void FavIconsCacheTest::names()
{
    QFETCH(QUrl, url);
    QTEST(FavIconNames::pageKey(url), "pageKey");
    QTEST(FavIconNames::iconNameForIconUrl(url), "iconName");
}

void FavIconsCacheTest::iconForUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("file"); // in the cache folder; empty for none
    QTest::newRow("recorded icon") << QUrl("http://www.example.org:8080/shop=1/")
                                   << "www.example.org_8080_img_logo.png";
    QTest::newRow("host fallback ignores the port") << QUrl("https://plain.example:444/x") << "plain.example.png";
    QTest::newRow("no file") << QUrl("http://other.example/") << "";
    QTest::newRow("no host") << QUrl("file:///tmp") << "";
    QTest::newRow("recorded icon URL without a name") << QUrl("http://broken.example") << "";
}

// Only looks: nothing is downloaded or written.
void FavIconsCacheTest::iconForUrl()
{
    QFETCH(QUrl, url);
    QFETCH(QString, file);
    QCOMPARE(FavIconsCache::instance()->iconForUrl(url), file.isEmpty() ? QString() : m_folder + file);
}

void FavIconsCacheTest::iconUrlForUrl()
{
    FavIconsCache *cache = FavIconsCache::instance();
    QCOMPARE(cache->iconUrlForUrl(QUrl("http://www.example.org:8080/shop=1")),
             QUrl("http://www.example.org:8080/img/logo.png"));
    QCOMPARE(cache->iconUrlForUrl(QUrl("https://me@plain.example:444/x/y")),
             QUrl("https://me@plain.example:444/favicon.ico"));
    QCOMPARE(cache->cachePathForIconUrl(QUrl("http://h.org/favicon.ico")), m_folder + QStringLiteral("h.org.png"));
}

QTEST_GUILESS_MAIN(FavIconsCacheTest)
#include "faviconscachetest.moc"
