#pragma once
// Where the icons of web sites lie on disk. This side only reads: it maps a page to the icon file
// that a favicon download stored for it, and never downloads.
#include "tovocore_export.h"
#include <QObject>
#include <QScopedPointer>
#include <QUrl>

namespace Tovo {
class FavIconsCachePrivate;

// Every member takes the cache's mutex: the cache may be used from any thread.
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
    // The file an icon downloaded from `iconUrl` is stored in, whether or not it exists.
    QString cachePathForIconUrl(const QUrl &iconUrl) const;

private:
    FavIconsCache();
    friend class FavIconsCacheSingleton;
    QScopedPointer<FavIconsCachePrivate> d;
};
} // namespace Tovo
