#pragma once
// One mounted file system: what is mounted where, with which type and options, and what that
// means for callers (on the network, slow, which Unix features it has).
#include "tovocore_export.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>
#include <QStringList>

#include <sys/types.h>

class MMountPointPrivate;

class TOVOCORE_EXPORT MMountPoint : public QSharedData
{
public:
    using Ptr = QExplicitlySharedDataPointer<MMountPoint>;

    class TOVOCORE_EXPORT List : public QList<Ptr>
    {
    public:
        List();
        // The mount that holds the path (a missing path asks its parent folder): same device, and
        // the mount point is the path or a parent of it. The innermost such mount; null if none.
        Ptr findByPath(const QString &path) const;
        // The mount of a device (links resolved) by its real device name or source; null if none.
        Ptr findByDevice(const QString &device) const;
    };

    enum DetailsNeededFlag {
        BasicInfoNeeded = 0,
        NeedMountOptions = 1,
        NeedRealDeviceName = 2,
    };
    Q_DECLARE_FLAGS(DetailsNeededFlags, DetailsNeededFlag)

    enum FileSystemFlag {
        SupportsChmod = 0,
        SupportsChown = 1,
        SupportsUTime = 2,
        SupportsSymlinks = 3,
        CaseInsensitive = 4,
    };

    // The file systems listed in the system's file system table. None are reported: a watch on a
    // folder never keeps its file system from being unmounted, so nobody needs them.
    static List possibleMountPoints(DetailsNeededFlags infoNeeded = BasicInfoNeeded);
    // The file systems mounted now, from the kernel's mount table; no mount point is touched.
    static List currentMountPoints(DetailsNeededFlags infoNeeded = BasicInfoNeeded);

    ~MMountPoint();

    QString mountedFrom() const;
    // The device with links resolved; asked for with NeedRealDeviceName.
    QString realDeviceName() const;
    QString mountPoint() const;
    QString mountType() const;
    // Asked for with NeedMountOptions.
    QStringList mountOptions() const;
    dev_t deviceId() const;

    bool isOnNetwork() const;
    bool probablySlow() const;
    bool testFileSystemFlag(FileSystemFlag flag) const;

private:
    MMountPoint();
    friend class MMountPointPrivate;
    MMountPointPrivate *const d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MMountPoint::DetailsNeededFlags)

TOVOCORE_EXPORT QDebug operator<<(QDebug debug, const MMountPoint::Ptr &mountPoint);
