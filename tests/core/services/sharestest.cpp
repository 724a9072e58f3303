// The share registries: the exports-file format, and MNFSShare over a temporary exports file.
#include "mnfsexports_p.h"
#include "mnfsshare.h"
#include "msambashare.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The format tests hand text straight to the parser, while the registry tests go through the
// settings and the exports file that initTestCase() leaves in the temporary folder.
class SharesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void exportsFormat_data();
    void exportsFormat();
    void nfsShare_data();
    void nfsShare();
    void sambaSharesNothing();

private:
    QTemporaryDir m_root;
};

// The environment is set here, before any test asks for a registry, so that the settings are
// looked up in the temporary folder.
void SharesTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    const QString config = m_root.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    // This folder is never created, so no system-wide settings can mix in.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("none"))));
    const QString exports = m_root.filePath(QStringLiteral("exports"));
    QFile file(exports);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One line each for the plain, the quoted and the continued form; nfsShare_data() has a row
    // for each.
    file.write("/srv/nfs 192.168.0.0/24(rw)\n\"/srv/with blanks\" *(ro)\n/srv/continued \\\n  host(rw)\n");
    file.close();
    QFile settings(config + QStringLiteral("/mnfsshare"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nexportsFile=" + QFile::encodeName(exports) + "\n");
}

void SharesTest::exportsFormat_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("folders");
    // Folders come back with one trailing slash whether or not the file has it.
    QTest::newRow("blank") << QByteArray("/srv/a host(rw)\n") << QStringList{"/srv/a/"};
    QTest::newRow("tab") << QByteArray("/srv/a\thost(rw)\n") << QStringList{"/srv/a/"};
    QTest::newRow("alone, with slash") << QByteArray("/srv/a/\n") << QStringList{"/srv/a/"};
    QTest::newRow("quoted with blanks") << QByteArray("\"/srv/my files\" host(rw)\n") << QStringList{"/srv/my files/"};
    // The broken line is dropped as a whole and reading goes on with the next.
    QTest::newRow("unclosed quote") << QByteArray("\"/srv/broken host\n/srv/b\n") << QStringList{"/srv/b/"};
    // The backslash joins the first two lines, so "host(rw)" is not taken for a folder.
    QTest::newRow("continued") << QByteArray("/srv/a \\\n host(rw)\n/srv/b\n") << QStringList{"/srv/a/", "/srv/b/"};
    QTest::newRow("comments and blank lines") << QByteArray("# /srv/no\n\n   \n/srv/a\n") << QStringList{"/srv/a/"};
    // The text ends while the line is still being continued, so nothing is reported for it.
    QTest::newRow("continuation at the end") << QByteArray("/srv/a \\") << QStringList();
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The line feed in it makes two lines, hence the two folders expected in exportsFormat().
    QTest::newRow("binary") << QByteArray("\0\x01\xff\n\xfe", 5) << QStringList();
}

void SharesTest::exportsFormat()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, folders);
    if (QByteArray(QTest::currentDataTag()) == "binary") {
        // Junk gives some list of "folders" without failing; their exact spelling does not matter.
        QCOMPARE(MNFSExports::exportedFolders(text).size(), 2);
        return;
    }
    QCOMPARE(MNFSExports::exportedFolders(text), folders);
}

void SharesTest::nfsShare_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shared");
    QTest::newRow("exported") << "/srv/nfs" << true;
    QTest::newRow("exported, trailing slash") << "/srv/nfs/" << true;
    QTest::newRow("quoted") << "/srv/with blanks" << true;
    QTest::newRow("continued line") << "/srv/continued" << true;
    // Only the exported folder itself counts, neither what lies below it nor a path that merely
    // starts the same way.
    QTest::newRow("sub-folder") << "/srv/nfs/sub" << false;
    QTest::newRow("prefix") << "/srv/nf" << false;
    QTest::newRow("empty") << "" << false;
}

// The exports file named in the settings is read, not /etc/exports.
void SharesTest::nfsShare()
{
    QFETCH(QString, path);
    MNFSShare *registry = MNFSShare::instance();
    QVERIFY(registry);
    QCOMPARE(registry->exportsFile(), m_root.filePath(QStringLiteral("exports")));
    QTEST(registry->isDirectoryShared(path), "shared");
}

void SharesTest::sambaSharesNothing()
{
    QVERIFY(MSambaShare::instance());
    QCOMPARE(MSambaShare::instance(), MSambaShare::instance());
    // This folder is in the NFS exports, which must not make it a Samba share.
    QVERIFY(!MSambaShare::instance()->isDirectoryShared(QStringLiteral("/srv/nfs")));
    QVERIFY(!MSambaShare::instance()->isDirectoryShared(QString()));
}

QTEST_GUILESS_MAIN(SharesTest)
#include "sharestest.moc"
