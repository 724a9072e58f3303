// MFileItem's MIME types, icon names, emblems, comments and status text, on real files in a
// temporary tree with its own configuration, trash state and NFS exports.
#include "mfileitem.h"
#include "tovohelpers.h"
#include "udsentry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>

using Tovo::UDSEntry;

// Builds the item of one row in the fixture folder.
using ItemMaker = std::function<MFileItem(const QString &folder)>;
// Builds items either from hand-made entries under a remote URL or from real files, and checks the
// texts and names they report. initTestCase() first points the environment at a temporary tree,
// then init() gives each row an empty folder and no trash state. The _data functions run before
// init(), so a row cannot hold a finished item; it holds a function that the test calls with the
// folder once that exists. Declaring the function type as a metatype lets it travel in a test
// column.
Q_DECLARE_METATYPE(ItemMaker)

class MFileItemIconsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void mimeTypes_data();
    void mimeTypes();
    void ambiguousNameUnderDelayedTypes();
    void icons_data();
    void icons();
    void iconsNamedByFilesOnDisk_data();
    void iconsNamedByFilesOnDisk();
    void overlays_data();
    void overlays();
    void commentsAndStatusText();

private:
    // Path of m_temp; it holds the home and configuration folders, the exported folder and the
    // case folders.
    QString m_root;
    QString m_folder; // fresh for every test function row
    // Deletes the whole tree when the test object goes.
    QTemporaryDir m_temp;
};

namespace {
// Creates missing parent folders and replaces an existing file. The file is closed on return, so
// an item made afterwards sees the full content. A failed check marks the test as failed but
// returns from this helper alone; the caller goes on.
void write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

// An entry for a readable regular file unless told otherwise. It carries no URL, so the callers
// pass the folder's URL along with it.
UDSEntry entry(const QString &name, qint64 type = S_IFREG, qint64 access = 0644)
{
    UDSEntry e;
    e.fastInsert(UDSEntry::UDS_NAME, name);
    e.fastInsert(UDSEntry::UDS_FILE_TYPE, type);
    e.fastInsert(UDSEntry::UDS_ACCESS, access);
    return e;
}

// Made from the URL alone, with no entry, so what the item knows comes from the disk.
MFileItem local(const QString &path)
{
    return MFileItem(QUrl::fromLocalFile(path));
}

// Read from the environment at each call, so initTestCase() must have set the variable before.
QString trashrc()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/trashrc");
}
} // namespace

void MFileItemIconsTest::initTestCase()
{
    QVERIFY(m_temp.isValid());
    m_root = m_temp.path();
    // The variables are set before any item exists, so that the user's own home and configuration
    // have no say in the results.
    qputenv("HOME", QFile::encodeName(m_root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root + QStringLiteral("/config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root + QStringLiteral("/sysconfig")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root + QStringLiteral("/data")));
    // commentsAndStatusText() puts a link's target here.
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/home")));
    // One exported folder; the registry reads its file once, on first use.
    write(m_root + QStringLiteral("/exports"), QFile::encodeName(m_root + QStringLiteral("/shared")) + " *(rw)\n");
    // Points the registry at the exports file written above, which names the "shared" folder.
    write(m_root + QStringLiteral("/config/mnfsshare"),
          "[General]\nexportsFile=" + QFile::encodeName(m_root + QStringLiteral("/exports")) + "\n");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/shared")));
}

void MFileItemIconsTest::init()
{
    // The rows share m_root, so a running number keeps their folders apart: case1, case2 and so
    // on.
    static int round = 0;
    m_folder = m_root + QStringLiteral("/case%1").arg(++round);
    QVERIFY(QDir().mkpath(m_folder));
    // A trash state left by one row would change the icon in the next; the row without a trashrc
    // depends on this. A missing file is no error here.
    QFile::remove(trashrc());
}

void MFileItemIconsTest::mimeTypes_data()
{
    QTest::addColumn<ItemMaker>("make");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("slow");
    // The file cannot be read, yet the extension is enough for a type.
    QTest::newRow("remote pdf, by name only") << ItemMaker([](const QString &) {
        return MFileItem(entry(QStringLiteral("report.pdf")), QUrl(QStringLiteral("sftp://h/")), false, true);
    }) << "application/pdf" << true;
    // For a web address the ".pdf" in the path does not count, and the type stays the default one.
    QTest::newRow("web page") << ItemMaker(
        [](const QString &) { return MFileItem(QUrl(QStringLiteral("https://h/report.pdf"))); })
                              << "application/octet-stream" << true;
    QTest::newRow("mail address") << ItemMaker(
        [](const QString &) { return MFileItem(QUrl(QStringLiteral("mailto:someone@example.org"))); })
                                  << "application/octet-stream" << true;
    QTest::newRow("local folder") << ItemMaker([](const QString &folder) { return local(folder); }) << "inode/directory"
                                  << false;
    // Content counts for a local file without a telling name.
    QTest::newRow("local content") << ItemMaker([](const QString &folder) {
        // The eight bytes of the PNG signature, then padding. The length is given because the name
        // has no extension and the content alone must decide.
        write(folder + QStringLiteral("/picture"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
        return local(folder + QStringLiteral("/picture"));
    }) << "image/png" << false;
    // The same bytes as in the row before, but the flag forbids looking at them, which leaves the
    // default type.
    QTest::newRow("local, skipping content") << ItemMaker([](const QString &folder) {
        write(folder + QStringLiteral("/picture"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
        return MFileItem(QUrl::fromLocalFile(folder + QStringLiteral("/picture")), MFileItem::SkipMimeTypeFromContent);
    }) << "application/octet-stream" << false;
    // A type given by the entry beats the one that ".pdf" suggests.
    QTest::newRow("type from the entry") << ItemMaker([](const QString &) {
        UDSEntry e = entry(QStringLiteral("x.pdf"));
        e.fastInsert(UDSEntry::UDS_MIME_TYPE, QStringLiteral("text/html"));
        return MFileItem(e, QUrl(QStringLiteral("sftp://h/")), false, true);
    }) << "text/html" << true;
}

void MFileItemIconsTest::mimeTypes()
{
    QFETCH(ItemMaker, make);
    const MFileItem item = make(m_folder);
    QTEST(item.isSlow(), "slow");
    // Comes before the checks below, since it settles the type; after it the current type must be
    // the final one.
    QTEST(item.determineMimeType().name(), "mimeType");
    QTEST(item.mimetype(), "mimeType");
    QTEST(item.currentMimeType().name(), "mimeType");
    QVERIFY(item.isMimeTypeKnown());
    QVERIFY(item.isFinalIconKnown());
}

// A name that two types claim: the cheap type is the first candidate and stays provisional.
void MFileItemIconsTest::ambiguousNameUnderDelayedTypes()
{
    QMimeDatabase db;
    QString shared;
    const QList<QMimeType> all = db.allMimeTypes();
    for (const QMimeType &type : all) {
        for (const QString &glob : type.globPatterns()) {
            // Takes globs with a single leading star, so that dropping the star gives a usable
            // name: "*.abc" becomes "x.abc". The database must then offer at least two types for
            // it.
            if (glob.startsWith(QLatin1String("*.")) && glob.indexOf(QLatin1Char('*'), 1) < 0
                && db.mimeTypesForFileName(QStringLiteral("x") + glob.mid(1)).size() >= 2) {
                shared = QStringLiteral("x") + glob.mid(1);
                break;
            }
        }
        // The break above leaves the inner loop; this one ends the search over the types.
        if (!shared.isEmpty()) {
            break;
        }
    }
    if (shared.isEmpty()) {
        // Whether such a glob exists depends on the MIME database installed on the machine.
        QSKIP("the MIME database has no glob shared by two types");
    }
    UDSEntry e;
    e.fastInsert(UDSEntry::UDS_NAME, shared);
    // The first true asks for delayed types, which is what keeps the type provisional.
    const MFileItem item(e, QUrl(QStringLiteral("sftp://h/")), true, true);
    QCOMPARE(item.currentMimeType(), db.mimeTypesForFileName(shared).first());
    QVERIFY(!item.isMimeTypeKnown());
    QVERIFY(!item.isFinalIconKnown());
    // The full determination settles it and ends the delay.
    item.determineMimeType();
    QVERIFY(item.isMimeTypeKnown());
    QVERIFY(item.isFinalIconKnown());
}

void MFileItemIconsTest::icons_data()
{
    QTest::addColumn<ItemMaker>("make");
    QTest::addColumn<QString>("icon"); // "$F" stands for the row's folder
    // The entry's icon name wins over the icon of the PDF type.
    QTest::newRow("icon from the entry") << ItemMaker([](const QString &) {
        UDSEntry e = entry(QStringLiteral("x.pdf"));
        e.fastInsert(UDSEntry::UDS_ICON_NAME, QStringLiteral("my-icon"));
        return MFileItem(e, QUrl(QStringLiteral("sftp://h/")), false, true);
    }) << "my-icon";
    QTest::newRow("guessed type") << ItemMaker([](const QString &) {
        UDSEntry e = entry(QStringLiteral("x"));
        e.fastInsert(UDSEntry::UDS_MIME_TYPE, QStringLiteral("text/plain"));
        e.fastInsert(UDSEntry::UDS_GUESSED_MIME_TYPE, QStringLiteral("image/png"));
        const MFileItem item(e, QUrl(QStringLiteral("sftp://h/")), false, true);
        // The guessed type must give the icon while the real one is still open. If the type were
        // already known, a null item is returned and icons() fails on it.
        return item.isMimeTypeKnown() ? MFileItem() : item;
    }) << "image-png";
    QTest::newRow("type's icon") << ItemMaker([](const QString &folder) {
        write(folder + QStringLiteral("/a.txt"), "text");
        return local(folder + QStringLiteral("/a.txt"));
    }) << "text-plain";
    // Makes a row function for one trash state; an empty state means that no trashrc is written.
    // The state is captured by value because the function runs after icons_data() has returned.
    auto trashLink = [](const QByteArray &trashState) {
        return ItemMaker([trashState](const QString &folder) {
            if (!trashState.isEmpty()) {
                write(trashrc(), "[Status]\nEmpty=" + trashState + "\n");
            }
            write(folder + QStringLiteral("/trash.desktop"),
                  "[Desktop Entry]\nType=Link\nURL=trash:/\nIcon=user-trash-full\nEmptyIcon=user-trash\n");
            return local(folder + QStringLiteral("/trash.desktop"));
        });
    };
    // A missing trashrc counts as an empty trash.
    QTest::newRow("trash link, no trashrc") << trashLink(QByteArray()) << "user-trash";
    QTest::newRow("trash link, empty") << trashLink("true") << "user-trash";
    QTest::newRow("trash link, full") << trashLink("false") << "user-trash-full";
    // "./" is resolved against the folder that holds the ".directory" file.
    QTest::newRow("folder icon relative to the folder") << ItemMaker([](const QString &folder) {
        write(folder + QStringLiteral("/.directory"), "[Desktop Entry]\nIcon=./folder.png\n");
        write(folder + QStringLiteral("/folder.png"), "png");
        return local(folder);
    }) << "$F/folder.png";
    // The folder holds nothing but ".directory", which does not count as content, so EmptyIcon
    // applies.
    QTest::newRow("empty folder's icon") << ItemMaker([](const QString &folder) {
        write(folder + QStringLiteral("/.directory"), "[Desktop Entry]\nIcon=folder-red\nEmptyIcon=folder-grey\n");
        return local(folder);
    }) << "folder-grey";
    // One more file, though of zero length, makes the folder count as filled.
    QTest::newRow("filled folder's icon") << ItemMaker([](const QString &folder) {
        write(folder + QStringLiteral("/.directory"), "[Desktop Entry]\nIcon=folder-red\nEmptyIcon=folder-grey\n");
        write(folder + QStringLiteral("/other"), "");
        return local(folder);
    }) << "folder-red";
    // The ".directory" file names folder-red, but with delayed types it is not read and the type's
    // icon is given.
    QTest::newRow("delayed types read no file") << ItemMaker([](const QString &folder) {
        write(folder + QStringLiteral("/.directory"), "[Desktop Entry]\nIcon=folder-red\n");
        UDSEntry e = entry(QStringLiteral("."), S_IFDIR, 0755);
        return MFileItem(e, QUrl::fromLocalFile(folder), true, true);
    }) << "inode-directory";
}

void MFileItemIconsTest::icons()
{
    QFETCH(ItemMaker, make);
    QFETCH(QString, icon);
    const MFileItem item = make(m_folder);
    // Also catches the null item that the "guessed type" row returns when its condition fails.
    QVERIFY(!item.isNull());
    // The folder's path is not known when the rows are written, so it is filled in here.
    icon.replace(QLatin1String("$F"), m_folder);
    QCOMPARE(item.iconName(), icon);
    QCOMPARE(item.iconName(), icon); // cached or not, the same
}

void MFileItemIconsTest::iconsNamedByFilesOnDisk_data()
{
    QTest::addColumn<QByteArray>("directoryIcon"); // the Icon line of a folder's ".directory"
    QTest::addColumn<QString>("icon"); // "$F" stands for the row's folder
    QTest::newRow("theme name") << QByteArray("folder-red") << "folder-red";
    QTest::newRow("absolute path to a file") << QByteArray("$F/picture.png") << "$F/picture.png";
    // The path goes up again but ends inside the folder, so it is accepted; it is returned as
    // written, with the ".." left in.
    QTest::newRow("stays inside") << QByteArray("./sub/../picture.png") << "$F/sub/../picture.png";
    // Enough steps up to leave the folder. As in the other refused rows, the icon falls back to
    // that of the folder type.
    QTest::newRow("climbs out") << QByteArray("./../../../../../../etc/hostname") << "inode-directory";
    QTest::newRow("proc") << QByteArray("/proc/self/environ") << "inode-directory";
    QTest::newRow("device") << QByteArray("/dev/zero") << "inode-directory";
    // The link itself lies in the folder; its target decides.
    QTest::newRow("link to a device") << QByteArray("$F/zero") << "inode-directory";
    QTest::newRow("fifo") << QByteArray("$F/fifo") << "inode-directory";
    QTest::newRow("folder") << QByteArray("$F/sub") << "inode-directory";
    // Neither a bare name, nor absolute, nor starting with "./", so it is refused although it lies
    // below the folder.
    QTest::newRow("relative path") << QByteArray("sub/picture.png") << "inode-directory";
    QTest::newRow("huge file") << QByteArray("$F/huge.png") << "inode-directory";
    // An empty value tells the test to make ".directory" itself a fifo.
    QTest::newRow(".directory is a fifo") << QByteArray() << "inode-directory";
}

// Only theme names, bounded regular files outside /proc, /sys and /dev, and "./x" inside the
// folder are taken; nothing that could block is opened.
void MFileItemIconsTest::iconsNamedByFilesOnDisk()
{
    QFETCH(QByteArray, directoryIcon);
    QFETCH(QString, icon);
    const QByteArray folder = QFile::encodeName(m_folder);
    // The files are created for all rows alike, so a refusal comes from the kind of path and not
    // from a missing file. The exception is "sub/picture.png", which is never made.
    write(m_folder + QStringLiteral("/picture.png"), "png");
    QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/sub")));
    // Opening a fifo for reading normally blocks until a writer comes, and none does here.
    QCOMPARE(mkfifo(QByteArray(folder + "/fifo").constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_folder + QStringLiteral("/zero")));
    QFile huge(m_folder + QStringLiteral("/huge.png"));
    // 64 << 20 is 67108864 bytes. resize() sets the length without writing the data.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(64 << 20));
    huge.close();
    if (directoryIcon.isEmpty()) {
        QCOMPARE(mkfifo(QByteArray(folder + "/.directory").constData(), 0600), 0);
    } else {
        // replace() changes directoryIcon in place, so the desktop file written further down gets
        // the real path too, not "$F".
        write(m_folder + QStringLiteral("/.directory"),
              "[Desktop Entry]\nIcon=" + directoryIcon.replace("$F", folder) + "\n");
    }
    QElapsedTimer timer;
    timer.start();
    const MFileItem item = local(m_folder);
    icon.replace(QLatin1String("$F"), m_folder);
    QCOMPARE(item.iconName(), icon);
    // A wide limit, meant to show that nothing waits on a fifo or reads on through a device, not
    // to measure speed.
    QVERIFY(timer.elapsed() < 10000);

    // A desktop file is held to the same rule.
    write(m_folder + QStringLiteral("/app.desktop"), "[Desktop Entry]\nType=Application\nIcon=" + directoryIcon + "\n");
    // The desktop file lies in the same folder, so "./" leads to the same place as for
    // ".directory".
    const QString desktopIcon = local(m_folder + QStringLiteral("/app.desktop")).iconName();
    // A refused icon falls back to that of the item's own type, which differs here: where the
    // folder gave inode-directory, the desktop file gives application-x-desktop.
    QCOMPARE(desktopIcon, icon == QLatin1String("inode-directory") ? QStringLiteral("application-x-desktop") : icon);
}

void MFileItemIconsTest::overlays_data()
{
    QTest::addColumn<ItemMaker>("make");
    QTest::addColumn<QStringList>("overlays");
    // The entry's own emblems come first and the empty piece between the commas is dropped. Then
    // follow the link, the access bits of 0 and the leading dot of the name.
    QTest::newRow("hidden unreadable link") << ItemMaker([](const QString &) {
        UDSEntry e = entry(QStringLiteral(".x"), S_IFREG, 0);
        e.fastInsert(UDSEntry::UDS_LINK_DEST, QStringLiteral("/elsewhere"));
        e.fastInsert(UDSEntry::UDS_ICON_OVERLAY_NAMES, QStringLiteral("emblem-a,,emblem-b"));
        return MFileItem(e, QUrl(QStringLiteral("sftp://h/")), false, true);
    }) << QStringList{"emblem-a", "emblem-b", "emblem-symbolic-link", "emblem-locked", "hidden"};
    // "shared" lies beside the case folder, so for a folder .../case7 the parent's path plus
    // "/shared" is the one exported in initTestCase().
    QTest::newRow("exported folder") << ItemMaker([](const QString &folder) {
        return local(QFileInfo(folder).absolutePath() + QStringLiteral("/shared"));
    }) << QStringList{"emblem-shared"};
    QTest::newRow("plain folder") << ItemMaker([](const QString &folder) { return local(folder); }) << QStringList();
    // write() sets no execute bit, and a program's desktop file without it gets the warning
    // emblem.
    QTest::newRow("untrusted program") << ItemMaker([](const QString &folder) {
        write(folder + QStringLiteral("/run.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n");
        return local(folder + QStringLiteral("/run.desktop"));
    }) << QStringList{"emblem-important"};
    QTest::newRow("trusted program") << ItemMaker([](const QString &folder) {
        write(folder + QStringLiteral("/run.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n");
        // The owner's execute bit is the one difference from the row before, and it takes the
        // emblem away.
        QFile::setPermissions(folder + QStringLiteral("/run.desktop"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return local(folder + QStringLiteral("/run.desktop"));
    }) << QStringList();
}

void MFileItemIconsTest::overlays()
{
    QFETCH(ItemMaker, make);
    // Compares whole lists, so the order of the emblems counts as well.
    QTEST(make(m_folder).overlays(), "overlays");
}

void MFileItemIconsTest::commentsAndStatusText()
{
    const QString file = m_folder + QStringLiteral("/a.txt");
    write(file, "hello");
    const MFileItem item = local(file);
    const QString comment = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment();
    QCOMPARE(item.mimeComment(), comment);
    // "hello" has 5 bytes; convertSize() builds the expected text, so that the format of sizes is
    // not fixed here.
    QCOMPARE(item.getStatusBarInfo(), QStringLiteral("a.txt (%1, %2)").arg(comment, Tovo::convertSize(5)));
    QVERIFY(!item.isDesktopFile());

    // A link into the home folder shows its target with a tilde.
    const QString target = QDir::homePath() + QStringLiteral("/target.txt");
    write(target, "x");
    QVERIFY(QFile::link(target, m_folder + QStringLiteral("/link")));
    const MFileItem link = local(m_folder + QStringLiteral("/link"));
    // For a link the target takes the place of the size.
    QCOMPARE(link.getStatusBarInfo(), QStringLiteral("link (%1, Link to ~/target.txt)").arg(link.mimeComment()));

    write(m_folder + QStringLiteral("/app.desktop"), "[Desktop Entry]\nType=Application\nComment=Runs things\n");
    const MFileItem desktop = local(m_folder + QStringLiteral("/app.desktop"));
    QVERIFY(desktop.isDesktopFile());
    // The Comment key replaces the description of the type.
    QCOMPARE(desktop.mimeComment(), QStringLiteral("Runs things"));

    // Written before the item is made, so that the item finds it when asked for its comment.
    write(m_folder + QStringLiteral("/.directory"), "[Desktop Entry]\nComment=My folder\n");
    const MFileItem folder = local(m_folder);
    QCOMPARE(folder.mimeComment(), QStringLiteral("My folder"));
    // A folder shows its comment without a size.
    QCOMPARE(folder.getStatusBarInfo(), QFileInfo(m_folder).fileName() + QStringLiteral(" (My folder)"));

    UDSEntry e = entry(QStringLiteral("x"));
    // The entry's display type replaces the comment of the MIME type.
    e.fastInsert(UDSEntry::UDS_DISPLAY_TYPE, QStringLiteral("Shown type"));
    e.fastInsert(UDSEntry::UDS_TARGET_URL, QStringLiteral("sftp://h/real"));
    const MFileItem pointing(e, QUrl(QStringLiteral("sftp://h/")), false, true);
    QCOMPARE(pointing.mimeComment(), QStringLiteral("Shown type"));
    // With a target URL the status text names the target alone; "Shown type" does not appear in
    // it.
    QCOMPARE(pointing.getStatusBarInfo(), QStringLiteral("x (Points to sftp://h/real)"));
}

// Runs without a GUI application, which is enough because icons are compared by name and never
// loaded.
QTEST_GUILESS_MAIN(MFileItemIconsTest)
#include "mfileitemiconstest.moc"
