#pragma once
// Where the icons of web sites lie on disk: which icon a page uses, the file an icon is stored in,
// and which icon downloads failed in this process. The favicon request job of TovoGui fills it;
// the cache itself never downloads and holds no images.
#include "tovocore_export.h"
#include <QObject>
#include <QScopedPointer>
#include <QUrl>

namespace Tovo {
class FavIconsCachePrivate;

// Every member takes the cache's lock (lookups share it): the cache may be used from any thread.
class TOVOCORE_EXPORT FavIconsCache : public QObject
{
    Q_OBJECT
public:
    // The process-wide cache, made on first use. Its folder is "<generic cache>/favicons/".
    static FavIconsCache *instance();
    ~FavIconsCache() override;

    // The icon file of the page's site when it exists: the icon recorded for the page in the
    // folder's "index", else "<host>.png". Empty for a URL without host or without such a file.
    QString iconForUrl(const QUrl &url);
    // The icon URL recorded for the page, else the site's "/favicon.ico".
    QUrl iconUrlForUrl(const QUrl &url);
    // Records that the page uses the icon, in memory and in the index, which is written at once.
    void setIconForUrl(const QUrl &url, const QUrl &iconUrl);
    // The file an icon downloaded from `iconUrl` is stored in, whether or not it exists. Empty
    // when the icon URL gives no usable file name (nothing to name it by, or a NUL once decoded),
    // so that no caller writes outside the cache folder or to a name the system would cut short.
    QString cachePathForIconUrl(const QUrl &iconUrl) const;
    // Creates the cache folder and its missing parents.
    void ensureCacheExists();

    // Icon downloads that failed in this process; never written to disk.
    void addFailedDownload(const QUrl &iconUrl);
    void removeFailedDownload(const QUrl &iconUrl);
    bool isFailedDownload(const QUrl &iconUrl) const;

private:
    FavIconsCache();
    friend class FavIconsCacheSingleton;
    QScopedPointer<FavIconsCachePrivate> d;
};
} // namespace Tovo
