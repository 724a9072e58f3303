#pragma once
// File-name helpers.
#include "mcoreaddons_export.h"
#include <QFlags>
#include <QString>
#include <QUrl>

struct stat;

namespace MFileUtils {
// Another name for an existing file, with a counter before the extension:
// "report.txt" -> "report (1).txt", "report (1).txt" -> "report (2).txt",
// "archive.tar.gz" -> "archive (1).tar.gz", "notes" -> "notes (1)", ".profile" -> ".profile (1)".
// Extensions are the ones the MIME database knows (so "tar.gz" stays whole), else the part
// after the last dot.
MCOREADDONS_EXPORT QString makeSuggestedName(const QString &oldName);

// makeSuggestedName() repeated until the name is free in the local folder baseUrl (a dangling
// symbolic link counts as taken). For a folder that is not local the first suggestion is
// returned unchecked.
MCOREADDONS_EXPORT QString suggestName(const QUrl &baseUrl, const QString &oldName);

// Reads a whole regular file of at most maxSize bytes (links followed). A FIFO, device, socket or
// folder is refused without waiting for a writer, and so is a file that grows past maxSize while
// being read; files of /proc, which report size 0, are read to their end within the bound.
// On failure `contents` is left empty and `error`, when given, says why. `status`, when given,
// receives what fstat() said of the opened file before it was read, so a caller that records a
// file's size and time needs no second look; its st_mode is 0 when the file could not be opened.
MCOREADDONS_EXPORT bool readRegularFile(const QString &path, qint64 maxSize, QByteArray *contents,
                                        QString *error = nullptr, struct stat *status = nullptr);

enum class ReplaceFlag {
    NoFlags = 0,
    // Synced to disk before it replaces the old file, so a crash leaves the old file or the new
    // one. Without it a crash may also leave an empty or partial file: fine for a cache that
    // checks what it reads, and much cheaper.
    Durable = 1,
};
Q_DECLARE_FLAGS(ReplaceFlags, ReplaceFlag)

// Replaces the file at `path` (a link's target, for a link) with `data`: written to a new file
// beside it and renamed over it, so readers see the old file or the new one, never a part. A new
// file gets `newFileMode`, owner only unless said otherwise, from its creation on; an existing
// file keeps its mode. On failure the old file is untouched and `error`, when given, says why.
MCOREADDONS_EXPORT bool replaceFile(const QString &path, const QByteArray &data, ReplaceFlags flags,
                                    QString *error = nullptr, uint newFileMode = 0600);
} // namespace MFileUtils

Q_DECLARE_OPERATORS_FOR_FLAGS(MFileUtils::ReplaceFlags)
