#pragma once
// Rules that say whether a URL action ("redirect", "list", "open", …) from one URL to another is
// allowed. Rules are checked in order and the last one that matches decides; an action no rule
// matches is allowed. The one default rule refuses a "redirect" from an ":internet" protocol to a
// ":local" one.
#include "mconfigcore_export.h"
#include <QString>
#include <QUrl>

namespace MAuthorizedInternal {
// A rule field matches anything when empty. A protocol field matches the URL's scheme or, when it
// starts with ':', the URL's protocol class; a host matches exactly, case-insensitively; a path
// matches itself and everything below it.
struct MCONFIGCORE_EXPORT UrlActionRule
{
    QString action;
    QString baseProtocol;
    QString baseHost;
    QString basePath;
    QString destProtocol;
    QString destHost;
    QString destPath;
    bool permission = true;
};

MCONFIGCORE_EXPORT bool authorizeUrlAction(const QString &action, const QUrl &baseUrl, const QUrl &destUrl,
                                           const QString &baseClass, const QString &destClass);
// Allows the action from now on between these two URLs (and what lies below their paths).
MCONFIGCORE_EXPORT void allowUrlAction(const QString &action, const QUrl &baseUrl, const QUrl &destUrl);

// Appends a rule; used by tests to refuse actions.
MCONFIGCORE_EXPORT void addUrlActionRule(const UrlActionRule &rule);
// Drops every added rule, back to the default rule.
MCONFIGCORE_EXPORT void clearUrlActionRules();
} // namespace MAuthorizedInternal
