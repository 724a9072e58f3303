/*
 * Picks an icon name by trying sources in a fixed order. Local files go to the standard folders
 * and then to the file item, web pages to the favicon cache, and the root of the trash to its
 * current fill state. The protocol's icon and at last the MIME type's fill the gaps.
 */
#include "urlicons.h"
#include "faviconscache.h"
#include "fileitemicons_p.h"
#include "mfileitem.h"
#include "mprotocolinfo.h"
#include "standardpathicons.h"

#include <QMimeDatabase>

namespace Tovo {

QString favIconForUrl(const QUrl &url)
{
    if (url.isLocalFile() || !url.scheme().startsWith(QLatin1String("http"))) {
        return QString();
    }
    FavIconsCache *cache = FavIconsCache::instance();
    return cache ? cache->iconForUrl(url) : QString();
}

QString iconNameForUrl(const QUrl &url)
{
    if (url.scheme().isEmpty()) {
        return QStringLiteral("unknown");
    }
    const QMimeType mimeType = QMimeDatabase().mimeTypeForUrl(url);
    QString icon;
    if (url.isLocalFile()) {
        if (mimeType.inherits(QStringLiteral("inode/directory"))) {
            icon = iconForStandardPath(url.toLocalFile());
        }
        if (icon.isEmpty()) {
            icon = MFileItem(url, mimeType.name(), MFileItem::Unknown).iconName();
        }
    } else {
        const QString scheme = url.scheme();
        // An empty path and "/" both count as the root.
        const bool isRoot = url.path().size() <= 1;
        if (scheme.startsWith(QLatin1String("http"))) {
            icon = favIconForUrl(url);
        } else if (scheme == QLatin1String("trash")) {
            if (isRoot) {
                // Read on every call: the trash fills and empties while the caller runs.
                return FileItemIcons::isTrashEmpty() ? QStringLiteral("user-trash") : QStringLiteral("user-trash-full");
            }
            icon = mimeType.iconName();
        }
        // A default type says nothing about the content, and a root stands for the whole service,
        // so the protocol's icon tells more in both cases.
        if (icon.isEmpty() && (mimeType.isDefault() || isRoot)) {
            icon = MProtocolInfo::icon(scheme);
        }
    }
    return icon.isEmpty() ? mimeType.iconName() : icon;
}

} // namespace Tovo
