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

// Local paths are bytes: `native` is what the system calls take, `path` only shows it. A name
// that is not valid UTF-8 has a display form (with U+FFFD) that leads nowhere, so nothing may
// ever go back from `path` to the file.
struct LocalPath
{
    QString path;
    QByteArray native;

    static LocalPath fromNative(const QByteArray &native);
    LocalPath child(const QByteArray &name) const;
};

// The exact bytes of a file URL's path, through its percent-encoded form, so that "%FF%FE"
// names the bytes FF FE; a decode to QString first would turn them into U+FFFD. Only absolute
// local paths without NUL: a NUL would cut the path short in every system call.
bool localPathFromUrl(const QUrl &url, LocalPath &out);
// The file URL naming exactly these bytes; localPathFromUrl() gives them back.
QUrl urlFromLocalPath(const QByteArray &native);
// Whether the display form of a name leads back to its bytes. Names that do not decode to
// valid UTF-8 (or lose a byte order mark in the decode) do not.
bool hasFaithfulDisplayName(const QByteArray &name);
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

// chmod() that never follows a final symbolic link: a link fails with EOPNOTSUPP, as Linux
// keeps no mode of a link's own. The path is looked at once, through an O_PATH descriptor, so
// a link planted after that look cannot send the change to its target.
int changeModeNoFollow(const char *path, mode_t mode);
// The way without /proc: through a descriptor of the file itself, opened without following a
// link and only if it is still the file `expected` describes. Only regular files and folders
// that can be opened for reading; anything else fails with EOPNOTSUPP.
int changeModeByOpening(const char *path, const struct stat &expected, mode_t mode);

} // namespace Tovo
