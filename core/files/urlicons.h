#pragma once
// What to show as the icon of a URL before anything about it has been listed.
#include "tovocore_export.h"

#include <QString>
#include <QUrl>

namespace Tovo {
// The cached favicon file of a web page (scheme starting with "http"); empty for anything else,
// and when none is cached. Never downloads.
TOVOCORE_EXPORT QString favIconForUrl(const QUrl &url);
// A theme icon name for any URL: "unknown" without a scheme; a standard folder's or the file
// item's icon for a local file; the favicon for web pages; "user-trash" or "user-trash-full" for
// the trash; else the MIME type's or the protocol's icon.
TOVOCORE_EXPORT QString iconNameForUrl(const QUrl &url);
} // namespace Tovo
