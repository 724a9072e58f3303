#pragma once
// The record behind MSambaShareData, filled directly by the registry when it reads the list.
#include <QSharedData>
#include <QString>

#include <atomic>

class MSambaShareDataPrivate : public QSharedData
{
public:
    // Counts path changes of every record, so the registry knows when its path index is stale:
    // a caller's copy of a registered share changes the registered record too.
    static inline std::atomic<quint64> pathChanges{0};

    QString name;
    QString path;
    QString comment;
    QString acl;
    QString guestPermission; // "y" or "n"; empty until set
};
