// iconForStandardPath over a temporary home with its own user-dirs.dirs.
#include "standardpathicons.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The folders are never created, so the icons are found from the configured paths alone.
class StandardPathIconsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void icons_data();
    void icons();

private:
    QTemporaryDir m_home;
};

// HOME and the configuration folder are both redirected before the first lookup. The "$HOME" in
// the file then stands for the temporary home, so "$HOME/Tunes" is the "Tunes" folder of the rows
// below.
void StandardPathIconsTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    const QString config = m_home.filePath(QStringLiteral(".config"));
    QVERIFY(QDir().mkpath(config));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    // Documents and desktop are one folder: the desktop's icon wins.
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/Shared\"\nXDG_DOCUMENTS_DIR=\"$HOME/Shared\"\n"
               "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
}

void StandardPathIconsTest::icons_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("icon");
    QTest::newRow("music") << "Tunes"
                           << "folder-music";
    QTest::newRow("trailing slash") << "Tunes/"
                                    << "folder-music";
    // Only the standard folder itself has an icon; what lies below it gets an empty name.
    QTest::newRow("sub-folder") << "Tunes/Jazz"
                                << "";
    QTest::newRow("shared by desktop and documents") << "Shared"
                                                     << "user-desktop";
    // Not listed in the file, so the usual "Downloads" in the home folder applies.
    QTest::newRow("download by default") << "Downloads"
                                         << "folder-download";
    QTest::newRow("home itself") << ""
                                 << "";
}

void StandardPathIconsTest::icons()
{
    QFETCH(QString, relative);
    // An empty entry means the home folder itself, taken without the slash that filePath() would
    // add.
    const QString path = relative.isEmpty() ? m_home.path() : m_home.filePath(relative);
    QTEST(iconForStandardPath(path), "icon");
}

QTEST_GUILESS_MAIN(StandardPathIconsTest)
#include "standardpathiconstest.moc"
