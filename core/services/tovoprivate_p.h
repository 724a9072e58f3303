#pragma once
// Process and file helpers shared inside TovoCore.
#include "tovocore_export.h"
#include <QString>
#include <QtGlobal>

namespace TovoPrivate {
// The kind of link asked for; links on this platform are all alike.
enum SymlinkType {
    GuessSymlinkType,
    FileSymlink,
    DirectorySymlink,
};

// Whether the process exists and may be signalled by us (signal 0 succeeds). False for a pid that
// names no single process.
TOVOCORE_TESTS_EXPORT bool isProcessAlive(qint64 pid);
// Sends SIGTERM to the process; returns the system call's result (0 on success), -1 for a pid that
// names no single process.
TOVOCORE_TESTS_EXPORT int sendTerminateSignal(qint64 pid);
// Creates a symbolic link at `destination` pointing to `source`; true on success.
TOVOCORE_TESTS_EXPORT bool createSymlink(const QString &source, const QString &destination,
                                         SymlinkType type = GuessSymlinkType);
} // namespace TovoPrivate
