#pragma once
// The logging categories of TovoGui: information and up.
#include "tovogui_export.h"
#include <QLoggingCategory>

// "wv.tovo.gui"
TOVOGUI_TESTS_EXPORT const QLoggingCategory &logCategoryGui();
// "wv.tovo.gui.favicons": the favicon request job traces every decision at debug level.
TOVOGUI_TESTS_EXPORT const QLoggingCategory &logCategoryFavIcons();
