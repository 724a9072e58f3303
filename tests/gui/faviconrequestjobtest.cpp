// The favicon request job over the data, "file" and test workers and the HTTP worker against a
// private nginx, with a cache folder of its own: what is stored, when a stored icon is used, the
// failed list, the size limit and downloads that are no image.
#include "faviconrequestjob.h"

#include "errorcodes.h"
#include "faviconscache.h"
#include "files.h"
#include "iconimages.h"
#include "jobtesthelpers.h"
#include "nginxserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using Tovo::FavIconRequestJob;
using Tovo::FavIconsCache;
using TovoTest::ResultRecorder;

namespace {

struct Request
{
    ResultRecorder result;
    QString iconFile;
};

// Runs one request to its result; an empty icon URL leaves the job to find it.
Request request(const QUrl &page, const QUrl &iconUrl = QUrl(), Tovo::LoadType reload = Tovo::NoReload)
{
    const auto job = TovoTest::keep(new FavIconRequestJob(page, reload));
    if (!iconUrl.isEmpty()) {
        job->setIconUrl(iconUrl);
    }
    Request outcome;
    if (outcome.result.waitFor(job.get())) {
        outcome.iconFile = job->iconFile();
    }
    return outcome;
}

QUrl dataUrl(const QByteArray &bytes, const char *type)
{
    return QUrl(QStringLiteral("data:%1;base64,%2").arg(QLatin1String(type), QLatin1String(bytes.toBase64())));
}

// A PNG of the size, padded with zeros after its end to `total` bytes, which readers ignore.
QByteArray paddedPng(int size, int total)
{
    QByteArray png = TovoTest::pngIcon(size);
    png.append(total - png.size(), '\0');
    return png;
}

void setAge(const QString &path, int days)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
}

} // namespace

class FavIconRequestJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_files;
    QString m_cacheFolder;
    NginxServer m_server;

    QUrl fileUrl(const QString &name, const QByteArray &content)
    {
        const QString path = m_files.filePath(name);
        return TovoTest::writeFile(path, content) ? QUrl::fromLocalFile(path) : QUrl();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_files.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
        m_cacheFolder = m_home.filePath(QStringLiteral("favicons/"));
    }

    void requests_data()
    {
        QTest::addColumn<QUrl>("iconUrl");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("keptSize"); // the size of the square stored; 0 for none
        QTest::addColumn<QString>("errorText");

        const QString tooBig = QStringLiteral("Icon file too big, download aborted");
        QTest::newRow("png over data") << dataUrl(TovoTest::pngIcon(16), "image/png") << 0 << 16 << QString();
        QTest::newRow("png scaled") << dataUrl(TovoTest::pngIcon(48), "image/png") << 0 << 48 << QString();
        QTest::newRow("ico, 32 then 16") << fileUrl(QStringLiteral("a.ico"), TovoTest::icoIcon({32, 16})) << 0 << 16
                                         << QString();
        QTest::newRow("ico, 16 then 32") << fileUrl(QStringLiteral("b.ico"), TovoTest::icoIcon({16, 32})) << 0 << 16
                                         << QString();
        QTest::newRow("ico of one 32") << fileUrl(QStringLiteral("c.ico"), TovoTest::icoIcon({32})) << 0 << 32
                                       << QString();
        QTest::newRow("exactly 64 KiB in one chunk")
            << fileUrl(QStringLiteral("exact.png"), paddedPng(16, 65536)) << 0 << 16 << QString();
        // The limit counts the first chunk too: a single chunk above it is not read.
        QTest::newRow("one byte more in one chunk") << fileUrl(QStringLiteral("over.png"), paddedPng(16, 65537))
                                                    << int(Tovo::ERR_WORKER_DEFINED) << 0 << tooBig;
        QTest::newRow("one byte more in a second chunk")
            << QUrl(QStringLiteral("tovotest:/data?size=65537&chunk=65536")) << int(Tovo::ERR_WORKER_DEFINED) << 0
            << tooBig;
        QTest::newRow("many chunks") << QUrl(QStringLiteral("tovotest:/data?size=200000&chunk=1000"))
                                     << int(Tovo::ERR_WORKER_DEFINED) << 0 << tooBig;
        // Downloads that are no image end without error and without a file.
        QTest::newRow("text") << QUrl(QStringLiteral("data:,not%20an%20image")) << 0 << 0 << QString();
        QTest::newRow("truncated ico") << fileUrl(QStringLiteral("cut.ico"), TovoTest::icoIcon({32, 16}).left(60)) << 0
                                       << 0 << QString();
        QTest::newRow("30000 x 30000") << dataUrl(TovoTest::hugeBmpClaim(), "image/bmp") << 0 << 0 << QString();
        QTest::newRow("missing file") << QUrl::fromLocalFile(m_files.filePath(QStringLiteral("none.ico")))
                                      << int(Tovo::ERR_DOES_NOT_EXIST) << 0
                                      << Tovo::buildErrorString(Tovo::ERR_DOES_NOT_EXIST,
                                                                m_files.filePath(QStringLiteral("none.ico")));
        // No file of the cache can be named after these: refused before anything is fetched.
        QTest::newRow("NUL once decoded") << QUrl(QStringLiteral("data:,%00")) << int(Tovo::ERR_MALFORMED_URL) << 0
                                          << QStringLiteral("Malformed URL data:,%00.");
        QTest::newRow("no host") << QUrl(QStringLiteral("http:///favicon.ico")) << int(Tovo::ERR_MALFORMED_URL) << 0
                                 << QStringLiteral("Malformed URL http:///favicon.ico.");
    }

    void requests()
    {
        QFETCH(QUrl, iconUrl);
        QFETCH(int, error);
        QFETCH(int, keptSize);
        QVERIFY(iconUrl.isValid());
        const QUrl page(QStringLiteral("http://%1.example/page").arg(QString::number(qHash(iconUrl), 16)));
        const Request outcome = request(page, iconUrl);
        QCOMPARE(outcome.result.count, 1);
        QCOMPARE(outcome.result.error, error);
        if (error) {
            QTEST(outcome.result.errorText, "errorText");
        }
        FavIconsCache *cache = FavIconsCache::instance();
        if (!keptSize) {
            QVERIFY(outcome.iconFile.isEmpty());
            if (error != Tovo::ERR_MALFORMED_URL) {
                QVERIFY(cache->isFailedDownload(iconUrl));
                QVERIFY(!QFile::exists(cache->cachePathForIconUrl(iconUrl)));
            }
            return;
        }
        QCOMPARE(outcome.iconFile, cache->cachePathForIconUrl(iconUrl));
        QVERIFY(outcome.iconFile.startsWith(m_cacheFolder));
        const QImage stored(outcome.iconFile, "PNG");
        QCOMPARE(stored.size(), QSize(16, 16));
        QCOMPARE(stored.pixel(8, 8), TovoTest::iconColour(keptSize));
        QVERIFY(!cache->isFailedDownload(iconUrl));
        // The page now names the icon it uses.
        QCOMPARE(cache->iconForUrl(page), outcome.iconFile);
    }

    // A stored icon up to a week old is used as it is; an older one is fetched again.
    void storedIconAge_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("today") << 0 << false;
        QTest::newRow("7 days") << 7 << false;
        QTest::newRow("8 days") << 8 << true;
        QTest::newRow("in the future") << -30 << false;
    }

    void storedIconAge()
    {
        QFETCH(int, days);
        QFETCH(bool, fetched);
        const QString name = QStringLiteral("aged%1.png").arg(days + 100);
        const QUrl iconUrl = fileUrl(name, TovoTest::pngIcon(16));
        FavIconsCache *cache = FavIconsCache::instance();
        cache->ensureCacheExists();
        // What the cache holds differs from what a download would give.
        const QString stored = cache->cachePathForIconUrl(iconUrl);
        QVERIFY(TovoTest::writeFile(stored, TovoTest::pngIcon(24)));
        setAge(stored, days);

        const Request outcome = request(QUrl(QStringLiteral("https://aged.example/")), iconUrl);
        QCOMPARE(outcome.result.error, 0);
        QCOMPARE(outcome.iconFile, stored);
        QCOMPARE(QImage(stored).size(), fetched ? QSize(16, 16) : QSize(24, 24));
        // A reload fetches it whatever its age.
        QCOMPARE(request(QUrl(QStringLiteral("https://aged.example/")), iconUrl, Tovo::Reload).result.error, 0);
        QCOMPARE(QImage(stored).size(), QSize(16, 16));
    }

    // The failed list stops fetching for the rest of the process, unless a reload is asked for.
    void failedList()
    {
        const QString path = m_files.filePath(QStringLiteral("late.png"));
        const QUrl iconUrl = QUrl::fromLocalFile(path);
        const QUrl page(QStringLiteral("http://late.example:8080/x"));
        QCOMPARE(request(page, iconUrl).result.error, int(Tovo::ERR_DOES_NOT_EXIST));
        QVERIFY(TovoTest::writeFile(path, TovoTest::pngIcon(16)));

        const Request listed = request(page, iconUrl);
        QCOMPARE(listed.result.error, int(Tovo::ERR_DOES_NOT_EXIST));
        QCOMPARE(listed.result.errorText, QStringLiteral("No favicon found for late.example"));

        const Request reloaded = request(page, iconUrl, Tovo::Reload);
        QCOMPARE(reloaded.result.error, 0);
        QCOMPARE(reloaded.iconFile, FavIconsCache::instance()->cachePathForIconUrl(iconUrl));
        QVERIFY(!FavIconsCache::instance()->isFailedDownload(iconUrl));
    }

    // A download that is no image ends without error, and the next request fails at once.
    void unreadableThenListed()
    {
        const QUrl iconUrl = fileUrl(QStringLiteral("junk.ico"), QByteArray(500, 'j'));
        const QUrl page(QStringLiteral("http://junk.example/"));
        const Request first = request(page, iconUrl);
        QCOMPARE(first.result.error, 0);
        QVERIFY(first.iconFile.isEmpty());
        QVERIFY(QDir(m_cacheFolder).entryList({QStringLiteral("*junk*")}).isEmpty());

        const Request second = request(page, iconUrl);
        QCOMPARE(second.result.error, int(Tovo::ERR_DOES_NOT_EXIST));
        QCOMPARE(second.result.errorText, QStringLiteral("No favicon found for junk.example"));
    }

    void cannotWrite()
    {
        const QUrl iconUrl = fileUrl(QStringLiteral("blocked.png"), TovoTest::pngIcon(16));
        FavIconsCache *cache = FavIconsCache::instance();
        cache->ensureCacheExists();
        // A folder where the PNG would go.
        const QString target = cache->cachePathForIconUrl(iconUrl);
        QVERIFY(QDir().mkpath(target));
        const Request outcome = request(QUrl(QStringLiteral("http://blocked.example/")), iconUrl, Tovo::Reload);
        QCOMPARE(outcome.result.error, int(Tovo::ERR_CANNOT_WRITE));
        QCOMPARE(outcome.result.errorText, QStringLiteral("Error saving image to ") + target);
        QVERIFY(cache->isFailedDownload(iconUrl));
    }

    // The site's "/favicon.ico" from nginx, and an icon the page names, through the HTTP worker.
    void webSite()
    {
        if (!NginxServer::isAvailable()) {
            QSKIP("nginx with the dav-ext and echo modules is not installed");
        }
        QString error;
        QVERIFY2(
            m_server.start({false, QStringLiteral("location = /moved.png { return 302 /img/site.png; }\n")}, &error),
            qPrintable(error));
        QVERIFY(m_server.writeFile(QStringLiteral("favicon.ico"), TovoTest::icoIcon({32, 16})));
        QVERIFY(m_server.writeFile(QStringLiteral("img/site.png"), TovoTest::pngIcon(32)));
        FavIconsCache *cache = FavIconsCache::instance();

        const QUrl page = m_server.url(QStringLiteral("/index.html"));
        const Request site = request(page);
        QCOMPARE(site.result.error, 0);
        QCOMPARE(site.iconFile, m_cacheFolder + QStringLiteral("127.0.0.1_%1.png").arg(m_server.port()));
        QCOMPARE(QImage(site.iconFile).pixel(8, 8), TovoTest::iconColour(16));

        const QUrl shop = m_server.url(QStringLiteral("/shop/"));
        const Request named = request(shop, m_server.url(QStringLiteral("/img/site.png")));
        QCOMPARE(named.result.error, 0);
        QCOMPARE(named.iconFile, m_cacheFolder + QStringLiteral("127.0.0.1_%1_img_site.png").arg(m_server.port()));
        QCOMPARE(cache->iconForUrl(shop), named.iconFile);
        QCOMPARE(cache->iconUrlForUrl(m_server.url(QStringLiteral("/shop"))),
                 m_server.url(QStringLiteral("/img/site.png")));

        // An icon behind a redirection is stored under the URL the page names, where the next
        // request and the page's lookup look for it.
        const QUrl moved = m_server.url(QStringLiteral("/moved.png"));
        const Request redirected = request(m_server.url(QStringLiteral("/other")), moved);
        QCOMPARE(redirected.result.error, 0);
        QCOMPARE(redirected.iconFile, cache->cachePathForIconUrl(moved));
        QCOMPARE(cache->iconForUrl(m_server.url(QStringLiteral("/other"))), redirected.iconFile);

        const Request missing =
            request(m_server.url(QStringLiteral("/gone/")), m_server.url(QStringLiteral("/no.ico")));
        QCOMPARE(missing.result.error, int(Tovo::ERR_DOES_NOT_EXIST));
    }
};

QTEST_GUILESS_MAIN(FavIconRequestJobTest)
#include "faviconrequestjobtest.moc"
