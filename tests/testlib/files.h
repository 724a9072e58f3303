#pragma once
// Files made and read back by the tests, in their temporary folders.
#include <QByteArray>
#include <QString>

namespace TovoTest {

// Creates or replaces the file with exactly content.
bool writeFile(const QString &path, const QByteArray &content);
// The file's content, or "<missing>" when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace TovoTest
