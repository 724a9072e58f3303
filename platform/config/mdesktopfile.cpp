/*
 * Looks up desktop entry fields through MConfig, copies entries, and decides whether one may be
 * run. The field readers share desktopGroup(), and the type tests compare the text of readType()
 * exactly, case included. actions() and copyTo() go on to other groups of the same configuration.
 * The two static checks never parse the file: they judge by its path and file system state alone.
 */
#include "mdesktopfile.h"

#include "mcanonicalpath_p.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString &desktopEntryGroup()
{
    static const QString name = QStringLiteral("Desktop Entry");
    return name;
}

// The folder is canonicalised here, but `path` must come in canonical. The slash test keeps
// siblings out: with "/usr/share/applications", "/usr/share/applications-old/a.desktop" passes
// startsWith() but has '-' where '/' is required. The folder itself is not inside.
bool isInside(const QString &path, const QString &folder)
{
    const QString canonicalFolder = MCoreAddonsPrivate::canonicalFilePath(folder);
    return !canonicalFolder.isEmpty() && path.startsWith(canonicalFolder) && path.size() > canonicalFolder.size()
           && path.at(canonicalFolder.size()) == QLatin1Char('/');
}

// Folders that don't exist may be listed: isInside() gets an empty canonical path for them and
// answers false.
QStringList trustedFolders()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QStringList configFolders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString &folder : configFolders) {
        folders << folder + QLatin1String("/autostart");
    }
    return folders;
}
} // namespace

// A relative path is fixed against the current folder now, so a later change of folder cannot
// redirect it.
MDesktopFile::MDesktopFile(const QString &path)
    : MConfig(path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath(), SimpleConfig)
{ }

MDesktopFile::~MDesktopFile() = default;

MConfigGroup MDesktopFile::desktopGroup() const
{
    return MConfigGroup(this, desktopEntryGroup());
}

QString MDesktopFile::readType() const
{
    return desktopGroup().readEntry("Type", QString());
}

QString MDesktopFile::readIcon() const
{
    return desktopGroup().readEntry("Icon", QString());
}

QString MDesktopFile::readName() const
{
    return desktopGroup().readLocalizedEntry(QStringLiteral("Name"));
}

QString MDesktopFile::readGenericName() const
{
    return desktopGroup().readLocalizedEntry(QStringLiteral("GenericName"));
}

QString MDesktopFile::readComment() const
{
    return desktopGroup().readLocalizedEntry(QStringLiteral("Comment"));
}

QString MDesktopFile::readUrl() const
{
    return desktopGroup().readPathEntry(QStringLiteral("URL"), QString());
}

bool MDesktopFile::hasLinkType() const
{
    return readType() == QLatin1String("Link");
}

bool MDesktopFile::hasApplicationType() const
{
    return readType() == QLatin1String("Application");
}

bool MDesktopFile::hasDeviceType() const
{
    return readType() == QLatin1String("FSDevice");
}

QList<MDesktopFileAction> MDesktopFile::actions() const
{
    QList<MDesktopFileAction> result;
    const QString path = filePath();
    const QStringList keys = desktopGroup().readXdgListEntry(QStringLiteral("Actions"));
    for (const QString &key : keys) {
        // A separator has no group of its own, so it must be taken before the hasGroup() test,
        // which would drop it.
        if (key == QLatin1String("_SEPARATOR_")) {
            result << MDesktopFileAction(key, QString(), QString(), QString(), path);
            continue;
        }
        const QString groupName = QLatin1String("Desktop Action ") + key;
        if (!hasGroup(groupName)) {
            continue;
        }
        const MConfigGroup group(this, groupName);
        result << MDesktopFileAction(key, group.readLocalizedEntry(QStringLiteral("Name")),
                                     group.readEntry("Icon", QString()), group.readEntry("Exec", QString()), path);
    }
    return result;
}

MDesktopFile *MDesktopFile::copyTo(const QString &path) const
{
    auto *copy = new MDesktopFile(path);
    // The copy holds exactly this entry: groups only the target had are dropped.
    for (const QString &name : copy->groupList()) {
        if (!hasGroup(name)) {
            copy->deleteGroup(name);
        }
    }
    for (const QString &name : groupList()) {
        MConfigGroup target(copy, name);
        const QMap<QString, QString> entries = entryMap(name);
        // Without this pass, a key only the target had, say an Icon this entry lacks, would
        // survive beside the copied ones.
        for (const QString &key : target.keyList()) {
            if (!entries.contains(key)) {
                target.deleteEntry(key);
            }
        }
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            target.writeEntry(it.key(), it.value());
        }
    }
    // Nothing is returned unless the write succeeded, so the copy is freed here on failure.
    if (!copy->sync()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool MDesktopFile::isDesktopFile(const QString &path)
{
    return path.endsWith(QLatin1String(".desktop")) && QFileInfo(path).isFile();
}

bool MDesktopFile::isAuthorizedDesktopFile(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    // Links are resolved before the folder test, so a link placed in a listed folder counts by
    // where its target lies.
    const QString canonical = MCoreAddonsPrivate::canonicalFilePath(path);
    if (canonical.isEmpty()) {
        return false;
    }
    const QStringList folders = trustedFolders();
    for (const QString &folder : folders) {
        if (isInside(canonical, folder)) {
            return true;
        }
    }
    struct stat buffer;
    // Outside those folders only a regular file can pass; a folder's execute bit means search
    // permission.
    if (::stat(QFile::encodeName(canonical).constData(), &buffer) != 0 || !S_ISREG(buffer.st_mode)) {
        return false;
    }
    // The execute bit marks trust only when we or root set it.
    const bool ownedByUs = buffer.st_uid == ::geteuid() || buffer.st_uid == 0;
    // Only the owner's bit counts: mode 0744 passes, while 0644 and 0655 fail.
    return ownedByUs && (buffer.st_mode & S_IXUSR);
}
