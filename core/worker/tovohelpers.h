#pragma once
// Helpers for presenting sizes, times and counts, for file names, cache control, URLs and
// permissions. All may be called from any thread.
#include "tovocore_export.h"
#include <QString>
#include <QUrl>

namespace Tovo {

enum CacheControl {
    CC_CacheOnly = 0, // "CacheOnly": never go to the network
    CC_Cache = 1, // "Cache": use the cache when possible
    CC_Verify = 2, // "Verify": validate a cached entry first
    CC_Refresh = 3, // "Refresh": validate even fresh entries
    CC_Reload = 4, // "Reload": always fetch
};

// "1.5 KiB", in the binary unit dialect of the "Locale" configuration.
TOVOCORE_EXPORT QString convertSize(quint64 size);
TOVOCORE_EXPORT QString convertSizeFromKiB(quint64 kibSize);
TOVOCORE_EXPORT QString number(quint64 size);
// Seconds left at `speed` bytes per second; 0 when nothing is known or nothing is left.
TOVOCORE_EXPORT unsigned int calculateRemainingSeconds(quint64 totalSize, quint64 processedSize, quint64 speed);
// "hh:mm:ss", with the days in front from one day on.
TOVOCORE_EXPORT QString convertSeconds(unsigned int seconds);
// "5 Items: 1 Folder, 2 Files (3 KiB)" and its shorter forms.
TOVOCORE_EXPORT QString itemsSummaryString(uint items, uint files, uint dirs, quint64 size, bool showSize);

// A name from a worker made safe as one path component: '/' becomes U+2044 FRACTION SLASH.
TOVOCORE_EXPORT QString encodeFileName(const QString &name);
// The name unchanged: the fraction slash is kept.
TOVOCORE_EXPORT QString decodeFileName(const QString &name);

// Unknown words give CC_Verify.
TOVOCORE_EXPORT CacheControl parseCacheControl(const QString &cacheControl);
// Empty for an unknown value.
TOVOCORE_EXPORT QString getCacheControlString(CacheControl cacheControl);

// The parent of a URL: without its query if it has one, else one folder up (ending in '/').
// Empty for an invalid or relative URL.
TOVOCORE_EXPORT QUrl upUrl(const QUrl &url);

// POSIX permission bits as QFile::Permissions flags; 0 for zero or a negative value.
TOVOCORE_EXPORT int convertPermissions(int permissions);
} // namespace Tovo
