#pragma once
// File-name helpers.
#include "mcoreaddons_export.h"
#include <QString>
#include <QUrl>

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
// On failure `contents` is left empty and `error`, when given, says why.
MCOREADDONS_EXPORT bool readRegularFile(const QString &path, qint64 maxSize, QByteArray *contents,
                                        QString *error = nullptr);
} // namespace MFileUtils
