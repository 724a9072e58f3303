#pragma once
// Copies a file or a folder tree between file systems without following symbolic links.
#include "workerresult.h"

#include <QByteArray>

namespace Tovo {

// Copies `from` (a path) to `name` in the folder `toDirFd`, which must not exist: links are
// copied as links, FIFOs as FIFOs, modes and modification times are kept. Devices and sockets
// fail the copy. On failure whatever the copy made is left for the caller to remove.
WorkerResult copyTree(const QByteArray &from, int toDirFd, const QByteArray &name);

} // namespace Tovo
