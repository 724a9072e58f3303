#pragma once
// What kind of file system holds a local path.
#include "mcoreaddons_export.h"
#include <QString>

namespace MFileSystemType {
// The numbers are relied on by callers: never renumber.
enum Type {
    Unknown = 0,
    Nfs = 1,
    Smb = 2,
    Fat = 3,
    Ramfs = 4,
    Other = 5,
    Ntfs = 6,
    Exfat = 7,
    Fuse = 8,
};

// By the statfs(2) magic number of the path; a path that does not exist asks its nearest existing
// parent. A FUSE mount is told by its type in the mount table: "fuseblk" (ntfs-3g and friends) and
// FUSE types naming NTFS or exFAT count as those, any other as Fuse.
MCOREADDONS_EXPORT Type fileSystemType(const QString &path);
// A short name for messages ("NFS", "SMB", "FAT", "NTFS", ...).
MCOREADDONS_EXPORT QString fileSystemName(Type type);
// The classification of a FUSE mount by its mount-table type.
MCOREADDONS_EXPORT Type fuseTypeFromMountType(const QString &mountType);
} // namespace MFileSystemType
