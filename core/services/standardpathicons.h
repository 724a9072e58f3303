#pragma once
// Icon names of the user's standard folders (desktop, documents, downloads, ...).
#include "tovocore_export.h"
#include <QString>

// The icon of a standard folder ("folder-documents", "user-desktop", ...), or empty when the
// path, with one trailing '/' removed, is none. The folders are those of QStandardPaths, read once
// per process on first use; when two locations are one folder the desktop wins.
TOVOCORE_EXPORT QString iconForStandardPath(const QString &localPath);
