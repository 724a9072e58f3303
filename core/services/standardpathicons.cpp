/*
 * Finds the icon name for a folder by its path text. The first lookup builds a hash from the table
 * of standard locations and later ones reuse it. Paths are compared as written: symbolic links are
 * not resolved first.
 */
#include "standardpathicons.h"

#include <QHash>
#include <QStandardPaths>

namespace {
struct StandardFolderIcon
{
    QStandardPaths::StandardLocation location;
    const char *icon;
};

// Later rows win where two locations are one folder, so the desktop comes last.
constexpr StandardFolderIcon StandardFolderIcons[] = {
    {QStandardPaths::TemplatesLocation, "folder-templates"}, {QStandardPaths::PublicShareLocation, "folder-public"},
    {QStandardPaths::MusicLocation, "folder-music"},         {QStandardPaths::MoviesLocation, "folder-videos"},
    {QStandardPaths::PicturesLocation, "folder-pictures"},   {QStandardPaths::TempLocation, "folder-temp"},
    {QStandardPaths::DownloadLocation, "folder-download"},   {QStandardPaths::DocumentsLocation, "folder-documents"},
    {QStandardPaths::DesktopLocation, "user-desktop"},
};

QHash<QString, QString> buildIconMap()
{
    QHash<QString, QString> map;
    for (const StandardFolderIcon &row : StandardFolderIcons) {
        const QStringList paths = QStandardPaths::standardLocations(row.location);
        for (const QString &path : paths) {
            // insert() replaces the icon of a path already present, which is what makes the row
            // order decide.
            map.insert(path, QString::fromLatin1(row.icon));
        }
    }
    return map;
}
} // namespace

QString iconForStandardPath(const QString &localPath)
{
    static const QHash<QString, QString> icons = buildIconMap();
    QString path = localPath;
    // The size test keeps "/" from becoming an empty path. Only one slash goes: "/a//" becomes
    // "/a/".
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return icons.value(path);
}
