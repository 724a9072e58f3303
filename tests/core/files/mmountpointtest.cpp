// MMountPoint: type tables, look-ups by path and device over fixtures and over the real table.
#include "mmountpoint.h"
#include "mmountpoint_p.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class MMountPointTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void types_data();
    void types();
    void findByPathTakesWholeFolders();
    void realTable();
    void findByDevice();
    void debugOutput();
};

namespace {
MMountTableEntry mount(const QString &point, const QString &type, quint64 device, const QString &from = QString())
{
    MMountTableEntry entry;
    entry.mountPoint = point;
    entry.mountType = type;
    entry.deviceId = device;
    entry.mountedFrom = from.isEmpty() ? QStringLiteral("none") : from;
    entry.options = QStringList{QStringLiteral("rw")};
    return entry;
}

quint64 deviceOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_dev) : 0;
}
} // namespace

void MMountPointTest::types_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("slow");
    QTest::addColumn<bool>("unixFeatures"); // flags 0 to 3
    QTest::addColumn<bool>("caseInsensitive");
    QTest::newRow("nfs4") << "nfs4" << true << true << true << false;
    QTest::newRow("NFS in capitals") << "NFS" << false << false << true << false;
    QTest::newRow("sshfs") << "fuse.sshfs" << true << true << true << false;
    QTest::newRow("tovo-fuse") << "fuse.tovo-fuse" << false << true << true << false;
    QTest::newRow("autofs") << "autofs" << false << true << true << false;
    QTest::newRow("vfat") << "vfat" << false << false << false << true;
    QTest::newRow("fuseblk") << "fuseblk" << false << false << false << false;
    QTest::newRow("cifs") << "cifs" << true << true << false << false;
    QTest::newRow("smb-share") << "smb-share" << false << false << false << false;
    QTest::newRow("ext4") << "ext4" << false << false << true << false;
}

void MMountPointTest::types()
{
    QFETCH(QString, type);
    QFETCH(bool, unixFeatures);
    const MMountPoint::List list = mountPointsFromTable({mount(QStringLiteral("/m"), type, 1)}, {});
    const MMountPoint::Ptr point = list.first();
    QTEST(point->isOnNetwork(), "network");
    QTEST(point->probablySlow(), "slow");
    for (int flag = 0; flag <= 3; ++flag) {
        QCOMPARE(point->testFileSystemFlag(MMountPoint::FileSystemFlag(flag)), unixFeatures);
    }
    QTEST(point->testFileSystemFlag(MMountPoint::CaseInsensitive), "caseInsensitive");
    QVERIFY(!point->testFileSystemFlag(MMountPoint::FileSystemFlag(5)));
}

// "/x/a" holds "/x/a/b" but not "/x/ab": a mount point counts only at a folder boundary.
void MMountPointTest::findByPathTakesWholeFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString ab = dir.filePath(QStringLiteral("ab"));
    QVERIFY(QDir().mkpath(a + QStringLiteral("/b")) && QDir().mkpath(ab));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const quint64 device = deviceOf(root);
    const MMountPoint::List list =
        mountPointsFromTable({mount(QStringLiteral("/"), QStringLiteral("ext4"), device),
                              mount(root + QStringLiteral("/a"), QStringLiteral("ext4"), device)},
                             MMountPoint::NeedMountOptions);
    QCOMPARE(list.findByPath(ab)->mountPoint(), QStringLiteral("/"));
    QCOMPARE(list.findByPath(a + QStringLiteral("/b"))->mountPoint(), root + QStringLiteral("/a"));
    QCOMPARE(list.findByPath(a)->mountPoint(), root + QStringLiteral("/a"));
    QCOMPARE(list.findByPath(a)->mountOptions(), QStringList{QStringLiteral("rw")});
    // A missing path asks its parent folder.
    QCOMPARE(list.findByPath(a + QStringLiteral("/missing"))->mountPoint(), root + QStringLiteral("/a"));
    QCOMPARE(list.findByPath(ab + QStringLiteral("/missing"))->mountPoint(), QStringLiteral("/"));
    QVERIFY(!list.findByPath(ab + QStringLiteral("/no/such/thing")));
    // Another device holds nothing here.
    const MMountPoint::List other =
        mountPointsFromTable({mount(QStringLiteral("/"), QStringLiteral("ext4"), device + 1)}, {});
    QVERIFY(!other.findByPath(a));
    QVERIFY(!MMountPoint::List().findByPath(QStringLiteral("/")));
}

void MMountPointTest::realTable()
{
    QVERIFY(
        MMountPoint::possibleMountPoints(MMountPoint::NeedMountOptions | MMountPoint::NeedRealDeviceName).isEmpty());
    const MMountPoint::List current = MMountPoint::currentMountPoints(MMountPoint::NeedMountOptions);
    QVERIFY(!current.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const MMountPoint::Ptr point = current.findByPath(dir.path());
    QVERIFY(point);
    QCOMPARE(quint64(point->deviceId()), deviceOf(dir.path()));
    QVERIFY(QFileInfo(dir.path()).canonicalFilePath().startsWith(point->mountPoint()));
    QVERIFY(!point->mountType().isEmpty());
    QVERIFY(!point->mountOptions().isEmpty());
    QVERIFY(current.findByPath(QStringLiteral("/proc/self")));
}

void MMountPointTest::findByDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("disk"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(device, dir.filePath(QStringLiteral("by-label"))));
    const MMountPoint::List list = mountPointsFromTable(
        {mount(QStringLiteral("/a"), QStringLiteral("ext4"), 1, QStringLiteral("/elsewhere")),
         mount(QStringLiteral("/b"), QStringLiteral("ext4"), 2, dir.filePath(QStringLiteral("by-label")))},
        MMountPoint::NeedRealDeviceName);
    const QString canonical = QFileInfo(device).canonicalFilePath();
    QCOMPARE(list.at(1)->realDeviceName(), canonical);
    QCOMPARE(list.findByDevice(dir.filePath(QStringLiteral("by-label")))->mountPoint(), QStringLiteral("/b"));
    QVERIFY(!list.findByDevice(dir.filePath(QStringLiteral("missing"))));
}

void MMountPointTest::debugOutput()
{
    const MMountPoint::List list =
        mountPointsFromTable({mount(QStringLiteral("/m"), QStringLiteral("ext4"), 1, QStringLiteral("/dev/x"))}, {});
    QTest::ignoreMessage(QtDebugMsg, "MMountPoint [Mounted from: \"/dev/x\", device name: \"\", mount point: \"/m\", "
                                     "mount type: \"ext4\"]");
    qDebug() << list.first();
    QTest::ignoreMessage(QtDebugMsg, "QDebug operator<< called on a null MMountPoint::Ptr");
    qDebug() << MMountPoint::Ptr();
}

QTEST_GUILESS_MAIN(MMountPointTest)
#include "mmountpointtest.moc"
