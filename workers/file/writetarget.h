#pragma once
// Where put and copy write: the destination itself, or its ".part" file until the data is complete.
#include "posixfs.h"

#include <sys/types.h>

struct timespec;

namespace Tovo {

struct WriteTarget
{
    // A failed partial file smaller than this is not worth resuming.
    static constexpr int DefaultMinimumKeepSize = 5120;

    LocalPath dest;
    LocalPath part;
    bool usePartial = false;
    bool destExists = false;
    bool overwrite = false;
    bool resume = false;
    int fd = -1;
    // The write path was opened, so a failure has something to clean up.
    bool opened = false;
    // The file at the write path was made or emptied by us, so a failure may remove it.
    bool createdByUs = false;
    int minimumKeepSize = DefaultMinimumKeepSize;

    const LocalPath &writePath() const { return usePartial ? part : dest; }

    // Writes through the ".part" file beside the destination. A link planted under its name is
    // nobody's data: it is dropped, never followed. Returns the size of a partial file left by
    // an earlier attempt, which the caller may offer to resume; 0 when there is none.
    qint64 preparePartial();
    WorkerResult open(mode_t mode);
    WorkerResult commit(int permissions, const struct timespec *mtime);
    void abandon();
};

} // namespace Tovo
