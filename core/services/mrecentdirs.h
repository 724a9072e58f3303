#pragma once
// The three folders the user chose most recently in file dialogs, one list per file class, kept
// in group "Recent Dirs" of the application's configuration.
//
// A file class names what the dialog picks, such as ":images"; a class shorter than two
// characters or without the leading ':' is ":default". The key is the class without its ':'
// ("images"); a class starting with "::" is used as written.
#include "tovocore_export.h"
#include <QString>
#include <QStringList>

class TOVOCORE_EXPORT MRecentDirs
{
public:
    // Most recent first; never empty: with nothing stored, the user's documents folder.
    static QStringList list(const QString &fileClass);
    // The first of list().
    static QString dir(const QString &fileClass);
    // Puts the folder first, once, and keeps three.
    static void add(const QString &fileClass, const QString &directory);

private:
    MRecentDirs() = delete;
};
