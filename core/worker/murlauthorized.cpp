/*
 * Adds each URL's protocol class to a request and leaves the decision, and the storing of new
 * rules, to MAuthorizedInternal.
 */
#include "murlauthorized.h"
#include "mprotocolinfo.h"

#include "mauthorizedinternal.h"

namespace {
QString protocolClassOf(const QUrl &url)
{
    // An empty URL has no scheme to look up and gets an empty class.
    return url.isEmpty() ? QString() : MProtocolInfo::protocolClass(url.scheme());
}
} // namespace

namespace MUrlAuthorized {

bool authorizeUrlAction(const QString &action, const QUrl &baseUrl, const QUrl &destUrl)
{
    return MAuthorizedInternal::authorizeUrlAction(action, baseUrl, destUrl, protocolClassOf(baseUrl),
                                                   protocolClassOf(destUrl));
}

void allowUrlAction(const QString &action, const QUrl &baseUrl, const QUrl &destUrl)
{
    if (!authorizeUrlAction(action, baseUrl, destUrl)) {
        MAuthorizedInternal::allowUrlAction(action, baseUrl, destUrl);
    }
}
} // namespace MUrlAuthorized
