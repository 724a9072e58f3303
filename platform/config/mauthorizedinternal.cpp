/*
 * Decides URL actions from one process-wide list of rules behind a mutex. The list starts with the
 * default rule, grows at its end, and a check walks it from front to back, so later rules override
 * earlier ones.
 */
#include "mauthorizedinternal.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace {
// What holds before any rule is added: a server may not send a client of an Internet protocol
// to a local file.
QList<MAuthorizedInternal::UrlActionRule> defaultRules()
{
    MAuthorizedInternal::UrlActionRule noLocalRedirect;
    noLocalRedirect.action = QStringLiteral("redirect");
    // The leading colon makes protocolMatches() compare this with the class given by the caller,
    // not with the URL's scheme.
    noLocalRedirect.baseProtocol = QStringLiteral(":internet");
    noLocalRedirect.destProtocol = QStringLiteral(":local");
    noLocalRedirect.permission = false;
    return {noLocalRedirect};
}

struct RuleSet
{
    // Held for the whole walk or change of the list, since checks and additions may come from
    // different threads.
    QMutex mutex;
    QList<MAuthorizedInternal::UrlActionRule> rules = defaultRules();
};

// Never destroyed, so checks made during process exit still find it.
RuleSet &ruleSet()
{
    static RuleSet *instance = new RuleSet;
    return *instance;
}

bool protocolMatches(const QString &pattern, const QUrl &url, const QString &protocolClass)
{
    if (pattern.isEmpty()) {
        return true;
    }
    if (pattern.startsWith(QLatin1Char(':'))) {
        // Compared with its colon: the caller must pass ":local", not "local", for a class pattern
        // to match.
        return pattern == protocolClass;
    }
    // QUrl keeps schemes in lower case and this comparison is exact, so a pattern with capitals
    // matches nothing.
    return pattern == url.scheme();
}

bool hostMatches(const QString &pattern, const QUrl &url)
{
    return pattern.isEmpty() || pattern.compare(url.host(), Qt::CaseInsensitive) == 0;
}

bool pathMatches(const QString &pattern, const QUrl &url)
{
    if (pattern.isEmpty()) {
        return true;
    }
    const QString path = url.path();
    // A pattern that ends in a slash matches "/a/" and "/a/b" for "/a/", but not "/a" itself.
    if (!path.startsWith(pattern)) {
        return false;
    }
    // "/a" covers "/a" and "/a/b", never "/ab".
    return path.size() == pattern.size() || pattern.endsWith(QLatin1Char('/'))
           || path.at(pattern.size()) == QLatin1Char('/');
}
} // namespace

namespace MAuthorizedInternal {

bool authorizeUrlAction(const QString &action, const QUrl &baseUrl, const QUrl &destUrl, const QString &baseClass,
                        const QString &destClass)
{
    RuleSet &set = ruleSet();
    QMutexLocker locker(&set.mutex);
    bool allowed = true;
    for (const UrlActionRule &rule : std::as_const(set.rules)) {
        if (rule.action == action && protocolMatches(rule.baseProtocol, baseUrl, baseClass)
            && hostMatches(rule.baseHost, baseUrl) && pathMatches(rule.basePath, baseUrl)
            && protocolMatches(rule.destProtocol, destUrl, destClass) && hostMatches(rule.destHost, destUrl)
            && pathMatches(rule.destPath, destUrl)) {
            // No break here: a later match must be able to replace this answer. With the default
            // refusal followed by a matching rule from allowUrlAction(), allowed goes from true to
            // false and back to true.
            allowed = rule.permission;
        }
    }
    return allowed;
}

// A part missing from either URL becomes an empty field and matches anything, so a base URL
// without host and path allows the action from its whole scheme.
void allowUrlAction(const QString &action, const QUrl &baseUrl, const QUrl &destUrl)
{
    UrlActionRule rule;
    rule.action = action;
    rule.baseProtocol = baseUrl.scheme();
    rule.baseHost = baseUrl.host();
    rule.basePath = baseUrl.path();
    rule.destProtocol = destUrl.scheme();
    rule.destHost = destUrl.host();
    rule.destPath = destUrl.path();
    rule.permission = true;
    // Takes the mutex itself, so this method must not hold it: QMutex is not recursive. The new
    // rule outranks those already in the list, but not ones added later.
    addUrlActionRule(rule);
}

void addUrlActionRule(const UrlActionRule &rule)
{
    RuleSet &set = ruleSet();
    QMutexLocker locker(&set.mutex);
    set.rules.append(rule);
}

void clearUrlActionRules()
{
    RuleSet &set = ruleSet();
    QMutexLocker locker(&set.mutex);
    set.rules = defaultRules();
}
} // namespace MAuthorizedInternal
