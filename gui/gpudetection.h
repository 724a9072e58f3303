#pragma once
#include "tovogui_export.h"

namespace Tovo {
// Whether the machine has a discrete graphics card an application could be started on. This
// system knows of none: always false.
TOVOGUI_EXPORT bool hasDiscreteGpu();
} // namespace Tovo
