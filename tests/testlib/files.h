#pragma once
// Files made and read back by the tests, in their temporary folders.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace TovoTest {

// Creates or replaces the file with exactly content.
bool writeFile(const QString &path, const QByteArray &content);
// The file's content, or "<missing>" when it cannot be read.
QByteArray readFile(const QString &path);

// The same on paths given as their bytes, for names that are not UTF-8 (which QFile cannot
// reach). A missing file reads as empty.
bool writeNativeFile(const QByteArray &path, const QByteArray &content);
QByteArray readNativeFile(const QByteArray &path);
// Whether anything, a dangling link included, is at the path.
bool nativePathExists(const QByteArray &path);
// Removes the tree at the path, links not followed; false when anything stays.
bool removeNativeTree(const QByteArray &path);

// A temporary folder that also goes when it holds names that are not UTF-8, which QDir cannot
// remove.
class NativeTemporaryDir : public QTemporaryDir
{
public:
    using QTemporaryDir::QTemporaryDir;
    ~NativeTemporaryDir();

    QByteArray nativePath() const;
};

} // namespace TovoTest
