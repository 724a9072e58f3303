#pragma once
// The NFS exports file format, exports(5): one export a line, the folder first, then hosts and
// options. Lines ending in '\' continue on the next one; '#' starts a comment line; a folder with
// blanks is quoted.
#include "tovocore_export.h"
#include <QByteArray>
#include <QStringList>

namespace MNFSExports {
// The exported folders in file order, each ending in '/'. A line with an unclosed quote is
// skipped with a warning; binary junk yields whatever lines look like exports, never a failure.
TOVOCORE_TESTS_EXPORT QStringList exportedFolders(const QByteArray &text);
} // namespace MNFSExports
