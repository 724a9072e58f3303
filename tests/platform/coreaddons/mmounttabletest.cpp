// The mount-table parser on fixtures, and the real table of this process.
#include "mmounttable.h"
#include "mfilesystemtype.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

class MMountTableTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse();
    void brokenLines_data();
    void brokenLines();
    void holdsPath_data();
    void holdsPath();
    void realTable();
    void fileSystemType();
    void fuseTypes_data();
    void fuseTypes();
};

void MMountTableTest::parse()
{
    // The lines carry one, two and no optional fields before the "-", so the parser has to look
    // for the separator and cannot count columns.
    const QByteArray text = "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
                            "36 22 0:44 / /mnt/my\\040disk rw master:1 shared:7 - nfs4 server:/e\\134x rw,vers=4.2\n"
                            "40 22 65536:1048575 / /srv rw - fuseblk /dev/sdb1 ro\n";
    int broken = -1;
    const QList<MMountTableEntry> table = MMountTable::parseMountInfo(text, &broken);
    QCOMPARE(broken, 0);
    QCOMPARE(table.size(), 3);
    QCOMPARE(table.at(0).mountPoint, QStringLiteral("/"));
    QCOMPARE(table.at(0).mountType, QStringLiteral("ext4"));
    QCOMPARE(table.at(0).mountedFrom, QStringLiteral("/dev/nvme0n1p2"));
    // Options from both sides of the separator are merged, and the "rw" that occurs in both is
    // listed once.
    QCOMPARE(table.at(0).options,
             QStringList({QStringLiteral("rw"), QStringLiteral("relatime"), QStringLiteral("errors=remount-ro")}));
    QCOMPARE(table.at(0).deviceId, quint64(makedev(259, 2)));
    // Escapes decoded, optional fields of any number skipped.
    QCOMPARE(table.at(1).mountPoint, QStringLiteral("/mnt/my disk"));
    // \134 is the octal code of a backslash, so "e\134x" becomes "e\x"; in the same way \040 gave
    // the blank in the mount point.
    QCOMPARE(table.at(1).mountedFrom, QStringLiteral("server:/e\\x"));
    QCOMPARE(table.at(1).mountType, QStringLiteral("nfs4"));
    // Device numbers beyond 16 bits keep every bit.
    QCOMPARE(table.at(2).deviceId, quint64(makedev(65536, 1048575)));
    // Makes sure the sample really needs more than 32 bits; otherwise an id cut to 32 bits could
    // still pass the comparison above.
    QVERIFY(table.at(2).deviceId > 0xFFFFFFFFULL);
}

void MMountTableTest::brokenLines_data()
{
    QTest::addColumn<QByteArray>("line");
    // Without the "-" nothing marks where the optional fields end and the file system type begins.
    QTest::newRow("no separator") << QByteArray("22 1 8:1 / / rw ext4 /dev/sda1 rw");
    QTest::newRow("too short") << QByteArray("22 1 8:1 / / rw -");
    QTest::newRow("bad device") << QByteArray("22 1 8-1 / / rw - ext4 /dev/sda1 rw");
    QTest::newRow("negative id") << QByteArray("-2 1 8:1 / / rw - ext4 /dev/sda1 rw");
    QTest::newRow("relative mount point") << QByteArray("22 1 8:1 / mnt rw - ext4 /dev/sda1 rw");
    // The length is passed explicitly because the data contains a NUL, at which the array would
    // otherwise end.
    QTest::newRow("binary") << QByteArray("\x01\xff\0\x7f garbage", 13);
    // This row is not really broken; brokenLines() treats it apart by its name.
    QTest::newRow("lone backslash") << QByteArray("22 1 8:1 / /a\\ rw - ext4 /dev/sda1 rw");
}

// A broken line is skipped and counted; the good lines around it are kept.
void MMountTableTest::brokenLines()
{
    QFETCH(QByteArray, line);
    // The same good line is used before and after, and both copies must be kept, so equal entries
    // are not merged.
    const QByteArray good = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    int broken = 0;
    const QList<MMountTableEntry> table = MMountTable::parseMountInfo(good + line + '\n' + good, &broken);
    // Here all three lines are valid, which puts the tested one at index 1.
    if (QByteArray(QTest::currentDataTag()) == "lone backslash") {
        QCOMPARE(broken, 0); // a backslash without octal digits stays as it is
        QCOMPARE(table.at(1).mountPoint, QStringLiteral("/a\\"));
        return;
    }
    QCOMPARE(broken, 1);
    QCOMPARE(table.size(), 2);
}

void MMountTableTest::holdsPath_data()
{
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("holds");
    QTest::newRow("itself") << QStringLiteral("/mnt/a") << QStringLiteral("/mnt/a") << true;
    QTest::newRow("inside") << QStringLiteral("/mnt/a") << QStringLiteral("/mnt/a/b") << true;
    // Comparing text alone would accept "/mnt/ab" under "/mnt/a"; the match has to end at a path
    // separator.
    QTest::newRow("prefix only") << QStringLiteral("/mnt/a") << QStringLiteral("/mnt/ab") << false;
    // The root already ends with a slash, so appending another before comparing would match
    // nothing below it.
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/mnt/ab") << true;
    QTest::newRow("parent") << QStringLiteral("/mnt/a") << QStringLiteral("/mnt") << false;
}

void MMountTableTest::holdsPath()
{
    QFETCH(QString, mountPoint);
    QFETCH(QString, path);
    // QTEST compares the result with the "holds" column of the current row.
    QTEST(MMountTable::holdsPath(mountPoint, path), "holds");
}

// The table of this very process holds the mount of a temporary folder, found by device and prefix.
void MMountTableTest::realTable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(dir.path()).constData(), &info), 0);
    const QList<MMountTableEntry> table = MMountTable::current();
    QVERIFY(!table.isEmpty());
    // The path alone could match several mounts, such as a parent's, so the device number from
    // stat() is passed along with it.
    const MMountTableEntry *entry = MMountTable::findByPath(table, dir.path(), quint64(info.st_dev));
    QVERIFY(entry);
    QVERIFY(MMountTable::holdsPath(entry->mountPoint, dir.path()));
    // Adding 2 to the power of 32 leaves the low 32 bits alone, so the lookup must compare the
    // whole 64-bit number to find nothing.
    QVERIFY(!MMountTable::findByPath(table, dir.path(), quint64(info.st_dev) + 0x100000000ULL));
}

void MMountTableTest::fileSystemType()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const MFileSystemType::Type type = MFileSystemType::fileSystemType(dir.path());
    QVERIFY(type != MFileSystemType::Unknown);
    // A missing path is answered for its nearest existing parent.
    QCOMPARE(MFileSystemType::fileSystemType(dir.path() + QStringLiteral("/missing/deeper")), type);
    // /proc is a real mount but none of the specially named types, so it gives Other, whereas the
    // empty path below gives Unknown.
    QCOMPARE(MFileSystemType::fileSystemType(QStringLiteral("/proc/self")), MFileSystemType::Other);
    QCOMPARE(MFileSystemType::fileSystemType(QString()), MFileSystemType::Unknown);
    QCOMPARE(MFileSystemType::fileSystemName(MFileSystemType::Fat), QStringLiteral("FAT"));
    QCOMPARE(MFileSystemType::fileSystemName(MFileSystemType::Ntfs), QStringLiteral("NTFS"));
    QCOMPARE(MFileSystemType::fileSystemName(MFileSystemType::Exfat), QStringLiteral("ExFAT"));
    // The numbers are fixed as well as the names, so inserting or reordering enumerators fails
    // here.
    QCOMPARE(int(MFileSystemType::Fat), 3);
    QCOMPARE(int(MFileSystemType::Ntfs), 6);
    QCOMPARE(int(MFileSystemType::Exfat), 7);
}

void MMountTableTest::fuseTypes_data()
{
    QTest::addColumn<QString>("mountType");
    QTest::addColumn<int>("type");
    // "fuseblk" does not say which file system lies behind it; it is answered as NTFS.
    QTest::newRow("fuseblk") << QStringLiteral("fuseblk") << int(MFileSystemType::Ntfs);
    QTest::newRow("ntfs-3g") << QStringLiteral("fuse.ntfs-3g") << int(MFileSystemType::Ntfs);
    QTest::newRow("exfat") << QStringLiteral("fuse.exfat") << int(MFileSystemType::Exfat);
    // A FUSE type without a more specific answer falls back to the general Fuse.
    QTest::newRow("sshfs") << QStringLiteral("fuse.sshfs") << int(MFileSystemType::Fuse);
}

void MMountTableTest::fuseTypes()
{
    QFETCH(QString, mountType);
    // The enum is converted to int because the column is declared as int, and QTEST needs both
    // types to match.
    QTEST(int(MFileSystemType::fuseTypeFromMountType(mountType)), "type");
}

QTEST_GUILESS_MAIN(MMountTableTest)
#include "mmounttabletest.moc"
