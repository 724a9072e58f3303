#pragma once
// The kernel's table of mounted file systems (/proc/self/mountinfo), read without touching any
// mount point: a stat of a dead network mount can hang, the table never does.
#include "mcoreaddons_export.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct MMountTableEntry
{
    QString mountedFrom; // the source: a device path, "server:/export", "tmpfs", ...
    QString mountPoint;
    QString mountType; // as the table spells it: "ext4", "nfs4", "fuse.sshfs", "fuseblk", ...
    QStringList options; // the mount's own options, then those of its super block
    quint64 deviceId = 0; // st_dev of every file on it, from the table's major:minor
};

namespace MMountTable {
// Parses mountinfo text. Octal escapes (\040 for a blank, \011, \012, \134) are decoded; a line
// that does not have the table's shape is skipped with a warning on "wv.coreaddons.mounttable",
// and counted in `brokenLines` when given.
MCOREADDONS_EXPORT QList<MMountTableEntry> parseMountInfo(const QByteArray &text, int *brokenLines = nullptr);
// The table of the calling process; empty when it cannot be read.
MCOREADDONS_EXPORT QList<MMountTableEntry> current();
// Whether the mount point is the path or one of its parent folders: "/mnt/a" holds "/mnt/a/b"
// but not "/mnt/ab".
MCOREADDONS_EXPORT bool holdsPath(const QString &mountPoint, const QString &path);
// The entry that holds a path of device `deviceId`: the longest mount point that is the path or
// one of its parent folders (taken at a '/' boundary) with that device. Null when none.
MCOREADDONS_EXPORT const MMountTableEntry *findByPath(const QList<MMountTableEntry> &table, const QString &path,
                                                      quint64 deviceId);
} // namespace MMountTable
