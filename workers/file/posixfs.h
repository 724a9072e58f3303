#pragma once
// The POSIX calls the "file" worker builds on: local paths from URLs, errno to error codes,
// reading links, renaming without replacing, and read and write loops.
#include "workerresult.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <sys/types.h>

struct stat;

namespace Tovo {

struct LocalPath
{
    QString path;
    QByteArray native;
};

// Only absolute local paths without NUL: a NUL would cut the path short in every system call.
bool toLocalPath(const QUrl &url, LocalPath &out);
WorkerResult malformed(const QUrl &url);

// errno to an error code; `fallback` names what the operation could not do.
int errorCodeFor(int err, int fallback);
WorkerResult failFor(int err, int fallback, const QString &path);
// The error for an existing destination that may not be replaced.
WorkerResult alreadyExists(const struct stat &st, const QString &path);

// Retries on EINTR and short writes.
bool writeAll(int fd, const char *data, size_t size);
ssize_t readSome(int fd, char *data, size_t size);
QByteArray readLinkAt(int dirFd, const char *name);
// Replaces nothing: fails with EEXIST when `to` exists, even if it appears meanwhile.
int renameNoReplace(const char *from, const char *to);

} // namespace Tovo
