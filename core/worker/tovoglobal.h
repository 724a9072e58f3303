#pragma once
// Types shared by workers, jobs and the application side.
#include "tovocore_export.h"
#include <QFlags>
#include <QtGlobal>

namespace Tovo {
// Sizes and offsets of jobs and workers; they travel as qint64.
using filesize_t = quint64;

// Flags of the job creation functions.
enum JobFlag {
    DefaultFlags = 0,
    HideProgressInfo = 1, // not registered with the job tracker, no description
    Resume = 2, // resume a partial transfer
    Overwrite = 4, // overwrite an existing destination
    NoPrivilegeExecution = 8, // privilege execution stays disabled
};
Q_DECLARE_FLAGS(JobFlags, JobFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(JobFlags)
} // namespace Tovo
