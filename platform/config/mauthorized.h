#pragma once
// Whether the user may do an action. Everything is allowed unless group "Action Restrictions" of
// the application's configuration (with the global settings) sets its key to false.
#include "mconfigcore_export.h"
#include <QString>

namespace MAuthorized {
// Restrictions known by number; each reads the key named beside it.
enum GenericRestriction {
    SHELL_ACCESS = 1, // "shell_access"
    RUN_DESKTOP_FILES = 6, // "run_desktop_files"
};

// The key as given, such as "run_desktop_files".
MCONFIGCORE_EXPORT bool authorize(const QString &key);
MCONFIGCORE_EXPORT bool authorize(GenericRestriction restriction);
// The key "action/<name>", such as "action/openwith".
MCONFIGCORE_EXPORT bool authorizeAction(const QString &action);
} // namespace MAuthorized
