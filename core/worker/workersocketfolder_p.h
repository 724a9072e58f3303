#pragma once
// Where the application side listens for its workers.
#include "tovocore_export.h"
#include <QByteArray>

namespace Tovo {

// The folder of this process's worker sockets, decided once per process:
//  1. $XDG_RUNTIME_DIR, when it is a folder of this user with mode 0700;
//  2. else "<temporary folder>/runtime-<user>", made user-only if missing, under the same rule;
//  3. else a folder of the process's own, made with mkdtemp (mode 0700) under the temporary
//     folder and removed again at exit.
// No folder that another user made or can write is ever used: the sockets carry host
// credentials, and a foreign folder would let its owner make every worker fail or listen in.
struct WorkerSocketFolder
{
    QByteArray path; // in the local 8-bit encoding, without a trailing "/"; empty on failure
    int error = 0; // errno of the last step when path is empty
};
TOVOCORE_TESTS_EXPORT const WorkerSocketFolder &workerSocketFolder();

// Whether path names a folder (not a link) of the effective user with permission bits 0700.
TOVOCORE_TESTS_EXPORT bool isPrivateFolder(const QByteArray &path);

} // namespace Tovo
