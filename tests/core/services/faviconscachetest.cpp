// The favicon cache: page keys, icon file names, the lookup over a temporary cache folder with an
// index that also holds junk, what setIconForUrl writes, and the failed downloads.
#include "faviconscache.h"
#include "faviconscache_p.h"
#include "mconfig.h"
#include "mconfiggroup.h"

#include "files.h"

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
    void unusableNames();
    void setIconForUrl();
    void manyPages();
    void failedDownloads();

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
    // Junk around the entries: no '=', binary bytes, a broken group header and a long line.
    index.write("no equals sign here\n\x01\xff\xfe=\x80\n"
                "www.example.org_8080/shop_1=http://www.example.org:8080/img/logo.png\n"
                "broken.example=http://..\n"
                + QByteArray(1 << 20, 'x') + "\n[unterminated\nlost.example=http://lost.example/i.png\n");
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

// Icon URLs that give no file name give no path, so no caller writes to a file of another name.
void FavIconsCacheTest::unusableNames()
{
    FavIconsCache *cache = FavIconsCache::instance();
    QCOMPARE(cache->cachePathForIconUrl(QUrl("http:///favicon.ico")), QString());
    QCOMPARE(cache->cachePathForIconUrl(QUrl("http://h.org/a%00b.png")), QString());
    QCOMPARE(cache->cachePathForIconUrl(QUrl()), QString());
    // A page holding NUL is only a key of the index.
    cache->setIconForUrl(QUrl("http://nul.example/a%00b"), QUrl("http://nul.example/i.png"));
    QCOMPARE(cache->iconUrlForUrl(QUrl("http://nul.example/a%00b")), QUrl("http://nul.example/i.png"));
    QCOMPARE(cache->iconForUrl(QUrl("http://h.org/x%00")), QString());
}

void FavIconsCacheTest::setIconForUrl()
{
    FavIconsCache *cache = FavIconsCache::instance();
    const QUrl iconUrl("http://cdn.example/icons/site.png");
    cache->setIconForUrl(QUrl("http://shop.example:81/a=b/"), iconUrl);
    QCOMPARE(cache->iconUrlForUrl(QUrl("http://shop.example:81/a=b")), iconUrl);
    QCOMPARE(cache->iconForUrl(QUrl("http://shop.example:81/a=b")), QString()); // no file yet
    QVERIFY(QFile(m_folder + QStringLiteral("cdn.example_icons_site.png")).open(QIODevice::WriteOnly));
    QCOMPARE(cache->iconForUrl(QUrl("http://shop.example:81/a=b")),
             m_folder + QStringLiteral("cdn.example_icons_site.png"));

    // Written at once, under the page key, beside the entries that were there.
    const MConfig index(m_folder + QStringLiteral("index"), MConfig::SimpleConfig);
    const MConfigGroup main = index.group(QString());
    QCOMPARE(main.readEntry("shop.example_81/a_b", QString()), iconUrl.toString());
    QCOMPARE(main.readEntry("www.example.org_8080/shop_1", QString()),
             QStringLiteral("http://www.example.org:8080/img/logo.png"));
}

// Beyond the pages kept in memory, the index answers.
void FavIconsCacheTest::manyPages()
{
    FavIconsCache *cache = FavIconsCache::instance();
    constexpr int Pages = 150;
    for (int i = 0; i < Pages; ++i) {
        cache->setIconForUrl(QUrl(QStringLiteral("http://many.example/%1").arg(i)),
                             QUrl(QStringLiteral("http://many.example/%1.ico").arg(i)));
    }
    for (int i = 0; i < Pages; ++i) {
        QCOMPARE(cache->iconUrlForUrl(QUrl(QStringLiteral("http://many.example/%1").arg(i))),
                 QUrl(QStringLiteral("http://many.example/%1.ico").arg(i)));
    }
}

void FavIconsCacheTest::failedDownloads()
{
    FavIconsCache *cache = FavIconsCache::instance();
    const QUrl iconUrl("http://h.org/favicon.ico");
    QVERIFY(!cache->isFailedDownload(iconUrl));
    cache->addFailedDownload(iconUrl);
    cache->addFailedDownload(iconUrl);
    QVERIFY(cache->isFailedDownload(iconUrl));
    QVERIFY(!cache->isFailedDownload(QUrl("https://h.org/favicon.ico")));
    cache->removeFailedDownload(iconUrl);
    QVERIFY(!cache->isFailedDownload(iconUrl));
    // Never written: the index holds no trace of it.
    QVERIFY(!TovoTest::readFile(m_folder + QStringLiteral("index")).contains("h.org/favicon"));
}

QTEST_GUILESS_MAIN(FavIconsCacheTest)
#include "faviconscachetest.moc"
