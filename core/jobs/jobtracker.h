#pragma once
// The process-wide job tracker with which the job creation functions register their jobs for
// progress display (unless Tovo::HideProgressInfo is given).
#include "mjobtrackerinterface.h"
#include "tovocore_export.h"

namespace Tovo {
// The current tracker; until one is set, a default tracker that shows nothing (created on
// first use, alive until process exit). Never null.
TOVOCORE_EXPORT MJobTrackerInterface *getJobTracker();
// Replaces the current tracker (not owned). TovoCore never calls it; null restores the default.
TOVOCORE_EXPORT void setJobTracker(MJobTrackerInterface *tracker);
} // namespace Tovo
