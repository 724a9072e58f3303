#include "mnfsshare.h"
#include "mconfig.h"
#include "mconfiggroup.h"
#include "mfileutils.h"
#include "mnfsexports_p.h"
#include "tovocorelogging.h"

#include <QFileInfo>
#include <QSet>

namespace {
// Exports files are a few lines; anything far larger is not one.
constexpr qint64 MaxExportsFileSize = 4 << 20;
} // namespace

class MNFSSharePrivate
{
public:
    void findExportsFile();
    void readExportsFile();

    QSet<QString> folders; // each ending in '/'
    QString exportsFile;
};

void MNFSSharePrivate::findExportsFile()
{
    const MConfig config(QStringLiteral("mnfsshare"), MConfig::NoGlobals);
    exportsFile = config.group(QStringLiteral("General")).readPathEntry(QStringLiteral("exportsFile"), QString());
    if (!exportsFile.isEmpty() && QFileInfo::exists(exportsFile)) {
        return;
    }
    const QString system = QStringLiteral("/etc/exports");
    exportsFile = QFileInfo::exists(system) ? system : QString();
}

void MNFSSharePrivate::readExportsFile()
{
    QByteArray text;
    QString error;
    if (!MFileUtils::readRegularFile(exportsFile, MaxExportsFileSize, &text, &error)) {
        qCWarning(logCategoryCore) << "MNFSShare: Could not open" << exportsFile << ":" << error;
        return;
    }
    const QStringList exported = MNFSExports::exportedFolders(text);
    folders = QSet<QString>(exported.cbegin(), exported.cend());
}

class MNFSShareSingleton
{
public:
    MNFSShare instance;
};

Q_GLOBAL_STATIC(MNFSShareSingleton, s_nfsShare)

MNFSShare::MNFSShare()
    : d(new MNFSSharePrivate)
{
    d->findExportsFile();
    if (!d->exportsFile.isEmpty()) {
        d->readExportsFile();
    }
}

MNFSShare::~MNFSShare() = default;

MNFSShare *MNFSShare::instance()
{
    MNFSShareSingleton *singleton = s_nfsShare();
    return singleton ? &singleton->instance : nullptr;
}

bool MNFSShare::isDirectoryShared(const QString &path) const
{
    if (path.isEmpty()) {
        return false;
    }
    return d->folders.contains(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
}

QString MNFSShare::exportsFile() const
{
    return d->exportsFile;
}
