#pragma once
// Finding helper executables that live in a libexec folder beside a library.
#include "mcoreaddons_export.h"
#include <QString>
#include <QStringList>

namespace MLibexec {
// The absolute folder `relativePath` below the folder of the shared object that holds `address`
// (for a library in /usr/lib/x86_64-linux-gnu, "libexec/wv6" gives
// "/usr/lib/x86_64-linux-gnu/libexec/wv6"). Empty when the object cannot be found.
MCOREADDONS_EXPORT QString pathFromAddress(const QString &relativePath, const void *address);

// The folders to search, best first: `path` itself, then the running application's own folder.
MCOREADDONS_EXPORT QStringList pathCandidates(const QString &path);
} // namespace MLibexec
