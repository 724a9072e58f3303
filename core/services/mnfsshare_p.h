#pragma once
// The NFS registry's record: the exported folders and the watch on the exports file.
#include "mnfsshare.h"
#include "tovocore_export.h"
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class MDirWatch;

class MNFSSharePrivate
{
public:
    explicit MNFSSharePrivate(MNFSShare *q);
    ~MNFSSharePrivate();
    // Replaces the registry's record with a new one.
    static void restart();

    void findExportsFile();
    void readExportsFile();

    MNFSShare *const q;
    QSet<QString> folders; // each ending in '/'
    QString exportsFile;

private:
    void onWatchReport(const QString &path);

    QPointer<MDirWatch> watcher;
    // Receives the watcher's reports, so they stop when this record goes.
    QObject watchReceiver;
};

// Hooks for the tests. Each applies to what the registry does next.
namespace MNFSShareTesting {
// The system's exports file, taken when the settings name none; empty restores "/etc/exports".
TOVOCORE_TESTS_EXPORT void setSystemExportsFile(const QString &path);
// Reads the settings and the exports file again, as in a new process.
TOVOCORE_TESTS_EXPORT void restart();
} // namespace MNFSShareTesting
