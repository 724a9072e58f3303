#pragma once
// Icons that files on disk name for themselves: desktop files, a folder's ".directory", the
// trash's state. What such a file names is outside input, so only three forms are taken: a theme
// name, an absolute path to a regular image-sized file outside /proc, /sys and /dev, or a "./x"
// inside the naming file's own folder. Anything else gives no icon, and nothing is opened that
// could block (FIFOs and devices are never read).
#include "tovocore_export.h"
#include <QString>

namespace FileItemIcons {
// `icon` if it has one of the three forms, "./x" made absolute against `folder`; else empty.
TOVOCORE_TESTS_EXPORT QString safeIcon(const QString &icon, const QString &folder);
// The icon of a desktop file: "Icon", or "EmptyIcon" for a link to an empty trash.
QString desktopFileIcon(const QString &path);
// The icon a folder's ".directory" names: "Icon", or "EmptyIcon" while the folder holds nothing else.
QString directoryIcon(const QString &folder);
// "Empty" of [Status] in "trashrc", true when unset.
bool isTrashEmpty();
// A folder of size 0 is taken for an unmounted mount point, whose ".directory" is not read.
bool countsAsMounted(const QString &folder);
} // namespace FileItemIcons
