/*
 * Works on the shared configuration at each call and keeps no copy of the lists here. add() reads,
 * reorders and writes back a list, while list() may return a default that it does not store.
 */
#include "mrecentdirs.h"
#include "mconfiggroup.h"
#include "msharedconfig.h"

#include <QStandardPaths>

namespace {
constexpr int MaxDirs = 3;

QString keyFor(const QString &fileClass)
{
    QString key = fileClass;
    if (key.size() < 2 || !key.startsWith(QLatin1Char(':'))) {
        key = QStringLiteral(":default");
    }
    // At least two characters are left here, so at(1) is valid; "images" without its colon has
    // become ":default" and yields "default".
    if (key.at(1) != QLatin1Char(':')) {
        key.remove(0, 1);
    }
    return key;
}

MConfigGroup recentDirsGroup()
{
    return MConfigGroup(MSharedConfig::openConfig(), QStringLiteral("Recent Dirs"));
}
} // namespace

QStringList MRecentDirs::list(const QString &fileClass)
{
    MConfigGroup group = recentDirsGroup();
    QStringList dirs = group.readPathEntry(keyFor(fileClass), QStringList());
    if (dirs.isEmpty()) {
        dirs << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    group.sync();
    return dirs;
}

QString MRecentDirs::dir(const QString &fileClass)
{
    return list(fileClass).constFirst();
}

void MRecentDirs::add(const QString &fileClass, const QString &directory)
{
    MConfigGroup group = recentDirsGroup();
    const QString key = keyFor(fileClass);
    QStringList dirs = group.readPathEntry(key, QStringList());
    // Removing first moves a known folder up: adding /b to /a /b /c gives /b /a /c, while adding
    // /d drops /c.
    dirs.removeAll(directory);
    dirs.prepend(directory);
    while (dirs.size() > MaxDirs) {
        dirs.removeLast();
    }
    group.writePathEntry(key, dirs, MConfig::Persistent);
    group.sync();
}
