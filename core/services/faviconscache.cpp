#include "faviconscache.h"
#include "faviconscache_p.h"
#include "mconfig.h"
#include "mconfiggroup.h"
#include "tovocorelogging.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QQueue>
#include <QReadWriteLock>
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
          index(cacheFolder + QLatin1String("index"), MConfig::SimpleConfig)
    { }

    QString iconFile(const QString &iconName) const
    {
        return isUsableIconName(iconName) ? cacheFolder + iconName + QLatin1String(".png") : QString();
    }

    // The icon file named by an icon URL in its stored form, as read back from the index.
    QString iconFileForStoredUrl(const QString &iconUrl) const
    {
        return iconFile(FavIconNames::iconNameForIconUrl(QUrl(iconUrl, QUrl::TolerantMode)));
    }

    // What memory knows of a page: its icon URL and, so that lookups need not parse the URL
    // again, the file it names (empty when it names none).
    struct CachedIcon
    {
        QString iconUrl;
        QString file;
    };

    // Called with the lock held. What the index gives is not kept in memory: the index is read
    // once, and holds it already.
    QString indexedIconUrl(const QString &pageKey) const
    {
        return index.group(QString()).readEntry(pageKey, QString());
    }

    // Called with the lock held for writing. The oldest entry goes first: a lookup must not
    // reorder entries, so that lookups share the lock.
    void remember(const QString &pageKey, const CachedIcon &icon)
    {
        auto it = icons.find(pageKey);
        if (it != icons.end()) {
            *it = icon;
            return;
        }
        icons.insert(pageKey, icon);
        order.enqueue(pageKey);
        if (order.size() > MaxCachedIconUrls) {
            icons.remove(order.dequeue());
        }
    }

    const QString cacheFolder;
    MConfig index; // the unnamed group maps page keys to icon URLs
    QHash<QString, CachedIcon> icons; // by page key
    QQueue<QString> order; // the keys of icons, oldest first
    QSet<QUrl> failedDownloads;
    // Lookups, by far the most frequent calls and made from views of many threads, read together.
    mutable QReadWriteLock lock;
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
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty()) {
        return QString();
    }
    const QString key = FavIconNames::pageKey(url);
    QString file;
    QString iconUrl;
    bool known = false;
    {
        QReadLocker locker(&d->lock);
        const auto icon = d->icons.constFind(key);
        if (icon != d->icons.cend()) {
            file = icon->file;
            known = true;
        } else {
            iconUrl = d->indexedIconUrl(key);
        }
    }
    // Naming the file and looking at the disk need no lock: views of many threads ask at once.
    if (!known) {
        file = iconUrl.isEmpty() ? d->iconFile(host) : d->iconFileForStoredUrl(iconUrl);
    }
    return !file.isEmpty() && QFileInfo::exists(file) ? file : QString();
}

QUrl FavIconsCache::iconUrlForUrl(const QUrl &url)
{
    const QString key = FavIconNames::pageKey(url);
    QString iconUrl;
    {
        QReadLocker locker(&d->lock);
        const auto icon = d->icons.constFind(key);
        iconUrl = icon != d->icons.cend() ? icon->iconUrl : d->indexedIconUrl(key);
    }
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
    // Only the folder, which never changes, is read.
    return d->iconFile(FavIconNames::iconNameForIconUrl(iconUrl));
}

void FavIconsCache::setIconForUrl(const QUrl &url, const QUrl &iconUrl)
{
    const QString key = FavIconNames::pageKey(url);
    const QString value = iconUrl.toString();
    const FavIconsCachePrivate::CachedIcon icon{value, d->iconFileForStoredUrl(value)};
    QWriteLocker locker(&d->lock);
    d->remember(key, icon);
    d->index.group(QString()).writeEntry(key, value, MConfig::Persistent);
    if (!d->index.sync()) {
        qCWarning(logCategoryCore) << "Could not write the favicon index" << d->index.filePath();
    }
}

void FavIconsCache::ensureCacheExists()
{
    QWriteLocker locker(&d->lock);
    if (!QDir().mkpath(d->cacheFolder)) {
        qCWarning(logCategoryCore) << "Could not create the favicon cache folder" << d->cacheFolder;
    }
}

void FavIconsCache::addFailedDownload(const QUrl &iconUrl)
{
    QWriteLocker locker(&d->lock);
    d->failedDownloads.insert(iconUrl);
}

void FavIconsCache::removeFailedDownload(const QUrl &iconUrl)
{
    QWriteLocker locker(&d->lock);
    d->failedDownloads.remove(iconUrl);
}

bool FavIconsCache::isFailedDownload(const QUrl &iconUrl) const
{
    QReadLocker locker(&d->lock);
    return d->failedDownloads.contains(iconUrl);
}

} // namespace Tovo
