#pragma once
// Process and file helpers shared inside TovoCore.
#include "muserid.h"
#include "tovocore_export.h"
#include <QByteArray>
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

// The folder of the helper programs that Exec lines run (tovoexec, mirevsu), ending in '/': the
// libexec folder beside this library, where tovoworker lives too, else the one the build was
// configured to install to.
TOVOCORE_TESTS_EXPORT QString helperProgramDirectory();
// Points helperProgramDirectory() at another folder (tests); an empty folder restores the default.
TOVOCORE_TESTS_EXPORT void setHelperProgramDirectory(const QString &folder);
// Changes owner and group of the local path in one call; an invalid id leaves that part as it
// is. A symbolic link is changed itself, never its target: a link planted after the caller
// looked must not hand the caller's rights to whatever it points to. False on any failure.
TOVOCORE_TESTS_EXPORT bool changeOwnership(const QString &path, MUserId newOwner, MGroupId newGroup);
// The same for a path in the file system's own bytes, which need not be valid in any encoding.
TOVOCORE_TESTS_EXPORT bool changeOwnership(const QByteArray &nativePath, MUserId newOwner, MGroupId newGroup);
} // namespace TovoPrivate
