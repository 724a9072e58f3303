// MDesktopFile: reading desktop entries, refusing files that are not regular or are huge, and
// telling which desktop files may run without asking.
#include "mdesktopfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Checks MDesktopFile against real files built under one temporary directory, covering what it
// reads, refuses, authorizes, copies and writes back. Qt Test runs initTestCase first, which
// points the XDG variables into that directory, so its data, sysdata and config subfolders stand
// in for the standard ones. A slot ending in _data supplies rows to the slot it is named after,
// which runs once per row. Fixtures come mostly from write and stay on disk for later slots, so a
// new test needs file names that no other slot creates.
class MDesktopFileTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readEntries();
    void unreadableFilesReadEmpty_data();
    void unreadableFilesReadEmpty();
    void authorized_data();
    void authorized();
    void authorizedThroughLinksAndOwners();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void actionsInListOrder();
    void copyTo();
    void isDesktopFile();

private:
    // Returns path on success and an empty string when the file can't be opened or fully written.
    // Leaving permissions empty keeps the mode the system gives a new file.
    QString write(const QString &path, const QByteArray &data, QFile::Permissions permissions = {});

    // Deletes the whole tree when the test object is destroyed.
    QTemporaryDir m_root;
};

QString MDesktopFileTest::write(const QString &path, const QByteArray &data, QFile::Permissions permissions)
{
    // The result is not checked here because a missing parent folder makes the open below fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        return QString();
    }
    // Closing flushes buffered bytes, so a reader that opens the path afterwards sees the full
    // content.
    file.close();
    if (permissions) {
        file.setPermissions(permissions);
    }
    return path;
}

void MDesktopFileTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // These must be set before any test asks for a standard folder, or the user's real folders
    // would decide the results.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("sysdata"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("sysconfig"))));
}

void MDesktopFileTest::readEntries()
{
    // The second Icon sits in another group, so a reader that ignores group boundaries would
    // return "wrong".
    const QString path = write(m_root.filePath(QStringLiteral("trash.desktop")),
                               "[Desktop Entry]\nType=Link\nIcon=user-trash-full\nEmptyIcon=user-trash\n"
                               "URL=trash:/\nComment=Deleted files\nName=Trash\n[Other]\nIcon=wrong\n");
    const MDesktopFile file(path);
    QCOMPARE(file.readType(), QStringLiteral("Link"));
    QVERIFY(file.hasLinkType());
    QVERIFY(!file.hasApplicationType());
    QCOMPARE(file.readIcon(), QStringLiteral("user-trash-full"));
    QCOMPARE(file.readUrl(), QStringLiteral("trash:/"));
    QCOMPARE(file.readComment(), QStringLiteral("Deleted files"));
    QCOMPARE(file.readName(), QStringLiteral("Trash"));
    QCOMPARE(file.desktopGroup().readEntry("EmptyIcon", QString()), QStringLiteral("user-trash"));
}

void MDesktopFileTest::unreadableFilesReadEmpty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("huge") << "huge";
    QTest::newRow("binary") << "binary";
    QTest::newRow("folder") << "folder";
    // Matches none of the branches in the test, so nothing is created at its path.
    QTest::newRow("missing") << "missing";
    QTest::newRow("device") << "device";
}

// A FIFO in place of a desktop file must not block the reader (no writer ever comes).
void MDesktopFileTest::unreadableFilesReadEmpty()
{
    QFETCH(QString, kind);
    QString path = m_root.filePath(kind + QStringLiteral(".desktop"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("huge")) {
        QByteArray data = "[Desktop Entry]\nIcon=x\n";
        // Adds 9 MiB (9 << 20 = 9437184 bytes) after a valid Icon entry. An empty icon therefore
        // shows that the file was refused for its size, not that the entry was absent.
        data += QByteArray(9 << 20, '#');
        QVERIFY(!write(path, data).isEmpty());
    } else if (kind == QLatin1String("binary")) {
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i) {
            // Repeatable junk: 131 is odd, so the low byte runs through all 256 values before
            // repeating, starting 0, 131, 6. NUL and newline bytes are among them.
            junk[i] = char((i * 131) & 0xff);
        }
        QVERIFY(!write(path, junk).isEmpty());
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("device")) {
        // Reading this device never reaches an end, so a reader that waits for end of file would
        // not return.
        path = QStringLiteral("/dev/zero");
    }
    QElapsedTimer timer;
    // Started before construction so that the limit covers opening as well as reading.
    timer.start();
    const MDesktopFile file(path);
    QCOMPARE(file.readIcon(), QString());
    QVERIFY(!file.hasLinkType());
    QVERIFY(timer.elapsed() < 10000);
}

void MDesktopFileTest::authorized_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("authorized");
    QTest::newRow("applications") << "data/applications/a.desktop" << false << true;
    // The extra subfolder checks that files nested below an applications folder count too.
    QTest::newRow("system applications") << "sysdata/applications/sub/a.desktop" << false << true;
    QTest::newRow("autostart") << "config/autostart/a.desktop" << false << true;
    QTest::newRow("desktop folder") << "home/Desktop/a.desktop" << false << false;
    // Same folder as the row above, so only the owner's execute bit accounts for the different
    // answer.
    QTest::newRow("owner-executable") << "home/Desktop/b.desktop" << true << true;
    // A bare prefix comparison would accept this path, since "applicationsx" starts with
    // "applications". The match has to end at a folder boundary.
    QTest::newRow("name sharing the folder's prefix") << "data/applicationsx/a.desktop" << false << false;
    // An empty path skips file creation, and the check receives a null string.
    QTest::newRow("missing") << "" << false << false;
}

void MDesktopFileTest::authorized()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    QString file;
    if (!path.isEmpty()) {
        // The mode is set explicitly so that the execute bit depends on the row alone.
        file = write(m_root.filePath(path), "[Desktop Entry]\nType=Application\nExec=true\n",
                     QFile::ReadOwner | QFile::WriteOwner | (executable ? QFile::ExeOwner : QFile::Permissions()));
        QVERIFY(!file.isEmpty());
    }
    // QTEST takes the expected value from the "authorized" column, which is why that column is not
    // fetched above.
    QTEST(MDesktopFile::isAuthorizedDesktopFile(file), "authorized");
}

void MDesktopFileTest::authorizedThroughLinksAndOwners()
{
    const QByteArray entry = "[Desktop Entry]\nType=Application\nExec=true\n";
    // A download, and a link to it in an applications folder: neither is trusted.
    const QString download = write(m_root.filePath(QStringLiteral("home/Downloads/evil.desktop")), entry,
                                   QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(!download.isEmpty());
    const QString link = m_root.filePath(QStringLiteral("data/applications/evil.desktop"));
    // Creates the folder here so this slot also passes when run alone, without the rows of
    // authorized().
    QDir().mkpath(QFileInfo(link).absolutePath());
    QVERIFY(QFile::link(download, link));
    QVERIFY(!MDesktopFile::isAuthorizedDesktopFile(download));
    // The link's own location would qualify, so this holds only if the link's target is what gets
    // judged.
    QVERIFY(!MDesktopFile::isAuthorizedDesktopFile(link));
    // Made executable by its owner (as the untrusted-program handler does): trusted, by either name.
    QVERIFY(QFile::setPermissions(download, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(MDesktopFile::isAuthorizedDesktopFile(download));
    QVERIFY(MDesktopFile::isAuthorizedDesktopFile(link));
    // Executable, but owned by somebody else: the bit says nothing about this user's trust.
    if (::geteuid() == 0) {
        QCOMPARE(::chown(QFile::encodeName(download).constData(), 4242, 4242), 0);
        QVERIFY(!MDesktopFile::isAuthorizedDesktopFile(download));
    }
}

void MDesktopFileTest::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    // Unescaped, the newline would end the entry and leave "lines" as a stray line.
    QTest::newRow("newline") << QStringLiteral("two\nlines");
    QTest::newRow("semicolon") << QStringLiteral("a;b");
    QTest::newRow("bracket") << QStringLiteral("[Desktop Entry]");
    QTest::newRow("equals") << QStringLiteral("k=v");
    // The value is six characters: blank, backslash, s, backslash, semicolon, blank. Text that
    // already looks like an escape must come back unchanged, and the outer blanks must not be
    // trimmed.
    QTest::newRow("blanks and backslash") << QStringLiteral(" \\s\\; ");
}

void MDesktopFileTest::valuesRoundTrip()
{
    QFETCH(QString, value);
    const QString path = m_root.filePath(QStringLiteral("roundtrip.desktop"));
    // Rows share this path, so entries left by the previous row have to go first.
    QFile::remove(path);
    {
        // The inner scope destroys the writing object, so the checks below depend on what reached
        // the disk.
        MDesktopFile file(path);
        MConfigGroup group = file.desktopGroup();
        group.writeEntry(QStringLiteral("Comment"), value);
        // With "a;b" as the value, an unescaped separator would read back as three items: a, b and
        // x.
        group.writeXdgListEntry(QStringLiteral("Keywords"), {value, QStringLiteral("x")});
        QVERIFY(group.sync());
    }
    const MDesktopFile file(path);
    QCOMPARE(file.readComment(), value);
    QCOMPARE(file.desktopGroup().readXdgListEntry(QStringLiteral("Keywords")),
             (QStringList{value, QStringLiteral("x")}));
    QCOMPARE(file.groupList(), QStringList{QStringLiteral("Desktop Entry")});
}

void MDesktopFileTest::actionsInListOrder()
{
    const QString path = write(m_root.filePath(QStringLiteral("actions.desktop")),
                               "[Desktop Entry]\nType=Application\nExec=app\nActions=second;_SEPARATOR_;gone;first;\n"
                               "[Desktop Action first]\nName=First\nName[de]=Erste\nExec=app --first\nIcon=one\n"
                               "[Desktop Action second]\nName=Second\nExec=app --second\n");
    // The temporary MDesktopFile is gone after this statement, so the actions must remain usable
    // without it.
    const QList<MDesktopFileAction> actions = MDesktopFile(path).actions();
    // Four items are listed, but "gone" has no matching group and is dropped. The separator keeps
    // its place, and the order follows the Actions key, not the order of the groups in the file.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0).actionsKey(), QStringLiteral("second"));
    QCOMPARE(actions.at(0).exec(), QStringLiteral("app --second"));
    QVERIFY(actions.at(1).isSeparator());
    QCOMPARE(actions.at(2).name(), QStringLiteral("First"));
    QCOMPARE(actions.at(2).icon(), QStringLiteral("one"));
    QCOMPARE(actions.at(2).desktopFilePath(), path);
    QVERIFY(!actions.at(2).isSeparator());
    // A default-constructed QLocale captures the current default, which is restored below so later
    // slots are unaffected.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("de")));
    // Index 2 is still the action "first"; under German its Name[de] entry replaces the plain
    // Name.
    QCOMPARE(MDesktopFile(path).actions().at(2).name(), QStringLiteral("Erste"));
    QLocale::setDefault(previous);
}

void MDesktopFileTest::copyTo()
{
    const QString source =
        write(m_root.filePath(QStringLiteral("source.desktop")),
              "[Desktop Entry]\nType=Application\nName=Source\nExec=app\n[Desktop Action a]\nExec=x\n");
    // The target starts with its own key and group, so the checks below can tell replacing from
    // merging.
    const QString target = write(m_root.filePath(QStringLiteral("copies/target.desktop")),
                                 "[Desktop Entry]\nName=Old\nStale=1\n[Old Group]\nk=v\n");
    MDesktopFile file(source);
    // Not synced before the copy, so the copy must include changes held only in memory.
    file.desktopGroup().writeEntry(QStringLiteral("Comment"), QStringLiteral("unsaved"));
    // The caller owns the returned object, and the unique_ptr deletes it.
    std::unique_ptr<MDesktopFile> copy(file.copyTo(target));
    QVERIFY(copy);
    copy->desktopGroup().writeEntry(QStringLiteral("Name"), QStringLiteral("Copy"));
    // Writes the new name to disk before a separate object rereads the target.
    QVERIFY(copy->sync());
    const MDesktopFile reread(target);
    QCOMPARE(reread.readName(), QStringLiteral("Copy"));
    QCOMPARE(reread.readComment(), QStringLiteral("unsaved"));
    // The comparison is order-sensitive: the action group comes first here although the source has
    // it second. Old Group must be gone.
    QCOMPARE(reread.groupList(), (QStringList{QStringLiteral("Desktop Action a"), QStringLiteral("Desktop Entry")}));
    QVERIFY(!reread.desktopGroup().hasKey(QStringLiteral("Stale")));
    // Renaming the copy must not reach the source file.
    QCOMPARE(MDesktopFile(source).readName(), QStringLiteral("Source"));
}

void MDesktopFileTest::isDesktopFile()
{
    const QString regular = write(m_root.filePath(QStringLiteral("plain.desktop")), "[Desktop Entry]\n");
    QVERIFY(MDesktopFile::isDesktopFile(regular));
    // Same content as the accepted file, so only the file name extension can cause the refusal.
    QVERIFY(!MDesktopFile::isDesktopFile(write(m_root.filePath(QStringLiteral("plain.txt")), "[Desktop Entry]\n")));
    const QString fifo = m_root.filePath(QStringLiteral("pipe.desktop"));
    // Has the right extension but is not a regular file, so the name alone must not be enough.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!MDesktopFile::isDesktopFile(fifo));
    QVERIFY(!MDesktopFile::isDesktopFile(m_root.filePath(QStringLiteral("missing.desktop"))));
}

// Runs with a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MDesktopFileTest)
#include "mdesktopfiletest.moc"
