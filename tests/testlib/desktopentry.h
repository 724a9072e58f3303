#pragma once
// Desktop entries that launch tests start: written through the configuration library, so that
// any value (newlines, quotes, '%') reads back exactly.
#include <QMap>
#include <QString>

namespace TovoTest {

// Writes the group "Desktop Entry" of the file at path: "Type=Application" and "Name=<file
// name>" unless entries set them, then entries. Replaces an existing file; true on success.
bool writeDesktopEntry(const QString &path, const QMap<QString, QString> &entries);

} // namespace TovoTest
