#pragma once
// Removes a folder tree without ever following a symbolic link out of it.
#include "posixfs.h"
#include "workerresult.h"

#include <functional>

namespace Tovo {

// `isCancelled` is asked before each entry; a cancelled removal fails with ERR_USER_CANCELED.
WorkerResult removeTree(const LocalPath &root, const std::function<bool()> &isCancelled);

} // namespace Tovo
