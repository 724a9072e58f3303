/*
 * Reads the icon that a desktop file or a folder's ".directory" names and filters it before
 * returning it. desktopFileIcon() and directoryIcon() both choose between the ordinary and the
 * empty icon first, then pass the choice to safeIcon() with the naming file's folder; any new
 * source of icon names has to end in the same call. safeIcon() returns a theme name without
 * looking it up, but sends paths through isIconFile(), which judges the file by stat and does not
 * open it.
 */
#include "fileitemicons_p.h"

#include "mcanonicalpath_p.h"
#include "mconfig.h"
#include "mconfiggroup.h"
#include "mdesktopfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

namespace FileItemIcons {

namespace {
// Far above any icon; a larger "icon" is not one.
constexpr qint64 MaxIconFileSize = 16 << 20;

// Expects a cleaned path. The character after the prefix must be a slash, so "/dev/null" matches
// and "/development" does not. Equality is tested first, which keeps at() within the string.
bool isUnderPseudoFileSystem(const QString &path)
{
    for (const char *root : {"/proc", "/sys", "/dev"}) {
        const QLatin1String prefix(root);
        if (path == prefix || (path.startsWith(prefix) && path.at(prefix.size()) == QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

// The path is tested as written before anything is resolved, then again in canonical form, since a
// link elsewhere may lead into one of these trees. An empty canonical path is refused.
bool isIconFile(const QString &path)
{
    if (isUnderPseudoFileSystem(QDir::cleanPath(path))) {
        return false;
    }
    const QString canonical = MCoreAddonsPrivate::canonicalFilePath(path);
    if (canonical.isEmpty() || isUnderPseudoFileSystem(canonical)) {
        return false;
    }
    struct stat info;
    return ::stat(QFile::encodeName(canonical).constData(), &info) == 0 && S_ISREG(info.st_mode)
           && info.st_size <= MaxIconFileSize;
}

// Keeps a lone "/", so the root folder does not become an empty string.
QString withoutTrailingSlash(const QString &folder)
{
    QString result = folder;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/'))) {
        result.chop(1);
    }
    return result;
}
} // namespace

QString safeIcon(const QString &icon, const QString &folder)
{
    if (icon.isEmpty()) {
        return QString();
    }
    if (icon.startsWith(QLatin1String("./"))) {
        const QString base = withoutTrailingSlash(folder);
        // Without a folder, "./x" would turn into "/x" at the file system root.
        if (base.isEmpty()) {
            return QString();
        }
        const QString resolved = base + icon.mid(1);
        const QString cleaned = QDir::cleanPath(resolved);
        const QString inside = base == QLatin1String("/") ? base : base + QLatin1Char('/');
        // The cleaned path must still lie below the folder: with folder "/a/b", "./../c.png"
        // cleans to "/a/c.png" and is refused. The folder itself must be given in clean form, as
        // "/a/../b" would never be a prefix of a cleaned path. Equal sizes mean the root folder
        // itself was named.
        if (!cleaned.startsWith(inside) || cleaned.size() == inside.size() || !isIconFile(cleaned)) {
            return QString();
        }
        return resolved;
    }
    if (icon.startsWith(QLatin1Char('/'))) {
        return isIconFile(icon) ? icon : QString();
    }
    // What is left with a slash is a relative path without "./", which has no folder to be
    // resolved against.
    if (icon.contains(QLatin1Char('/')) || icon == QLatin1String(".") || icon == QLatin1String("..")) {
        return QString();
    }
    return icon;
}

bool isTrashEmpty()
{
    const MConfig trash(QStringLiteral("trashrc"), MConfig::SimpleConfig, QStandardPaths::GenericConfigLocation);
    return trash.group(QStringLiteral("Status")).readEntry(QStringLiteral("Empty"), true);
}

QString desktopFileIcon(const QString &path)
{
    const MDesktopFile file(path);
    QString icon = file.readIcon();
    if (file.hasLinkType()) {
        const QString emptyIcon = file.desktopGroup().readEntry(QStringLiteral("EmptyIcon"), QString());
        // The trash state is asked last, so its configuration is read only for a link to the trash
        // that names an empty icon.
        if (!emptyIcon.isEmpty() && QUrl(file.readUrl(), QUrl::TolerantMode).scheme() == QLatin1String("trash")
            && isTrashEmpty()) {
            icon = emptyIcon;
        }
    }
    return safeIcon(icon, QFileInfo(path).absolutePath());
}

QString directoryIcon(const QString &folder)
{
    const QString base = withoutTrailingSlash(folder);
    const QString path = base + QLatin1String("/.directory");
    // isFile() follows links and is false for a FIFO or device: those are never opened.
    if (!QFileInfo(path).isFile()) {
        return QString();
    }
    const MDesktopFile file(path);
    QString icon = file.readIcon();
    const QString emptyIcon = file.desktopGroup().readEntry(QStringLiteral("EmptyIcon"), QString());
    // The folder is read only if an empty icon is named, and only up to the first other entry.
    if (!emptyIcon.isEmpty()) {
        QDirIterator it(base, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
        bool holdsOther = false;
        while (it.hasNext()) {
            it.next();
            if (it.fileName() != QLatin1String(".directory")) {
                holdsOther = true;
                break;
            }
        }
        if (!holdsOther) {
            icon = emptyIcon;
        }
    }
    return safeIcon(icon, base);
}

// Anything that is not a folder, a missing path included, counts as mounted; only an existing
// folder of size 0 does not.
bool countsAsMounted(const QString &folder)
{
    const QFileInfo info(folder);
    return !(info.isDir() && info.size() == 0);
}

} // namespace FileItemIcons
