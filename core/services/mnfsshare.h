#pragma once
// The folders this machine exports over NFS, from the exports file, read when the registry is
// made and again whenever the file changes.
#include "tovocore_export.h"
#include <QObject>
#include <QScopedPointer>

class MNFSSharePrivate;

class TOVOCORE_EXPORT MNFSShare : public QObject
{
    Q_OBJECT
public:
    // The process-wide registry, made on first use; null once it was destroyed at exit. The
    // exports file is "exportsFile" of [General] in the "mnfsshare" settings, else "/etc/exports".
    static MNFSShare *instance();
    ~MNFSShare() override;

    // False for an empty path; a trailing '/' makes no difference.
    bool isDirectoryShared(const QString &path) const;
    // The exports file read, empty when there is none.
    QString exportsFile() const;

Q_SIGNALS:
    // The thread's folder watcher reported a change; when it was the exports file's, the file
    // was read again.
    void changed();

private:
    MNFSShare();
    friend class MNFSShareSingleton;
    friend class MNFSSharePrivate;
    QScopedPointer<MNFSSharePrivate> d;
};
