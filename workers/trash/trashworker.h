#pragma once
// The "trash" worker: the freedesktop home trash as trash:/0-<name>[/path] URLs.
#include "trashstore.h"
#include "workerbase.h"

#include <QMimeDatabase>

namespace Tovo {

// Moving a file: URL in (CMD_RENAME to trash:/) trashes it and reports the new URL in the
// metadata "trashURL-<source path>"; renaming or copying out never replaces a file unless asked;
// special 1 empties the trash, special 3 with a URL restores that item to where it came from.
// trash:/ paths are resolved inside "files" without following links; one that tries to leave
// it fails with ERR_DOES_NOT_EXIST.
class TrashWorker : public WorkerBase
{
public:
    TrashWorker(const QByteArray &poolSocket, const QByteArray &appSocket);
    ~TrashWorker() override;

    WorkerResult listDir(const QUrl &url) override;
    WorkerResult stat(const QUrl &url) override;
    WorkerResult get(const QUrl &url) override;
    WorkerResult copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags) override;
    WorkerResult rename(const QUrl &src, const QUrl &dest, JobFlags flags) override;
    WorkerResult del(const QUrl &url, bool isFile) override;
    WorkerResult special(const QByteArray &data) override;
    WorkerResult fileSystemFreeSpace(const QUrl &url) override;

private:
    struct Location;

    WorkerResult locate(const QUrl &url, Location &location) const;
    UDSEntry itemEntry(const QByteArray &name, const QByteArray &fileName, const struct stat &st,
                       const QByteArray &localPath, int dirFd);
    WorkerResult trashFile(const QUrl &src);
    WorkerResult moveOut(const Location &from, const QUrl &dest, JobFlags flags, bool keepSource);

    TrashStore m_store;
    QMimeDatabase m_mimeDatabase;
};

} // namespace Tovo
