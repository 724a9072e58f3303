/*
 * Classifies the file system under a local path by asking statfs(2), climbing to the nearest
 * existing parent when the path is missing. Types set for tests are looked up first and bypass the
 * kernel when one matches. A FUSE magic number says nothing about the format behind it, so that
 * case takes a second step through the mount table. The only shared state is the list of test
 * types, guarded by its own mutex; nothing else is kept between calls.
 */
#include "mfilesystemtype.h"
#include "mfilesystemtype_p.h"
#include "mmounttable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace MFileSystemType {

namespace {
// statfs(2) magic numbers; linux/magic.h lacks several of them.
constexpr unsigned long NfsMagic = 0x6969;
constexpr unsigned long SmbMagic = 0x517b;
constexpr unsigned long CifsMagic = 0xff534d42;
constexpr unsigned long Smb2Magic = 0xfe534d42;
constexpr unsigned long MsdosMagic = 0x4d44;
constexpr unsigned long RamfsMagic = 0x858458f6;
constexpr unsigned long TmpfsMagic = 0x01021994;
constexpr unsigned long NtfsMagic = 0x5346544e;
constexpr unsigned long Ntfs3Magic = 0x7366746e;
constexpr unsigned long ExfatMagic = 0x2011bab0;
constexpr unsigned long FuseMagic = 0x65735546;

struct TestTypes
{
    QMutex mutex;
    QList<QPair<QString, Type>> prefixes;
};

TestTypes &testTypes()
{
    static TestTypes types;
    return types;
}

// The type the tests gave the path, or Unknown.
Type testTypeOf(const QString &absolutePath)
{
    // Both sides of the comparison are absolute and cleaned: the caller cleans the path,
    // setTypesForTesting() the prefixes.
    TestTypes &types = testTypes();
    const QMutexLocker locker(&types.mutex);
    Type found = Unknown;
    qsizetype longest = -1;
    for (const auto &[prefix, type] : std::as_const(types.prefixes)) {
        // A prefix matches whole path components: "/mnt/a" covers "/mnt/a/x" but not "/mnt/ab".
        // The at() call stays in range because a path that starts with the prefix without
        // equalling it is longer. The endsWith() test serves the root "/", which already ends in
        // its slash.
        const bool below =
            absolutePath == prefix
            || (absolutePath.startsWith(prefix)
                && (prefix.endsWith(QLatin1Char('/')) || absolutePath.at(prefix.size()) == QLatin1Char('/')));
        if (below && prefix.size() > longest) {
            longest = prefix.size();
            found = type;
        }
    }
    return found;
}

Type typeOfFuseMount(const QByteArray &path)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0) {
        return Fuse;
    }
    const QList<MMountTableEntry> table = MMountTable::current();
    // The device number from stat() goes along with the path to pick the mount entry. Without an
    // entry the answer stays the general Fuse.
    const MMountTableEntry *entry = MMountTable::findByPath(table, QFile::decodeName(path), quint64(info.st_dev));
    return entry ? fuseTypeFromMountType(entry->mountType) : Fuse;
}
} // namespace

Type fuseTypeFromMountType(const QString &mountType)
{
    if (mountType == QLatin1String("fuseblk") || mountType.contains(QLatin1String("ntfs"))) {
        return Ntfs;
    }
    if (mountType.contains(QLatin1String("exfat"))) {
        return Exfat;
    }
    return Fuse;
}

Type fileSystemType(const QString &path)
{
    if (path.isEmpty()) {
        return Unknown;
    }
    QString current = QFileInfo(path).absoluteFilePath();
    // Unknown means no test type here, so a longer prefix set to Unknown gives one subfolder its
    // real answer back.
    if (const Type tested = testTypeOf(QDir::cleanPath(current)); tested != Unknown) {
        return tested;
    }
    for (;;) {
        const QByteArray encoded = QFile::encodeName(current);
        struct statfs info;
        if (::statfs(encoded.constData(), &info) == 0) {
            // The mask keeps the low 32 bits: a signed 32-bit f_type of 0xff534d42 would widen to
            // 0xffffffffff534d42 and match no case.
            switch (static_cast<unsigned long>(info.f_type) & 0xffffffffUL) {
            case NfsMagic:
                return Nfs;
            case SmbMagic:
            case CifsMagic:
            case Smb2Magic:
                return Smb;
            case MsdosMagic:
                return Fat;
            case RamfsMagic:
            case TmpfsMagic:
                return Ramfs;
            case NtfsMagic:
            case Ntfs3Magic:
                return Ntfs;
            case ExfatMagic:
                return Exfat;
            case FuseMagic:
                return typeOfFuseMount(encoded);
            default:
                return Other;
            }
        }
        // Only a missing name or a non-folder in the middle of the path sends the search upwards.
        // Other errors, such as denied access, end it, since a parent may lie on a different file
        // system.
        if (errno != ENOENT && errno != ENOTDIR) {
            return Unknown;
        }
        const QString parent = QFileInfo(current).absolutePath();
        // The root is its own parent, which ends the climb.
        if (parent == current) {
            return Unknown;
        }
        current = parent;
    }
}

void setTypesForTesting(const QList<QPair<QString, Type>> &prefixes)
{
    TestTypes &types = testTypes();
    // Held while the list is cleared and refilled, so a lookup in another thread never sees half
    // of it.
    const QMutexLocker locker(&types.mutex);
    types.prefixes.clear();
    for (const auto &[prefix, type] : prefixes) {
        types.prefixes.append({QDir::cleanPath(QFileInfo(prefix).absoluteFilePath()), type});
    }
}

QString fileSystemName(Type type)
{
    switch (type) {
    case Nfs:
        return QStringLiteral("NFS");
    case Smb:
        return QStringLiteral("SMB");
    case Fat:
        return QStringLiteral("FAT");
    case Ramfs:
        return QStringLiteral("RAMFS");
    case Other:
        return QStringLiteral("Other");
    case Ntfs:
        return QStringLiteral("NTFS");
    case Exfat:
        return QStringLiteral("ExFAT");
    case Fuse:
        return QStringLiteral("FUSE");
    case Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

} // namespace MFileSystemType
