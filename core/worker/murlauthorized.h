#pragma once
// Whether a URL action ("redirect", "list", "open", …) from one URL to another is allowed, by the
// configuration's URL-action rules and the protocols' classes.
#include "tovocore_export.h"
#include <QString>
#include <QUrl>

namespace MUrlAuthorized {
TOVOCORE_EXPORT bool authorizeUrlAction(const QString &action, const QUrl &baseUrl, const QUrl &destUrl);
// Allows the action between these URLs from now on, unless it is allowed already.
TOVOCORE_EXPORT void allowUrlAction(const QString &action, const QUrl &baseUrl, const QUrl &destUrl);
} // namespace MUrlAuthorized
