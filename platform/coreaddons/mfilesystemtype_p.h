#pragma once
// Test-only classification of local paths: this machine's kernel may lack FAT, NTFS or exFAT,
// so the tests of what callers do on such file systems name folders that count as one.
#include "mcoreaddons_export.h"
#include "mfilesystemtype.h"
#include <QList>
#include <QPair>
#include <QString>

namespace MFileSystemType {
// A path at or below one of the prefixes has its type; the longest matching prefix wins. An
// empty list restores the real answers. Any thread may call it.
MCOREADDONS_TESTS_EXPORT void setTypesForTesting(const QList<QPair<QString, Type>> &prefixes);
} // namespace MFileSystemType
