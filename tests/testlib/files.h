#pragma once
// Files made and read back by the tests, in their temporary folders.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace TovoTest {

// Creates or replaces the file with exactly content.
bool writeFile(const QString &path, const QByteArray &content);
// Makes the folder `name` (with its parents) in `base`, holding a file "x" under each of
// `files`; returns its canonical path, as the watcher reports it.
QString makeFolder(const QString &base, const QString &name, const QStringList &files = {});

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

// A small real tree at `root` (made, with its parents): files with their own access bits and
// times, an empty folder, a private folder, a read-only folder holding a file, links to a file,
// a folder and nowhere, and a file whose name is not UTF-8.
bool writeSampleTree(const QByteArray &root);
// What the tree below `root` holds, one line per item in path order, links not followed:
// "PATH d MODE MTIME", "PATH f MODE MTIME SIZE:CHECKSUM" or "PATH l -> TARGET" (PATH and TARGET
// percent-encoded bytes, times in whole seconds). Two trees compare equal when a copy kept
// types, contents, link targets, modes and times.
QStringList describeTree(const QByteArray &root);

// A temporary folder on tmpfs (/dev/shm) when that is another file system than `near`; null
// when the machine has none.
std::unique_ptr<QTemporaryDir> otherFileSystemDir(const QString &near);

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
