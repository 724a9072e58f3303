// The database's cache and watcher on a real tree: each kind of change gives one databaseChanged
// and the new answer; another process reuses a valid cache and rebuilds a broken one.
#include "files.h"
#include "mapplicationtrader.h"
#include "msycoca.h"
#include "xdgtree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <sys/stat.h>

using TovoTest::XdgTree;
using Change = std::function<bool(const XdgTree &)>;
// Lets a table row carry its change as a function, which followsChanges() applies once the tree is
// loaded.
Q_DECLARE_METATYPE(Change)

namespace {
const QByteArray Type = "application/x-tovo-cache";

// Rewrites bytes of a file in place: same inode, same size.
bool patch(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QFile file(path);
    // ReadWrite keeps the existing content, where WriteOnly alone would empty the file.
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    QByteArray content = file.readAll();
    const qsizetype at = content.indexOf(from);
    // Text that is absent, or a replacement of another length, is refused before anything is
    // written; a different length would change the file size or leave remnants.
    if (at < 0 || from.size() != to.size()) {
        return false;
    }
    // readAll() has left the position at the end, so without the seek the new bytes would be
    // appended.
    file.seek(at);
    return file.write(to) == to.size();
}

QStringList preferredOrder()
{
    QStringList ids;
    for (const MService::Ptr &service : MApplicationTrader::queryByMimeType(QString::fromLatin1(Type))) {
        ids << service->storageId();
    }
    return ids;
}
} // namespace

class MSycocaCacheTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsChanges_data();
    void followsChanges();
    void otherProcesses();
    void cacheFileMode();

private:
    void setUpTree();
    // Owned here so that the folders outlast setUpTree(); the next call replaces the tree.
    std::unique_ptr<XdgTree> m_tree;
};

void MSycocaCacheTest::setUpTree()
{
    m_tree = std::make_unique<XdgTree>();
    QVERIFY(m_tree->writeApplication(XdgTree::SystemData, QStringLiteral("a.desktop"), Type));
    QVERIFY(m_tree->writeApplication(XdgTree::SystemData, QStringLiteral("b.desktop"), Type));
    // Another type's association, until an edit makes it this type's.
    QVERIFY(m_tree->writeMimeApps(XdgTree::SystemConfig, "[Added Associations]\nZ" + Type + "=b.desktop\n"));
    m_tree->activate();
    // Loads the new tree and leaves a cache file behind for it, which otherProcesses() and
    // cacheFileMode() then examine.
    MSycoca::self()->ensureCacheValid();
    QCOMPARE(preferredOrder(), (QStringList{QStringLiteral("a.desktop"), QStringLiteral("b.desktop")}));
    // Let the watcher take up the new tree's folders.
    QTest::qWait(50);
}

void MSycocaCacheTest::followsChanges_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("expected");
    const auto app = [](const XdgTree &t, const char *name) -> QString {
        return t.applications(XdgTree::SystemData) + QLatin1Char('/') + QLatin1String(name);
    };
    // Only the last letter of the type changes: x-tovo-cache becomes x-tovo-cachX. Size and inode
    // stay the same, so neither can reveal the edit.
    QTest::newRow("in-place edit, same size") << Change([=](const XdgTree &t) {
        return patch(app(t, "a.desktop"), "MimeType=" + Type, "MimeType=" + Type.chopped(1) + 'X');
    }) << QStringList{QStringLiteral("b.desktop")};
    QTest::newRow("added file") << Change([](const XdgTree &t) {
        return t.writeApplication(XdgTree::SystemData, QStringLiteral("c.desktop"), Type);
    }) << QStringList{QStringLiteral("a.desktop"), QStringLiteral("b.desktop"), QStringLiteral("c.desktop")};
    QTest::newRow("deleted file") << Change([=](const XdgTree &t) { return QFile::remove(app(t, "a.desktop")); })
                                  << QStringList{QStringLiteral("b.desktop")};
    // The subfolder does not exist when the watcher takes up the tree, yet the file inside has to
    // be found.
    QTest::newRow("file in a new subfolder") << Change([](const XdgTree &t) {
        return t.writeApplication(XdgTree::SystemData, QStringLiteral("sub/d.desktop"), Type);
    }) << QStringList{QStringLiteral("a.desktop"), QStringLiteral("b.desktop"), QStringLiteral("sub-d.desktop")};
    QTest::newRow("new applications folder") << Change([](const XdgTree &t) {
        return t.writeApplication(XdgTree::UserData, QStringLiteral("u.desktop"), Type);
    }) << QStringList{QStringLiteral("u.desktop"), QStringLiteral("a.desktop"), QStringLiteral("b.desktop")};
    QTest::newRow("new mimeapps.list") << Change([](const XdgTree &t) {
        return t.writeMimeApps(XdgTree::UserConfig, "[Default Applications]\n" + Type + "=b.desktop\n");
    }) << QStringList{QStringLiteral("b.desktop"), QStringLiteral("a.desktop")};
    // Drops the leading Z and adds a blank after the equals sign, which keeps the size. The
    // association becomes this type's, and the blank before b.desktop must be ignored.
    QTest::newRow("mimeapps.list edit") << Change([](const XdgTree &t) {
        return patch(t.mimeAppsPath(XdgTree::SystemConfig), 'Z' + Type + '=', Type + "= ");
    }) << QStringList{QStringLiteral("b.desktop"), QStringLiteral("a.desktop")};
    QTest::newRow("mimeapps.list edit to a removal") << Change([](const XdgTree &t) {
        return TovoTest::writeFile(t.mimeAppsPath(XdgTree::SystemConfig),
                                   "[Removed Associations]\n" + Type + "=a.desktop\n");
    }) << QStringList{QStringLiteral("b.desktop")};
}

void MSycocaCacheTest::followsChanges()
{
    QFETCH(Change, change);
    QFETCH(QStringList, expected);
    setUpTree();
    // Created after setUpTree(), so signals from loading the tree are not counted, and before the
    // change, so its signal cannot be missed.
    QSignalSpy changed(MSycoca::self(), &MSycoca::databaseChanged);
    QVERIFY(change(*m_tree));
    // wait() runs the event loop, which the watcher needs to notice the change, and ends at the
    // first signal.
    QVERIFY(changed.wait(5000));
    QCOMPARE(preferredOrder(), expected);
    // One burst, one rebuild.
    QTest::qWait(400);
    QCOMPARE(changed.count(), 1);
}

void MSycocaCacheTest::otherProcesses()
{
    setUpTree();
    const QString cache = MSycoca::absoluteFilePath();
    // The test overwrites this file further down, so it must lie in the temporary tree and not be
    // the user's own cache.
    QVERIFY(cache.startsWith(m_tree->cache()));
    const QByteArray valid = TovoTest::readFile(cache);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(cache).constData(), &before), 0);

    // Runs the apps command in a child process that uses the same tree. An empty expectedLog means
    // that the log must not mention the application cache; otherwise it must hold the given text.
    const auto runApps = [this](const QByteArray &expectedLog) {
        QProcessEnvironment environment = m_tree->environment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("wv.tovo.core.info=true"));
        QProcess tovo;
        tovo.setProcessEnvironment(environment);
        tovo.start(QStringLiteral(TOVO_EXECUTABLE), {QStringLiteral("apps"), QString::fromLatin1(Type)});
        QVERIFY(tovo.waitForFinished(30000));
        QCOMPARE(tovo.exitCode(), 0);
        QCOMPARE(tovo.readAllStandardOutput(), QByteArray("a.desktop\nb.desktop\n"));
        const QByteArray log = tovo.readAllStandardError();
        QVERIFY2(expectedLog.isEmpty() ? !log.contains("application cache") : log.contains(expectedLog),
                 log.constData());
    };

    // A valid cache is read, not rebuilt: the file stays the very same.
    runApps(QByteArray());
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(cache).constData(), &after), 0);
    // A rebuild replaces the file and would give another inode; the nanoseconds of the time stamp
    // would show a write in place.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // A damaged or foreign cache is rebuilt, with a log line.
    for (const QByteArray &broken :
         {valid.left(valid.size() / 2), QByteArray("MSYCOCA6\x02\0\0\0junk", 16), QByteArray(4096, '\xab')}) {
        // The cases are half a valid cache, a short text ending in junk and a block of one
        // repeated byte. The second needs its length, 16, because the literal holds NULs.
        QVERIFY(TovoTest::writeFile(cache, broken));
        runApps("Ignoring the application cache");
        // The tree has not changed, so a complete rebuild gives a file of the old size.
        QCOMPARE(TovoTest::readFile(cache).size(), valid.size());
    }
}

// The cache names the user's applications: a new one is the user's alone; a rebuild keeps the
// mode someone gave the file.
void MSycocaCacheTest::cacheFileMode()
{
    setUpTree();
    const QByteArray cache = QFile::encodeName(MSycoca::absoluteFilePath());
    struct stat info;
    QCOMPARE(::stat(cache.constData(), &info), 0);
    // The mask drops the file type bits, leaving the permission bits to compare.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    const ino_t first = info.st_ino;

    QCOMPARE(::chmod(cache.constData(), 0644), 0);
    QVERIFY(MSycoca::rebuildCache());
    QCOMPARE(::stat(cache.constData(), &info), 0);
    QVERIFY(info.st_ino != first); // replaced, not written in place
    QCOMPARE(info.st_mode & 07777, mode_t(0644));
}

QTEST_GUILESS_MAIN(MSycocaCacheTest)
#include "msycocacachetest.moc"
