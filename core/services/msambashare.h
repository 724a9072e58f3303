#pragma once
// The Samba user shares of the current user. This build reads none, so no folder is shared.
#include "tovocore_export.h"
#include <QObject>
#include <QScopedPointer>

class MSambaSharePrivate;

class TOVOCORE_EXPORT MSambaShare : public QObject
{
    Q_OBJECT
public:
    // The process-wide registry, made on first use; null once it was destroyed at exit.
    static MSambaShare *instance();
    ~MSambaShare() override;

    // Whether some share's path is exactly `path`.
    bool isDirectoryShared(const QString &path) const;

Q_SIGNALS:
    // The share list was read again.
    void changed();

private:
    MSambaShare();
    friend class MSambaShareSingleton;
    QScopedPointer<MSambaSharePrivate> d;
};
