#pragma once
// How the favicon cache names its index keys and files.
#include "tovocore_export.h"
#include <QString>
#include <QUrl>

namespace Tovo {
namespace FavIconNames {
// "host", "_" and the port when the URL has one, then the path; '=' written as '_', no trailing '/'.
TOVOCORE_TESTS_EXPORT QString pageKey(const QUrl &url);
// The file name, without ".png", of an icon fetched from `iconUrl`: "host[_port]" for a site's
// "/favicon.ico", else the page key with '/' written as '_' and an ".ico", ".png" or ".xpm" dropped.
TOVOCORE_TESTS_EXPORT QString iconNameForIconUrl(const QUrl &iconUrl);
} // namespace FavIconNames
} // namespace Tovo
