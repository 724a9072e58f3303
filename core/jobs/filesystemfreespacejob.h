#pragma once
// Asks the worker of a URL for the size and free space of the file system holding it.
#include "simplejob.h"
#include "tovocore_export.h"

namespace Tovo {
class FileSystemFreeSpaceJobPrivate;

// Succeeds only with a readable "available" figure from the worker; a worker error keeps its
// code and text, and a figure that is not a number fails with ERR_UNSUPPORTED_ACTION.
class TOVOCORE_EXPORT FileSystemFreeSpaceJob : public SimpleJob
{
    Q_OBJECT
public:
    ~FileSystemFreeSpaceJob() override;

    // Both hold all bits set until the job has finished.
    Tovo::filesize_t size() const;
    Tovo::filesize_t availableSize() const;

public Q_SLOTS:
    void slotFinished() override;

protected:
    explicit FileSystemFreeSpaceJob(FileSystemFreeSpaceJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(FileSystemFreeSpaceJob)
    friend class FileSystemFreeSpaceJobPrivate;
};

TOVOCORE_EXPORT FileSystemFreeSpaceJob *fileSystemFreeSpace(const QUrl &url);
} // namespace Tovo
