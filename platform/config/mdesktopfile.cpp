#include "mdesktopfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {
const QString &desktopEntryGroup()
{
    static const QString name = QStringLiteral("Desktop Entry");
    return name;
}

bool isInside(const QString &path, const QString &folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    return !canonicalFolder.isEmpty() && path.startsWith(canonicalFolder) && path.size() > canonicalFolder.size()
           && path.at(canonicalFolder.size()) == QLatin1Char('/');
}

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
    return desktopGroup().readEntry("Name", QString());
}

QString MDesktopFile::readComment() const
{
    return desktopGroup().readEntry("Comment", QString());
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

bool MDesktopFile::isAuthorizedDesktopFile(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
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
    return ::stat(QFile::encodeName(canonical).constData(), &buffer) == 0 && S_ISREG(buffer.st_mode)
           && (buffer.st_mode & S_IXUSR);
}
