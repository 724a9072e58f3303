#include "faviconscache.h"
#include "faviconscache_p.h"
#include "mconfig.h"
#include "mconfiggroup.h"
#include "tovocorelogging.h"

#include <QCache>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

namespace Tovo {

namespace FavIconNames {
namespace {
QString portPart(const QUrl &url)
{
    return url.port() > 0 ? QLatin1Char('_') + QString::number(url.port()) : QString();
}
} // namespace

QString pageKey(const QUrl &url)
{
    QString key = url.host(QUrl::FullyDecoded) + portPart(url) + url.path(QUrl::FullyDecoded);
    key.replace(QLatin1Char('='), QLatin1Char('_'));
    while (key.endsWith(QLatin1Char('/'))) {
        key.chop(1);
    }
    return key;
}

QString iconNameForIconUrl(const QUrl &iconUrl)
{
    if (iconUrl.path(QUrl::FullyDecoded) == QLatin1String("/favicon.ico")) {
        return iconUrl.host(QUrl::FullyDecoded) + portPart(iconUrl);
    }
    QString name = pageKey(iconUrl);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.size() >= 4
        && (name.endsWith(QLatin1String(".ico")) || name.endsWith(QLatin1String(".png"))
            || name.endsWith(QLatin1String(".xpm")))) {
        name.chop(4);
    }
    return name;
}
} // namespace FavIconNames

namespace {
// Page keys whose icon URL is kept in memory; the index on disk holds them all.
constexpr int MaxCachedIconUrls = 100;

// A name that ".png" turns into a file of the cache folder: not empty, and no character that a
// path cannot hold or that would cut the name short. Names never hold a '/', as '/' becomes '_'
// and a host has none, but a name read back from the index is checked the same way.
bool isUsableIconName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}
} // namespace

class FavIconsCachePrivate
{
public:
    FavIconsCachePrivate()
        : cacheFolder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                      + QLatin1String("/favicons/")),
          index(cacheFolder + QLatin1String("index"), MConfig::SimpleConfig),
          iconUrls(MaxCachedIconUrls)
    { }

    // Called with the mutex held. What the index gives is not kept in memory: the index is read
    // once, and holds it already.
    QString storedIconUrl(const QString &pageKey) const
    {
        if (const QString *iconUrl = iconUrls.object(pageKey)) {
            return *iconUrl;
        }
        return index.group(QString()).readEntry(pageKey, QString());
    }

    QString iconFile(const QString &iconName) const
    {
        return isUsableIconName(iconName) ? cacheFolder + iconName + QLatin1String(".png") : QString();
    }

    const QString cacheFolder;
    MConfig index; // the unnamed group maps page keys to icon URLs
    QCache<QString, QString> iconUrls; // page key to icon URL
    QSet<QUrl> failedDownloads;
    mutable QMutex mutex;
};

class FavIconsCacheSingleton
{
public:
    FavIconsCache instance;
};

Q_GLOBAL_STATIC(FavIconsCacheSingleton, s_favIconsCache)

FavIconsCache::FavIconsCache()
    : d(new FavIconsCachePrivate)
{ }

FavIconsCache::~FavIconsCache() = default;

FavIconsCache *FavIconsCache::instance()
{
    FavIconsCacheSingleton *singleton = s_favIconsCache();
    return singleton ? &singleton->instance : nullptr;
}

QString FavIconsCache::iconForUrl(const QUrl &url)
{
    if (url.host().isEmpty()) {
        return QString();
    }
    const QString key = FavIconNames::pageKey(url);
    QString file;
    {
        QMutexLocker locker(&d->mutex);
        const QString iconUrl = d->storedIconUrl(key);
        file = d->iconFile(iconUrl.isEmpty() ? url.host(QUrl::FullyDecoded)
                                             : FavIconNames::iconNameForIconUrl(QUrl(iconUrl, QUrl::TolerantMode)));
    }
    // The look at the disk needs no lock: views of many threads ask at once.
    return !file.isEmpty() && QFileInfo::exists(file) ? file : QString();
}

QUrl FavIconsCache::iconUrlForUrl(const QUrl &url)
{
    QMutexLocker locker(&d->mutex);
    const QString iconUrl = d->storedIconUrl(FavIconNames::pageKey(url));
    if (!iconUrl.isEmpty()) {
        return QUrl(iconUrl, QUrl::TolerantMode);
    }
    QUrl site;
    site.setScheme(url.scheme());
    site.setUserInfo(url.userInfo());
    site.setHost(url.host());
    site.setPort(url.port());
    site.setPath(QStringLiteral("/favicon.ico"));
    return site;
}

QString FavIconsCache::cachePathForIconUrl(const QUrl &iconUrl) const
{
    QMutexLocker locker(&d->mutex);
    return d->iconFile(FavIconNames::iconNameForIconUrl(iconUrl));
}

void FavIconsCache::setIconForUrl(const QUrl &url, const QUrl &iconUrl)
{
    const QString key = FavIconNames::pageKey(url);
    const QString value = iconUrl.toString();
    QMutexLocker locker(&d->mutex);
    d->iconUrls.insert(key, new QString(value));
    d->index.group(QString()).writeEntry(key, value, MConfig::Persistent);
    if (!d->index.sync()) {
        qCWarning(logCategoryCore) << "Could not write the favicon index" << d->index.filePath();
    }
}

void FavIconsCache::ensureCacheExists()
{
    QMutexLocker locker(&d->mutex);
    if (!QDir().mkpath(d->cacheFolder)) {
        qCWarning(logCategoryCore) << "Could not create the favicon cache folder" << d->cacheFolder;
    }
}

void FavIconsCache::addFailedDownload(const QUrl &iconUrl)
{
    QMutexLocker locker(&d->mutex);
    d->failedDownloads.insert(iconUrl);
}

void FavIconsCache::removeFailedDownload(const QUrl &iconUrl)
{
    QMutexLocker locker(&d->mutex);
    d->failedDownloads.remove(iconUrl);
}

bool FavIconsCache::isFailedDownload(const QUrl &iconUrl) const
{
    QMutexLocker locker(&d->mutex);
    return d->failedDownloads.contains(iconUrl);
}

} // namespace Tovo
