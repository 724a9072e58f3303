// The NFS share registry: the exports-file format, and MNFSShare over a temporary exports file
// named in its settings (no test reads or writes /etc).
#include "mnfsshare.h"
#include "files.h"
#include "mconfig.h"
#include "mconfiggroup.h"
#include "mdirwatch.h"
#include "mnfsexports_p.h"
#include "mnfsshare_p.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TovoTest::writeFile;

// The tests run in the order declared and share one folder and one MNFSShare instance. nfsShare()
// needs the exports text that initTestCase() wrote, so it runs before followsTheExportsFile(),
// which replaces that text.
class MNFSShareTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void exportsFormat_data();
    void exportsFormat();
    void nfsShare_data();
    void nfsShare();
    void findsTheExportsFile_data();
    void findsTheExportsFile();
    void followsTheExportsFile();
    void otherReportsOnlySignal();

private:
    QString path(const char *name) const { return m_root.filePath(QLatin1String(name)); }
    bool writeSettings(const QString &exportsFile) const;
    QString exportsFileSetting() const;

    QTemporaryDir m_root;
};

void MNFSShareTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir().mkpath(path("config")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    // The folder "none" is never created, so no settings from outside the fixture can mix in.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path("none")));
    MNFSShareTesting::setSystemExportsFile(path("system-exports"));
    // One entry each of the plain, quoted and continued forms, which the rows of nfsShare_data()
    // look up.
    QVERIFY(writeFile(path("exports"),
                      "/srv/nfs 192.168.0.0/24(rw)\n\"/srv/with blanks\" *(ro)\n/srv/continued \\\n  host(rw)\n"));
    QVERIFY(writeSettings(path("exports")));
}

// Replaces the whole settings file. An empty name leaves the key in place with an empty value,
// which is how the "no setting" row is written.
bool MNFSShareTest::writeSettings(const QString &exportsFile) const
{
    return writeFile(path("config/mnfsshare"), "[General]\nexportsFile=" + QFile::encodeName(exportsFile) + "\n");
}

// Opens the settings by the name writeSettings() writes under XDG_CONFIG_HOME, so the test sees
// what the registry stored there and not what it holds in memory.
QString MNFSShareTest::exportsFileSetting() const
{
    const MConfig config(QStringLiteral("mnfsshare"), MConfig::NoGlobals);
    return config.group(QStringLiteral("General")).readPathEntry(QStringLiteral("exportsFile"), QString());
}

// The expected folders end in a slash whether or not the line has one: both "/srv/a host(rw)" and
// "/srv/a/" give "/srv/a/".
void MNFSShareTest::exportsFormat_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("folders");
    QTest::newRow("blank") << QByteArray("/srv/a host(rw)\n") << QStringList{"/srv/a/"};
    QTest::newRow("tab") << QByteArray("/srv/a\thost(rw)\n") << QStringList{"/srv/a/"};
    QTest::newRow("tab before a blank") << QByteArray("/srv/a\thost(rw) other(ro)\n") << QStringList{"/srv/a/"};
    QTest::newRow("alone, with slash") << QByteArray("/srv/a/\n") << QStringList{"/srv/a/"};
    QTest::newRow("quoted with blanks") << QByteArray("\"/srv/my files\" host(rw)\n") << QStringList{"/srv/my files/"};
    // The line with the open quote gives no folder, but reading resumes on the next line, so
    // /srv/b is still found.
    QTest::newRow("unclosed quote") << QByteArray("\"/srv/broken host\n/srv/b\n") << QStringList{"/srv/b/"};
    QTest::newRow("continued") << QByteArray("/srv/a \\\n host(rw)\n/srv/b\n") << QStringList{"/srv/a/", "/srv/b/"};
    QTest::newRow("comments and blank lines") << QByteArray("# /srv/no\n\n   \n/srv/a\n") << QStringList{"/srv/a/"};
    // The backslash promises another line that never comes, and the entry is not reported.
    QTest::newRow("continuation at the end") << QByteArray("/srv/a \\") << QStringList();
    QTest::newRow("megabyte line") << QByteArray("/srv/a " + QByteArray(1 << 20, 'h') + "\n/srv/b\n")
                                   << QStringList{"/srv/a/", "/srv/b/"};
    // The length is given because the text starts with a NUL byte, where a constructor without a
    // length would stop. The newline among the five bytes splits them in two, hence the size of 2
    // in exportsFormat(); the empty list here is not compared.
    QTest::newRow("binary") << QByteArray("\0\x01\xff\n\xfe", 5) << QStringList();
}

void MNFSShareTest::exportsFormat()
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

void MNFSShareTest::nfsShare_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("shared");
    QTest::newRow("exported") << "/srv/nfs" << true;
    QTest::newRow("exported, trailing slash") << "/srv/nfs/" << true;
    QTest::newRow("quoted") << "/srv/with blanks" << true;
    QTest::newRow("continued line") << "/srv/continued" << true;
    // Only the exported folder itself counts as shared, neither what lies below it nor, in the
    // next row, a path that is merely a prefix of its name.
    QTest::newRow("sub-folder") << "/srv/nfs/sub" << false;
    QTest::newRow("prefix") << "/srv/nf" << false;
    QTest::newRow("empty") << "" << false;
}

// The exports file named in the settings is read, not the system's.
void MNFSShareTest::nfsShare()
{
    QFETCH(QString, folder);
    MNFSShare *registry = MNFSShare::instance();
    QVERIFY(registry);
    QCOMPARE(registry->exportsFile(), path("exports"));
    QTEST(registry->isDirectoryShared(folder), "shared");
}

void MNFSShareTest::findsTheExportsFile_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("systemFile");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("settingAfter");
    QTest::newRow("setting names a file") << path("exports") << true << path("exports") << path("exports");
    // The system's file is used and remembered in the settings.
    QTest::newRow("setting names none") << path("gone") << true << path("system-exports") << path("system-exports");
    QTest::newRow("no setting") << QString() << true << path("system-exports") << path("system-exports");
    // With neither file present the registry reports an empty path and leaves the setting as it
    // was.
    QTest::newRow("no file at all") << path("gone") << false << QString() << path("gone");
}

void MNFSShareTest::findsTheExportsFile()
{
    QFETCH(QString, setting);
    QFETCH(bool, systemFile);
    QVERIFY(writeSettings(setting));
    // The file of the row before would otherwise still be there for the row that expects none.
    QFile::remove(path("system-exports"));
    if (systemFile) {
        QVERIFY(writeFile(path("system-exports"), "/srv/system\n"));
    }
    // The restart comes after the settings and files are in place, because the next instance()
    // call is the one that must find them.
    MNFSShareTesting::restart();
    QTEST(MNFSShare::instance()->exportsFile(), "used");
    QTEST(exportsFileSetting(), "settingAfter");
    // Only the system file lists /srv/system, so the folder is shared exactly when that file is
    // the one in use; in the first row both sides are false.
    QCOMPARE(MNFSShare::instance()->isDirectoryShared(QStringLiteral("/srv/system")),
             MNFSShare::instance()->exportsFile() == path("system-exports"));

    // The later tests expect the registry to be back on the fixture's own exports file.
    QVERIFY(writeSettings(path("exports")));
    MNFSShareTesting::restart();
}

// Writing the file in place and moving a new one over it are both seen.
void MNFSShareTest::followsTheExportsFile()
{
    MNFSShare *registry = MNFSShare::instance();
    QSignalSpy changed(registry, &MNFSShare::changed);
    QVERIFY(writeFile(path("exports"), "/srv/edited *(rw)\n"));
    QVERIFY(changed.wait(5000));
    QVERIFY(registry->isDirectoryShared(QStringLiteral("/srv/edited")));
    // The new text replaces the old list and is not merged into it.
    QVERIFY(!registry->isDirectoryShared(QStringLiteral("/srv/nfs")));

    QVERIFY(writeFile(path("exports.new"), "\"/srv/moved in\" *(rw)\n"));
    // QFile::rename() does not overwrite, so the old file is moved away first and for a moment
    // there is no exports file.
    QVERIFY(QFile::rename(path("exports"), path("exports.old")));
    QVERIFY(QFile::rename(path("exports.new"), path("exports")));
    // The two renames may be reported separately, so this waits for the resulting list and not for
    // the first signal.
    QVERIFY(QTest::qWaitFor([&]() { return registry->isDirectoryShared(QStringLiteral("/srv/moved in")); }, 5000));
    QVERIFY(!registry->isDirectoryShared(QStringLiteral("/srv/edited")));

    // A file far too large to be an exports file leaves the list as it was.
    changed.clear();
    // This is 5 << 20 = 5242880 bytes in one line. The signal still comes, but the folders read
    // before stay.
    QVERIFY(writeFile(path("exports"), QByteArray(5 << 20, '/')));
    QVERIFY(changed.wait(5000));
    QVERIFY(registry->isDirectoryShared(QStringLiteral("/srv/moved in")));
}

// The registry listens to the whole thread's watcher: a report for another path says "changed"
// without reading the exports file.
void MNFSShareTest::otherReportsOnlySignal()
{
    QVERIFY(writeFile(path("exports"), "/srv/before\n"));
    MNFSShareTesting::restart();
    MNFSShare *registry = MNFSShare::instance();
    QVERIFY(registry->isDirectoryShared(QStringLiteral("/srv/before")));
    QSignalSpy changed(registry, &MNFSShare::changed);

    MDirWatch *watcher = MDirWatch::self();
    // With the watch on the exports file paused, the write below goes unreported and the
    // registry's list falls behind the disk.
    QVERIFY(watcher->stopDirScan(path("exports")));
    QVERIFY(writeFile(path("exports"), "/srv/after\n"));
    // The file exists before it is watched, so the second write is a change to a known file.
    QVERIFY(writeFile(path("other"), "x"));
    watcher->addFile(path("other"));
    QVERIFY(writeFile(path("other"), "y"));
    QVERIFY(changed.wait(5000));
    QVERIFY(registry->isDirectoryShared(QStringLiteral("/srv/before")));
    QVERIFY(!registry->isDirectoryShared(QStringLiteral("/srv/after")));
    watcher->removeFile(path("other"));

    changed.clear();
    QVERIFY(watcher->restartDirScan(path("exports"))); // reports what changed meanwhile, at once
    // The signal may already have come inside restartDirScan(), and wait() only counts signals
    // that arrive after it is called.
    QVERIFY(!changed.isEmpty() || changed.wait(5000));
    QVERIFY(registry->isDirectoryShared(QStringLiteral("/srv/after")));
}

QTEST_GUILESS_MAIN(MNFSShareTest)
#include "mnfssharetest.moc"
