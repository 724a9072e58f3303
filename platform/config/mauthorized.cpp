/*
 * Answers each check with one boolean entry that defaults to true. The overloads for numbers and
 * actions only build a key and pass it to the string overload.
 */
#include "mauthorized.h"
#include "mconfiggroup.h"
#include "msharedconfig.h"

namespace MAuthorized {

bool authorize(const QString &key)
{
    if (key.isEmpty()) {
        return true;
    }
    const MConfigGroup restrictions(MSharedConfig::openConfig(), QStringLiteral("Action Restrictions"));
    return restrictions.readEntry(key, true);
}

bool authorize(GenericRestriction restriction)
{
    switch (restriction) {
    case SHELL_ACCESS:
        return authorize(QStringLiteral("shell_access"));
    case RUN_DESKTOP_FILES:
        return authorize(QStringLiteral("run_desktop_files"));
    }
    // Reached only by a value no case names, such as a cast integer; it counts as allowed.
    return true;
}

bool authorizeAction(const QString &action)
{
    if (action.isEmpty()) {
        return true;
    }
    return authorize(QLatin1String("action/") + action);
}
} // namespace MAuthorized
