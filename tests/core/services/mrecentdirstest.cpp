/*
 * Checks how MRecentDirs turns a file class into a settings key and keeps a short list of folders
 * under it, newest first. Folders go in through add() and come back through list() or dir(), while
 * stored() opens the settings file separately to see what was written. Each test and each data row
 * gets a new, empty settings folder from init(), so no row sees another's folders.
 */
#include "mrecentdirs.h"
#include "mconfig.h"
#include "mconfiggroup.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class MRecentDirsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void keys_data();
    void keys();
    void emptyListIsTheDocumentsFolder();
    void mostRecentFirstAndThreeKept();

private:
    // The file name is the application name set in initTestCase() with "rc" appended; the two must
    // change together.
    QStringList stored(const QString &key) const
    {
        MConfig config(QStringLiteral("recentdirstestrc"), MConfig::SimpleConfig);
        return config.group(QStringLiteral("Recent Dirs")).readPathEntry(key, QStringList());
    }
    QScopedPointer<QTemporaryDir> m_root;
};

void MRecentDirsTest::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("recentdirstest"));
}

void MRecentDirsTest::init()
{
    m_root.reset(new QTemporaryDir);
    qputenv("XDG_CONFIG_HOME", m_root->path().toLocal8Bit());
}

void MRecentDirsTest::keys_data()
{
    QTest::addColumn<QString>("fileClass");
    QTest::addColumn<QString>("key");
    QTest::newRow("named") << QStringLiteral(":images") << QStringLiteral("images");
    // Only a single leading colon is cut off; a name with two is used whole as the key.
    QTest::newRow("two colons kept") << QStringLiteral("::shared") << QStringLiteral("::shared");
    QTest::newRow("no colon") << QStringLiteral("images") << QStringLiteral("default");
    QTest::newRow("lone colon") << QStringLiteral(":") << QStringLiteral("default");
    QTest::newRow("empty") << QString() << QStringLiteral("default");
}

void MRecentDirsTest::keys()
{
    QFETCH(QString, fileClass);
    QFETCH(QString, key);
    MRecentDirs::add(fileClass, QStringLiteral("/data/pictures"));
    QCOMPARE(stored(key), QStringList{QStringLiteral("/data/pictures")});
    QCOMPARE(MRecentDirs::dir(fileClass), QStringLiteral("/data/pictures"));
}

void MRecentDirsTest::emptyListIsTheDocumentsFolder()
{
    QCOMPARE(MRecentDirs::list(QStringLiteral(":nothing")),
             QStringList{QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)});
}

void MRecentDirsTest::mostRecentFirstAndThreeKept()
{
    const QString fileClass = QStringLiteral(":docs");
    for (const char *dir : {"/a", "/b", "/c"}) {
        MRecentDirs::add(fileClass, QString::fromLatin1(dir));
    }
    QCOMPARE(MRecentDirs::list(fileClass),
             (QStringList{QStringLiteral("/c"), QStringLiteral("/b"), QStringLiteral("/a")}));
    // Adding a folder that is already listed moves it to the front and does not list it twice.
    MRecentDirs::add(fileClass, QStringLiteral("/a"));
    QCOMPARE(MRecentDirs::list(fileClass),
             (QStringList{QStringLiteral("/a"), QStringLiteral("/c"), QStringLiteral("/b")}));
    // The comma must survive being stored in a list. This is also a fourth folder, so the oldest,
    // /b, drops out.
    MRecentDirs::add(fileClass, QStringLiteral("/d,with comma"));
    QCOMPARE(stored(QStringLiteral("docs")),
             (QStringList{QStringLiteral("/d,with comma"), QStringLiteral("/a"), QStringLiteral("/c")}));
}

QTEST_GUILESS_MAIN(MRecentDirsTest)
#include "mrecentdirstest.moc"
