#pragma once
// Process helpers shared inside TovoCore.
#include "tovocore_export.h"
#include <QtGlobal>

namespace TovoPrivate {
// Sends SIGTERM to the process; returns the system call's result (0 on success).
TOVOCORE_TESTS_EXPORT int sendTerminateSignal(qint64 pid);
} // namespace TovoPrivate
