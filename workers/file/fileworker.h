#pragma once
// The "file" worker: local files on POSIX calls.
#include "statdetails.h"
#include "workerbase.h"

#include <QHash>
#include <QMimeDatabase>
#include <sys/types.h>

struct stat;

namespace Tovo {

// Serves file: URLs with an empty or "localhost" host. Each failure maps errno to an error code
// with the path as its text.
//
// Because it deletes and overwrites users' files it keeps a few rules that callers rely on:
// a symbolic link is always reported as one, with its target, whatever details are asked; a
// recursive delete never follows a link out of the tree; permissions and modification times
// never change through a link, so a link planted after a listing cannot redirect them (a chmod
// of a link fails); a rename, copy or put without overwrite never replaces an existing file,
// even when one appears while it works; and with partial files ("MarkPartial", on by default)
// the destination is only replaced once the new data is complete.
class FileWorker : public WorkerBase
{
public:
    FileWorker(const QByteArray &poolSocket, const QByteArray &appSocket);
    ~FileWorker() override;

    WorkerResult get(const QUrl &url) override;
    WorkerResult open(const QUrl &url, QIODevice::OpenMode mode) override;
    WorkerResult read(Tovo::filesize_t size) override;
    WorkerResult write(const QByteArray &data) override;
    WorkerResult seek(Tovo::filesize_t offset) override;
    WorkerResult truncate(Tovo::filesize_t length) override;
    WorkerResult close() override;
    WorkerResult put(const QUrl &url, int permissions, JobFlags flags) override;
    WorkerResult stat(const QUrl &url) override;
    WorkerResult mimetype(const QUrl &url) override;
    WorkerResult listDir(const QUrl &url) override;
    WorkerResult mkdir(const QUrl &url, int permissions) override;
    WorkerResult rename(const QUrl &src, const QUrl &dest, JobFlags flags) override;
    WorkerResult symlink(const QString &target, const QUrl &dest, JobFlags flags) override;
    WorkerResult chmod(const QUrl &url, int permissions) override;
    WorkerResult chown(const QUrl &url, const QString &owner, const QString &group) override;
    WorkerResult setModificationTime(const QUrl &url, const QDateTime &mtime) override;
    WorkerResult copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags) override;
    WorkerResult del(const QUrl &url, bool isFile) override;
    WorkerResult fileSystemFreeSpace(const QUrl &url) override;

private:
    // The entry of one file; `linkTarget` is set for a symbolic link.
    UDSEntry makeEntry(const QString &name, const struct stat &st, const QByteArray *linkTarget, StatDetails details,
                       const QString &mimeType);
    QString userName(uid_t uid);
    QString groupName(gid_t gid);
    QString mimeTypeOf(const QString &path, const struct stat &st, bool useContent);
    StatDetails statDetails() const;

    void closeOpenFile();

    QMimeDatabase m_mimeDatabase;
    QHash<uid_t, QString> m_userNames;
    QHash<gid_t, QString> m_groupNames;
    int m_openFd = -1;
    QString m_openPath;
};
} // namespace Tovo
