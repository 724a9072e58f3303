#pragma once
// String helpers for display.
#include "mcoreaddons_export.h"
#include <QString>

namespace MStringHandler {
// Shortens a text longer than maxLength characters to at most maxLength by replacing its
// middle with "...": the start and the end stay readable, which is what matters in paths.
// A text that fits is returned unchanged; a UTF-16 surrogate pair is never cut in two. With
// no room for the marker (maxLength below 4) the text is just cut to maxLength.
MCOREADDONS_EXPORT QString csqueeze(const QString &text, int maxLength = 40);
} // namespace MStringHandler
