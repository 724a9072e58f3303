/*
 * Keeps one tracker pointer and fills it on lookup when null, so a reset brings back the same
 * default object.
 */
#include "jobtracker.h"

namespace Tovo {

namespace {
MJobTrackerInterface *s_jobTracker = nullptr;
}

MJobTrackerInterface *getJobTracker()
{
    if (!s_jobTracker) {
        static MJobTrackerInterface defaultTracker;
        s_jobTracker = &defaultTracker;
    }
    return s_jobTracker;
}

void setJobTracker(MJobTrackerInterface *tracker)
{
    s_jobTracker = tracker;
}

} // namespace Tovo
