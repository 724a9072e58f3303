#pragma once
// Shell-style path helpers.
#include "mcoreaddons_export.h"
#include <QString>

namespace MShell {
// The path with the user's home folder written as "~": "/home/user/notes" gives "~/notes",
// "/home/user" gives "~"; "/home/userx" is not inside "/home/user" and stays as it is.
MCOREADDONS_EXPORT QString tildeCollapse(const QString &path);
} // namespace MShell
