#pragma once
// Adds up the size of a folder tree, or of a selection of items, and counts the files and
// folders in it.
#include "job.h"
#include "mfileitemlist.h"
#include "tovocore_export.h"

#include <QUrl>

namespace Tovo {
class DirectorySizeJobPrivate;

// Folders are listed recursively, one listing at a time, hidden files included. A file with
// several hard links counts once (entries are told apart by device and inode); a symbolic link
// counts as one file of no size, whatever it points to. Each listed folder adds its own size.
// Read the totals once the result has come; a folder that cannot be entered is left out with
// a warning.
class TOVOCORE_EXPORT DirectorySizeJob : public Job
{
    Q_OBJECT
public:
    ~DirectorySizeJob() override;

    quint64 totalSize() const;
    quint64 totalFiles() const;
    // Folders found inside the listed ones; folder items themselves are not counted.
    quint64 totalSubdirs() const;

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    explicit DirectorySizeJob(DirectorySizeJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(DirectorySizeJob)
    friend class DirectorySizeJobPrivate;
};

// Lists the folder at once; the job is not registered with the job tracker. A folder that
// cannot be listed ends the job with the listing's error.
TOVOCORE_EXPORT DirectorySizeJob *directorySize(const QUrl &directory);
// Starts on the next turn of the event loop. Only the last item's failure is the job's error;
// a folder item before it that cannot be listed is passed over with a warning.
TOVOCORE_EXPORT DirectorySizeJob *directorySize(const MFileItemList &items);
} // namespace Tovo
