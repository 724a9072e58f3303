/*
 * Turns mount-table entries into MMountPoint objects and answers questions about them.
 * currentMountPoints() takes the table and mountPointsFromTable() converts it entry by entry,
 * filling optional details only when their flags are set. Network, speed and feature answers come
 * from comparing the stored type name with fixed lists, without touching the file system. The
 * look-ups in List do touch it: they resolve the given path or device first, then compare it with
 * the stored fields.
 */
#include "mmountpoint.h"
#include "mmountpoint_p.h"

#include "mcanonicalpath_p.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
// Compares whole names, case included, which is why nfs, nfs3 and nfs4 each need their own entry
// in a list.
bool isOneOf(const QString &type, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (type == QLatin1String(name)) {
            return true;
        }
    }
    return false;
}

bool isNetworkType(const QString &type)
{
    return isOneOf(
        type, {"cifs", "smb3", "smbfs", "nfs", "nfs3", "nfs4", "afs", "ncpfs", "fuse.curlftpfs", "fuse.sshfs", "9p"});
}

bool isFatType(const QString &type)
{
    return isOneOf(type, {"msdos", "vfat", "fat"});
}

// The first two tests look for a substring, so "fuse.ntfs-3g" counts as well; a bare "fuseblk" has
// to match exactly.
bool isNtfsType(const QString &type)
{
    return type.contains(QLatin1String("fuse.ntfs")) || type.contains(QLatin1String("fuseblk.ntfs"))
           || type == QLatin1String("fuseblk");
}

bool isSmbType(const QString &type)
{
    return isOneOf(type, {"cifs", "smb3", "smbfs", "smb-share"});
}
} // namespace

class MMountPointPrivate
{
public:
    static MMountPoint::Ptr fromTableEntry(const MMountTableEntry &entry, MMountPoint::DetailsNeededFlags details)
    {
        MMountPoint::Ptr mount(new MMountPoint);
        MMountPointPrivate *d = mount->d;
        d->mountedFrom = entry.mountedFrom;
        d->mountPoint = entry.mountPoint;
        d->mountType = entry.mountType;
        // findByPath() compares this number with the st_dev that lstat() reports, so both must
        // have the type dev_t.
        d->deviceId = dev_t(entry.deviceId);
        if (details & MMountPoint::NeedMountOptions) {
            d->mountOptions = entry.options;
        }
        // Only sources that are paths are resolved: a device node never hangs, unlike a mount point.
        if ((details & MMountPoint::NeedRealDeviceName) && entry.mountedFrom.startsWith(QLatin1Char('/'))) {
            // A source that cannot be resolved keeps its own name. One that is no path, such as
            // "tmpfs", does not get here and leaves the real device name empty.
            const QString resolved = MCoreAddonsPrivate::canonicalFilePath(entry.mountedFrom);
            d->realDeviceName = resolved.isEmpty() ? entry.mountedFrom : resolved;
        }
        return mount;
    }

    QString mountedFrom;
    QString realDeviceName;
    QString mountPoint;
    QString mountType;
    QStringList mountOptions;
    dev_t deviceId = 0;
    bool isNetwork = false;
};

MMountPoint::MMountPoint()
    : d(new MMountPointPrivate)
{ }

MMountPoint::~MMountPoint()
{
    delete d;
}

MMountPoint::List MMountPoint::possibleMountPoints(DetailsNeededFlags)
{
    return List();
}

MMountPoint::List MMountPoint::currentMountPoints(DetailsNeededFlags infoNeeded)
{
    return mountPointsFromTable(MMountTable::current(), infoNeeded);
}

MMountPoint::List mountPointsFromTable(const QList<MMountTableEntry> &table, MMountPoint::DetailsNeededFlags details)
{
    MMountPoint::List result;
    result.reserve(table.size());
    for (const MMountTableEntry &entry : table) {
        result.append(MMountPointPrivate::fromTableEntry(entry, details));
    }
    return result;
}

QString MMountPoint::mountedFrom() const
{
    return d->mountedFrom;
}

QString MMountPoint::realDeviceName() const
{
    return d->realDeviceName;
}

QString MMountPoint::mountPoint() const
{
    return d->mountPoint;
}

QString MMountPoint::mountType() const
{
    return d->mountType;
}

QStringList MMountPoint::mountOptions() const
{
    return d->mountOptions;
}

dev_t MMountPoint::deviceId() const
{
    return d->deviceId;
}

bool MMountPoint::isOnNetwork() const
{
    return d->isNetwork || isNetworkType(d->mountType);
}

bool MMountPoint::probablySlow() const
{
    return isOnNetwork() || isOneOf(d->mountType, {"subfs", "autofs", "fuse.tovo-fuse"});
}

bool MMountPoint::testFileSystemFlag(FileSystemFlag flag) const
{
    switch (flag) {
    case SupportsChmod:
    case SupportsChown:
    case SupportsUTime:
    case SupportsSymlinks:
        // A type on none of these lists, ext4 for example, is taken to have all four features.
        return !isFatType(d->mountType) && !isNtfsType(d->mountType) && !isSmbType(d->mountType);
    case CaseInsensitive:
        return isFatType(d->mountType);
    }
    // Reached only with a value outside the enumeration, which counts as an unsupported feature.
    return false;
}

MMountPoint::List::List() = default;

MMountPoint::Ptr MMountPoint::List::findByPath(const QString &path) const
{
    const QString canonical = MCoreAddonsPrivate::canonicalFilePath(path);
    // When the path cannot be resolved its parent folder stands in: a missing /mnt/a/new.txt is
    // looked up as /mnt/a. If that is missing too, lstat() fails and the result is null.
    const QString realPath = !canonical.isEmpty() ? canonical : QFileInfo(path).absolutePath();
    struct stat buffer;
    if (realPath.isEmpty() || ::lstat(QFile::encodeName(realPath).constData(), &buffer) != 0) {
        return Ptr();
    }
    // Every candidate's mount point is a leading part of the same path, so the longest is the
    // innermost: for /mnt/a/x on the same device, /mnt/a beats "/". With >= the later entry wins
    // when two mounts share one mount point.
    Ptr best;
    for (const Ptr &mount : *this) {
        // A mount point holds a path only at a '/' boundary: "/mnt/a" does not hold "/mnt/ab".
        if (mount->deviceId() == buffer.st_dev && MMountTable::holdsPath(mount->mountPoint(), realPath)
            && (!best || mount->mountPoint().size() >= best->mountPoint().size())) {
            best = mount;
        }
    }
    return best;
}

MMountPoint::Ptr MMountPoint::List::findByDevice(const QString &device) const
{
    const QString realDevice = MCoreAddonsPrivate::canonicalFilePath(device);
    // Without this return an empty name would equal the empty realDeviceName() of the first mount
    // that has none.
    if (realDevice.isEmpty()) {
        return Ptr();
    }
    // realDeviceName() is filled only in lists built with NeedRealDeviceName; in others a mount
    // matches only if its source is already the resolved path. The first match wins, unlike in
    // findByPath().
    for (const Ptr &mount : *this) {
        if (mount->realDeviceName() == realDevice || mount->mountedFrom() == realDevice) {
            return mount;
        }
    }
    return Ptr();
}

QDebug operator<<(QDebug debug, const MMountPoint::Ptr &mountPoint)
{
    // Restores the stream's settings on return, so that nospace() does not affect what the caller
    // prints next.
    const QDebugStateSaver saver(debug);
    if (!mountPoint) {
        debug << "QDebug operator<< called on a null MMountPoint::Ptr";
        return debug;
    }
    debug.nospace() << "MMountPoint ["
                    << "Mounted from: " << mountPoint->mountedFrom()
                    << ", device name: " << mountPoint->realDeviceName()
                    << ", mount point: " << mountPoint->mountPoint() << ", mount type: " << mountPoint->mountType()
                    << "]";
    return debug;
}
