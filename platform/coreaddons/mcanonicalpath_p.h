#pragma once
// Canonical paths at the cost of one lookup of the path.
#include "mcoreaddons_export.h"
#include <QString>

namespace MCoreAddonsPrivate {

// The absolute path of the existing file or folder with every symbolic link, "." and ".."
// resolved, as QFileInfo::canonicalFilePath() gives it; empty when path names nothing. The kernel
// resolves the path once and names what it found, where realpath(3) asks readlink(2) about
// every component in turn, links or not.
MCOREADDONS_EXPORT QString canonicalFilePath(const QString &path);

} // namespace MCoreAddonsPrivate
