#pragma once
// The Samba user shares of the current user: folders shared over SMB through "net usershare",
// without editing the server's configuration.
//
// The list is read with the system tools "net" and "testparm" when the registry is made, and again
// whenever the server's user-share folder changes. Queries answer from the list in memory; the
// setters, save() and remove() of MSambaShareData run the tools, blocking the calling thread for
// up to 30 s each. Meant for the main thread; nothing is locked.
#include "msambasharedata.h"
#include "tovocore_export.h"
#include <QList>
#include <QObject>
#include <QScopedPointer>
#include <QStringList>

class MSambaSharePrivate;

class TOVOCORE_EXPORT MSambaShare : public QObject
{
    Q_OBJECT
public:
    // The process-wide registry, made on first use; null once it was destroyed at exit.
    static MSambaShare *instance();
    ~MSambaShare() override;

    // Whether some share's path is exactly `path` (no trailing '/' is added or dropped).
    bool isDirectoryShared(const QString &path) const;
    // The name has no forbidden character and is neither a user's nor an existing share's.
    bool isShareNameAvailable(const QString &name) const;
    // Ordered by name.
    QStringList shareNames() const;
    // Each shared folder once, in the order of the share names.
    QStringList sharedDirectories() const;
    // An empty share when the name is unknown.
    MSambaShareData getShareByName(const QString &name) const;
    QList<MSambaShareData> getSharesByPath(const QString &path) const;
    // The error output of the last "net usershare add" or "net usershare delete".
    QString lastSystemErrorString() const;
    // Whether the server lets guests use user shares (asks "testparm").
    bool areGuestsAllowed() const;

Q_SIGNALS:
    // The share list was read again.
    void changed();

private:
    MSambaShare();
    friend class MSambaShareSingleton;
    friend class MSambaShareData;
    friend class MSambaSharePrivate;
    QScopedPointer<MSambaSharePrivate> d;
};
