#include "faviconscache.h"
#include "faviconscache_p.h"
#include "mconfig.h"
#include "mconfiggroup.h"

#include <QFileInfo>
#include <QMutex>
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

class FavIconsCachePrivate
{
public:
    FavIconsCachePrivate()
        : cacheFolder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                      + QLatin1String("/favicons/")),
          index(cacheFolder + QLatin1String("index"), MConfig::SimpleConfig)
    { }

    // Called with the mutex held.
    QString storedIconUrl(const QUrl &url) const
    {
        return index.group(QString()).readEntry(FavIconNames::pageKey(url), QString());
    }

    QString iconFile(const QString &iconName) const { return cacheFolder + iconName + QLatin1String(".png"); }

    const QString cacheFolder;
    const MConfig index; // the unnamed group maps page keys to icon URLs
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
    QMutexLocker locker(&d->mutex);
    const QString iconUrl = d->storedIconUrl(url);
    const QString name = iconUrl.isEmpty() ? url.host(QUrl::FullyDecoded)
                                           : FavIconNames::iconNameForIconUrl(QUrl(iconUrl, QUrl::TolerantMode));
    // A name never holds a '/', so the file stays inside the cache folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")) {
        return QString();
    }
    const QString file = d->iconFile(name);
    return QFileInfo::exists(file) ? file : QString();
}

QUrl FavIconsCache::iconUrlForUrl(const QUrl &url)
{
    QMutexLocker locker(&d->mutex);
    const QString iconUrl = d->storedIconUrl(url);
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

} // namespace Tovo
