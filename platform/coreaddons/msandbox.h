#pragma once
// Whether the process runs inside an application sandbox, where other programs are reached only
// through the desktop's portals.
#include "mcoreaddons_export.h"

namespace MSandbox {
// True inside a Flatpak or Snap sandbox; false everywhere else.
MCOREADDONS_EXPORT bool isInside();
} // namespace MSandbox
