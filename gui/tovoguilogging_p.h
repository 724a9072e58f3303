#pragma once
// The logging category of TovoGui, "wv.tovo.gui": information and up.
#include "tovogui_export.h"
#include <QLoggingCategory>

TOVOGUI_TESTS_EXPORT const QLoggingCategory &logCategoryGui();
