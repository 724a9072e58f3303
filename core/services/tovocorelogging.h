#pragma once
// The logging categories of TovoCore. Test the level before formatting a message:
//   if (logCategoryCore().isWarningEnabled()) qCWarning(logCategoryCore) << ...;
// (qCWarning and friends test it already.)
#include "tovocore_export.h"
#include <QLoggingCategory>

// "wv.tovo.core": information and up.
TOVOCORE_TESTS_EXPORT const QLoggingCategory &logCategoryCore();
// "wv.tovo.core.connection": the frame channel's trace; warning and up.
TOVOCORE_TESTS_EXPORT const QLoggingCategory &logCategoryConnection();
// "wv.tovo.core.copyjob": warning and up.
TOVOCORE_TESTS_EXPORT const QLoggingCategory &logCategoryCopyJob();
// "wv.tovo.core.dirlister": warning and up.
TOVOCORE_TESTS_EXPORT const QLoggingCategory &logCategoryDirLister();
// "wv.tovo.core.sambashare": warning and up.
TOVOCORE_TESTS_EXPORT const QLoggingCategory &logCategorySambaShare();
