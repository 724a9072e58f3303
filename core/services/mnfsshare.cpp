/*
 * Answers whether a folder is exported from a set held in memory, so a query never touches the
 * disk. Building the record picks the exports file, reads it and then watches it; a watcher report
 * for that path reads it again before changed() goes out. The registry owns one record, which
 * restart() swaps for a new one.
 */
#include "mnfsshare.h"
#include "mconfig.h"
#include "mconfiggroup.h"
#include "mdirwatch.h"
#include "mfileutils.h"
#include "mnfsexports_p.h"
#include "mnfsshare_p.h"
#include "tovocorelogging.h"

#include <QFileInfo>

namespace {
// Exports files are a few lines; anything far larger is not one.
constexpr qint64 MaxExportsFileSize = 4 << 20;
QString s_systemExportsFile;

QString systemExportsFile()
{
    return s_systemExportsFile.isEmpty() ? QStringLiteral("/etc/exports") : s_systemExportsFile;
}
} // namespace

namespace MNFSShareTesting {
void setSystemExportsFile(const QString &path)
{
    s_systemExportsFile = path;
}

void restart()
{
    MNFSSharePrivate::restart();
}
} // namespace MNFSShareTesting

MNFSSharePrivate::MNFSSharePrivate(MNFSShare *q)
    : q(q)
{
    findExportsFile();
    // Without an exports file nothing is watched and the set stays empty, until restart() builds a
    // new record.
    if (exportsFile.isEmpty()) {
        return;
    }
    readExportsFile();
    watcher = MDirWatch::self();
    watcher->addFile(exportsFile);
    // Editors save by writing in place (dirty) or by moving a new file over the old (created).
    const auto report = [this](const QString &path) { onWatchReport(path); };
    QObject::connect(watcher, &MDirWatch::dirty, &watchReceiver, report);
    QObject::connect(watcher, &MDirWatch::created, &watchReceiver, report);
}

MNFSSharePrivate::~MNFSSharePrivate()
{
    // Null when no exports file was found, or when the watcher was destroyed before this record.
    if (watcher) {
        watcher->removeFile(exportsFile);
    }
}

void MNFSSharePrivate::restart()
{
    if (MNFSShare *registry = MNFSShare::instance()) {
        registry->d.reset(); // the old record stops watching before the new one starts
        registry->d.reset(new MNFSSharePrivate(registry));
    }
}

void MNFSSharePrivate::findExportsFile()
{
    MConfig config(QStringLiteral("mnfsshare"), MConfig::NoGlobals);
    MConfigGroup general = config.group(QStringLiteral("General"));
    exportsFile = general.readPathEntry(QStringLiteral("exportsFile"), QString());
    // A configured path that does not exist falls through to the system's file, which then
    // replaces it in the settings; if that is missing too, the setting is left as it was.
    if (!exportsFile.isEmpty() && QFileInfo::exists(exportsFile)) {
        return;
    }
    const QString system = systemExportsFile();
    if (!QFileInfo::exists(system)) {
        exportsFile.clear();
        return;
    }
    exportsFile = system;
    general.writePathEntry(QStringLiteral("exportsFile"), system);
    if (!general.sync()) {
        qCWarning(logCategoryCore) << "MNFSShare: Could not write" << config.filePath();
    }
}

void MNFSSharePrivate::readExportsFile()
{
    QByteArray text;
    QString error;
    // A failed read returns before folders is assigned, so the last good set stays in use.
    if (!MFileUtils::readRegularFile(exportsFile, MaxExportsFileSize, &text, &error)) {
        qCWarning(logCategoryCore) << "MNFSShare: Could not open" << exportsFile << ":" << error;
        return;
    }
    const QStringList exported = MNFSExports::exportedFolders(text);
    folders = QSet<QString>(exported.cbegin(), exported.cend());
}

void MNFSSharePrivate::onWatchReport(const QString &path)
{
    // Any report of the thread's watcher may concern an export; only the file's own is read.
    if (path == exportsFile) {
        readExportsFile();
    }
    Q_EMIT q->changed();
}

// Q_GLOBAL_STATIC has to construct its object, and MNFSShare's constructor is private: this friend
// can call it.
class MNFSShareSingleton
{
public:
    MNFSShare instance;
};

Q_GLOBAL_STATIC(MNFSShareSingleton, s_nfsShare)

MNFSShare::MNFSShare()
    : d(new MNFSSharePrivate(this))
{ }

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
    // Only the exact folder matches: with "/srv/" in the set, "/srv" is found but "/srv/data" is
    // not.
    return d->folders.contains(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
}

QString MNFSShare::exportsFile() const
{
    return d->exportsFile;
}
