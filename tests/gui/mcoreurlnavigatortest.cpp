// The location history: back, forward and up with their signals in order, the child to select
// after going up, the 100-entry limit, leaving an archive protocol ("archtest" of
// ARCHIVE_PROTOCOL_FIXTURE_DIR opens tar and zip files), and URLs that name no place.
#include "mcoreurlnavigator.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QTest>

namespace {
// Keeps a trailing slash as written, so "/b" and "/b/" give different URLs; the tests of trailing
// slashes depend on it.
QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Every signal of a navigator, by name, in the order emitted, with the URLs they carried.
struct SignalLog
{
    // The connections capture this and have no context object, so nothing disconnects them when
    // the log goes. The log must stay at its address, uncopied, for as long as the navigator can
    // emit. Signals from the navigator's constructor are not seen, since the log is attached
    // afterwards.
    explicit SignalLog(MCoreUrlNavigator *navigator)
    {
        // Returns a slot that appends one fixed name. Only the pointer is captured, which is
        // enough for string literals because they live as long as the program.
        auto log = [this](const char *name) { return [this, name] { names << QLatin1String(name); }; };
        QObject::connect(navigator, &MCoreUrlNavigator::currentLocationUrlChanged, log("currentLocationUrlChanged"));
        QObject::connect(navigator, &MCoreUrlNavigator::historySizeChanged, log("historySizeChanged"));
        QObject::connect(navigator, &MCoreUrlNavigator::historyIndexChanged, log("historyIndexChanged"));
        QObject::connect(navigator, &MCoreUrlNavigator::historyChanged, log("historyChanged"));
        // The name goes into the common list as well as the URL into its own, so the order
        // relative to the other signals is kept.
        QObject::connect(navigator, &MCoreUrlNavigator::currentUrlAboutToChange, [this](const QUrl &url) {
            names << QStringLiteral("currentUrlAboutToChange");
            aboutToChange << url;
        });
        QObject::connect(navigator, &MCoreUrlNavigator::urlSelectionRequested, [this](const QUrl &url) {
            names << QStringLiteral("urlSelectionRequested");
            selected << url;
        });
    }
    void clear()
    {
        names.clear();
        aboutToChange.clear();
        selected.clear();
    }
    QStringList names;
    QList<QUrl> aboutToChange;
    QList<QUrl> selected;
};

// The order for a newly added location: the announcement comes before any change, and
// currentLocationUrlChanged after the history is up to date. historyIndexChanged is part of it
// even when the index is 0 before and after, as on going from "/a/" to "/b" in backAndForward().
const QStringList NewLocationSignals{QStringLiteral("currentUrlAboutToChange"), QStringLiteral("historyIndexChanged"),
                                     QStringLiteral("historySizeChanged"), QStringLiteral("historyChanged"),
                                     QStringLiteral("currentLocationUrlChanged")};
// Going back or forward adds and removes no entry, so historySizeChanged is missing here.
const QStringList MoveSignals{QStringLiteral("currentUrlAboutToChange"), QStringLiteral("historyIndexChanged"),
                              QStringLiteral("historyChanged"), QStringLiteral("currentLocationUrlChanged")};
} // namespace

// Drives navigators directly and compares their history with the signals a SignalLog has gathered.
// The history is newest first: index 0 is the latest location, going back raises the index and
// going forward lowers it. Each test builds its own navigators, so the tests share no history;
// what they share is the plug-in path set in initTestCase().
class MCoreUrlNavigatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void metaObject();
    void backAndForward();
    void newLocationDropsForwardHistory();
    void historyLimit();
    void childToSelect_data();
    void childToSelect();
    void goUp();
    void locationState();
    void archiveProtocol_data();
    void archiveProtocol();
    void urlsNamingNoPlace_data();
    void urlsNamingNoPlace();
};

void MCoreUrlNavigatorTest::initTestCase()
{
    // Replaces the whole search path, so plug-ins are looked for in the fixture folder alone from
    // here on. The application object already exists at this point, so its own platform plug-in
    // has been loaded before the path changes.
    QCoreApplication::setLibraryPaths({QStringLiteral(ARCHIVE_PROTOCOL_FIXTURE_DIR)});
}

void MCoreUrlNavigatorTest::metaObject()
{
    // Views and scripts bind to these by name and index.
    const QMetaObject &meta = MCoreUrlNavigator::staticMetaObject;
    // Starting at methodOffset() leaves out the signals inherited from QObject. The list is
    // compared in order of declaration, so moving, adding or renaming a signal fails the test.
    QStringList signalNames;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal) {
            signalNames << QString::fromLatin1(meta.method(i).methodSignature());
        }
    }
    QCOMPARE(
        signalNames,
        (QStringList{QStringLiteral("currentLocationUrlChanged()"), QStringLiteral("currentUrlAboutToChange(QUrl)"),
                     QStringLiteral("historySizeChanged()"), QStringLiteral("urlSelectionRequested(QUrl)"),
                     QStringLiteral("historyIndexChanged()"), QStringLiteral("historyChanged()")}));

    MCoreUrlNavigator navigator(fileUrl(QStringLiteral("/a")));
    // setProperty() returns false for a name that is not a declared property, so this also checks
    // that currentLocationUrl exists and can be written.
    QVERIFY(navigator.setProperty("currentLocationUrl", fileUrl(QStringLiteral("/b"))));
    QCOMPARE(navigator.property("historySize").toInt(), 2);
    bool wentBack = false;
    // The return value only says that the method was found and called; what goBack() itself
    // answered arrives in wentBack.
    QVERIFY(QMetaObject::invokeMethod(&navigator, "goBack", Q_RETURN_ARG(bool, wentBack)));
    QVERIFY(wentBack);
    QCOMPARE(navigator.property("historyIndex").toInt(), 1);
    QCOMPARE(navigator.property("currentLocationUrl").toUrl(), fileUrl(QStringLiteral("/a")));
}

void MCoreUrlNavigatorTest::backAndForward()
{
    MCoreUrlNavigator navigator(QUrl(QStringLiteral("file:///a/./x/../")));
    // Path segments are normalised from the first entry on.
    QCOMPARE(navigator.currentLocationUrl(), QUrl(QStringLiteral("file:///a/")));
    SignalLog log(&navigator);
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/b")));
    QCOMPARE(log.names, NewLocationSignals);
    // The signal carries the URL about to be entered, not the one being left.
    QCOMPARE(log.aboutToChange, QList<QUrl>{fileUrl(QStringLiteral("/b"))});
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/c")));
    QCOMPARE(navigator.historySize(), 3);

    log.clear();
    // At the newest entry there is nothing ahead: the call returns false and emits nothing.
    QVERIFY(!navigator.goForward());
    QVERIFY(log.names.isEmpty());

    // The history is now "/c", "/b", "/a/" at the indexes 0, 1 and 2, so one step back goes from
    // index 0 to 1.
    QVERIFY(navigator.goBack());
    QCOMPARE(log.names, MoveSignals);
    QCOMPARE(log.aboutToChange, QList<QUrl>{fileUrl(QStringLiteral("/b"))});
    QCOMPARE(navigator.historyIndex(), 1);
    QCOMPARE(navigator.currentLocationUrl(), fileUrl(QStringLiteral("/b")));
    QVERIFY(navigator.goBack());
    QCOMPARE(navigator.currentLocationUrl(), QUrl(QStringLiteral("file:///a/")));

    log.clear();
    // Index 2 is the oldest entry, so this end is as silent as the other.
    QVERIFY(!navigator.goBack());
    QVERIFY(log.names.isEmpty());

    QVERIFY(navigator.goForward());
    QCOMPARE(log.names, MoveSignals);
    QCOMPARE(navigator.currentLocationUrl(), fileUrl(QStringLiteral("/b")));
    // Moving about leaves all three entries in place.
    QCOMPARE(navigator.historySize(), 3);

    // The same place again, with or without a trailing slash, is no new entry.
    log.clear();
    // The current entry is "/b" at index 1, with "/c" still ahead. The third URL normalises to
    // "/b/", which counts as the same place. Taking any of them for a new location would drop "/c"
    // and emit signals.
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/b")));
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/b/")));
    navigator.setCurrentLocationUrl(QUrl(QStringLiteral("file:///b/x/..")));
    QVERIFY(log.names.isEmpty());
    QCOMPARE(navigator.historySize(), 3);
}

void MCoreUrlNavigatorTest::newLocationDropsForwardHistory()
{
    MCoreUrlNavigator navigator(fileUrl(QStringLiteral("/1")));
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/2")));
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/3")));
    QVERIFY(navigator.goBack());
    QVERIFY(navigator.goBack());
    // Before this call the history is "/3", "/2", "/1" with the index at 2. The two entries ahead
    // of "/1" are dropped and "/4" goes in front, which leaves "/4", "/1" and the index at 0.
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/4")));
    QCOMPARE(navigator.historyIndex(), 0);
    QCOMPARE(navigator.historySize(), 2);
    QCOMPARE(navigator.locationUrl(0), fileUrl(QStringLiteral("/4")));
    QCOMPARE(navigator.locationUrl(1), fileUrl(QStringLiteral("/1")));
    QVERIFY(!navigator.goForward());
}

void MCoreUrlNavigatorTest::historyLimit()
{
    MCoreUrlNavigator navigator(fileUrl(QStringLiteral("/0")));
    // The constructor has made the first entry, so 99 more fill the history to 100 exactly, with
    // "/0" as the oldest at index 99.
    for (int i = 1; i < 100; ++i) {
        navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/%1").arg(i)));
    }
    QCOMPARE(navigator.historySize(), 100);
    QCOMPARE(navigator.locationUrl(99), fileUrl(QStringLiteral("/0")));
    // The 101st location pushes out the oldest: "/0" is gone, and "/1" moves from index 98 to 99.
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/100")));
    QCOMPARE(navigator.historySize(), 100);
    QCOMPARE(navigator.locationUrl(0), fileUrl(QStringLiteral("/100")));
    QCOMPARE(navigator.locationUrl(99), fileUrl(QStringLiteral("/1")));
    // Beyond the end is the oldest entry; negative the current one.
    QCOMPARE(navigator.locationUrl(100000), fileUrl(QStringLiteral("/1")));
    QCOMPARE(navigator.locationUrl(-5), fileUrl(QStringLiteral("/100")));
}

void MCoreUrlNavigatorTest::childToSelect_data()
{
    QTest::addColumn<QUrl>("from");
    QTest::addColumn<QUrl>("to");
    // An invalid URL in this column means that no selection may be requested.
    QTest::addColumn<QUrl>("selected");
    // The child to select is the direct child of the new location on the way to the old one:
    // "/a/b", not "/a/b/c".
    QTest::newRow("two levels up") << fileUrl(QStringLiteral("/a/b/c")) << fileUrl(QStringLiteral("/a"))
                                   << fileUrl(QStringLiteral("/a/b"));
    QTest::newRow("to the root") << fileUrl(QStringLiteral("/a/b/c")) << fileUrl(QStringLiteral("/"))
                                 << fileUrl(QStringLiteral("/a"));
    // The slashes at the end of both URLs neither hide the relation nor reach the URL to select.
    QTest::newRow("trailing slashes") << fileUrl(QStringLiteral("/a/b/c/")) << fileUrl(QStringLiteral("/a/"))
                                      << fileUrl(QStringLiteral("/a/b"));
    QTest::newRow("one level up") << fileUrl(QStringLiteral("/a/b")) << fileUrl(QStringLiteral("/a"))
                                  << fileUrl(QStringLiteral("/a/b"));
    QTest::newRow("remote") << QUrl(QStringLiteral("sftp://host/srv/x/y")) << QUrl(QStringLiteral("sftp://host/srv"))
                            << QUrl(QStringLiteral("sftp://host/srv/x"));
    // From here on the new location is no ancestor of the old one, so there is no child to select.
    QTest::newRow("sideways") << fileUrl(QStringLiteral("/a/b")) << fileUrl(QStringLiteral("/c")) << QUrl();
    QTest::newRow("down") << fileUrl(QStringLiteral("/a")) << fileUrl(QStringLiteral("/a/b")) << QUrl();
    // By path alone "/a" is the parent of "/a/b", but the hosts differ, so they are unrelated.
    QTest::newRow("other host") << QUrl(QStringLiteral("sftp://one/a/b")) << QUrl(QStringLiteral("sftp://two/a"))
                                << QUrl();
}

void MCoreUrlNavigatorTest::childToSelect()
{
    QFETCH(QUrl, from);
    QFETCH(QUrl, to);
    QFETCH(QUrl, selected);
    MCoreUrlNavigator navigator(from);
    SignalLog log(&navigator);
    navigator.setCurrentLocationUrl(to);
    // Asked for last, once the view shows the new location.
    QCOMPARE(log.names, selected.isValid() ? NewLocationSignals + QStringList{QStringLiteral("urlSelectionRequested")}
                                           : NewLocationSignals);
    // Exactly one request or none: a second one, even for the same URL, fails the comparison.
    QCOMPARE(log.selected, selected.isValid() ? QList<QUrl>{selected} : QList<QUrl>());
}

void MCoreUrlNavigatorTest::goUp()
{
    MCoreUrlNavigator navigator(fileUrl(QStringLiteral("/a/b")));
    SignalLog log(&navigator);
    QVERIFY(navigator.goUp());
    // The parent is written with a trailing slash, and QUrl compares "/a" and "/a/" as different,
    // so the slash matters here.
    QCOMPARE(navigator.currentLocationUrl(), fileUrl(QStringLiteral("/a/")));
    // Going up is a new location below an old one's path, so it asks for the child to be selected
    // just as setCurrentLocationUrl() does.
    QCOMPARE(log.selected, QList<QUrl>{fileUrl(QStringLiteral("/a/b"))});
    QVERIFY(navigator.goUp());
    QCOMPARE(navigator.currentLocationUrl(), fileUrl(QStringLiteral("/")));
    log.clear();
    // The root has no parent: false, no signal and no new entry.
    QVERIFY(!navigator.goUp());
    QVERIFY(log.names.isEmpty());
    // "/a/b", "/a/" and "/": going up adds entries instead of moving through the history, so
    // goBack() could return to the child.
    QCOMPARE(navigator.historySize(), 3);

    // A query goes first.
    MCoreUrlNavigator search(QUrl(QStringLiteral("https://example.org/find?q=x")));
    // Only "?q=x" is removed and the path stays whole, yet this counts as a successful step up.
    QVERIFY(search.goUp());
    QCOMPARE(search.currentLocationUrl(), QUrl(QStringLiteral("https://example.org/find")));
}

void MCoreUrlNavigatorTest::locationState()
{
    MCoreUrlNavigator navigator(fileUrl(QStringLiteral("/a")));
    // An entry for which nothing was saved gives an invalid QVariant. Without an index, the
    // current entry is meant.
    QVERIFY(!navigator.locationState().isValid());
    // The state is stored with the entry that is current now, so it has to be saved before the
    // navigator moves on.
    navigator.saveLocationState(42);
    navigator.setCurrentLocationUrl(fileUrl(QStringLiteral("/b")));
    // A new entry starts without a state and does not inherit the 42 of "/a".
    QVERIFY(!navigator.locationState().isValid());
    navigator.saveLocationState(QStringLiteral("b"));
    // "/a" has moved from index 0 to 1 and taken its state along.
    QCOMPARE(navigator.locationState(1), QVariant(42));
    QVERIFY(navigator.goBack());
    QCOMPARE(navigator.locationState(), QVariant(42));
    QCOMPARE(navigator.locationState(0), QVariant(QStringLiteral("b")));
    // An index beyond the end means the oldest entry, as it does for locationUrl(): with two
    // entries, 7 is read as 1.
    QCOMPARE(navigator.locationState(7), QVariant(42));
}

void MCoreUrlNavigatorTest::archiveProtocol_data()
{
    QTest::addColumn<QUrl>("from");
    QTest::addColumn<QUrl>("to");
    // Where the navigator ends up, which may differ from the URL it was given.
    QTest::addColumn<QUrl>("expected");
    QTest::addColumn<QUrl>("selected");
    // "pack.tar" lies on the path, so the folder is inside an archive and the URL stays as it is.
    // The test creates none of these files.
    QTest::newRow("inside a tar") << fileUrl(QStringLiteral("/home"))
                                  << QUrl(QStringLiteral("archtest:/home/u/pack.tar/inner/dir"))
                                  << QUrl(QStringLiteral("archtest:/home/u/pack.tar/inner/dir")) << QUrl();
    // The archive may also be the last part of the path: its own top level still belongs to the
    // archive protocol.
    QTest::newRow("the zip itself") << fileUrl(QStringLiteral("/home"))
                                    << QUrl(QStringLiteral("archtest:/home/u/pack.zip"))
                                    << QUrl(QStringLiteral("archtest:/home/u/pack.zip")) << QUrl();
    // With no tar or zip on the path, the archive protocol has nothing to open, so the same path
    // is used as a local file URL.
    QTest::newRow("no archive on the path")
        << fileUrl(QStringLiteral("/home")) << QUrl(QStringLiteral("archtest:/home/u/plain/dir"))
        << fileUrl(QStringLiteral("/home/u/plain/dir")) << QUrl();
    // Going up out of the archive: the folder to select becomes a local one too.
    QTest::newRow("up out of the archive")
        << QUrl(QStringLiteral("archtest:/home/u/pack.tar/inner")) << QUrl(QStringLiteral("archtest:/home/u"))
        << fileUrl(QStringLiteral("/home/u")) << fileUrl(QStringLiteral("/home/u/pack.tar"));
    // The "sftp" URL has no archive on its path either, but it must not be turned into a local
    // one.
    QTest::newRow("protocol without archives")
        << fileUrl(QStringLiteral("/home")) << QUrl(QStringLiteral("sftp://host/home/u"))
        << QUrl(QStringLiteral("sftp://host/home/u")) << QUrl();
}

void MCoreUrlNavigatorTest::archiveProtocol()
{
    QFETCH(QUrl, from);
    QFETCH(QUrl, to);
    QFETCH(QUrl, expected);
    QFETCH(QUrl, selected);
    MCoreUrlNavigator navigator(from);
    SignalLog log(&navigator);
    navigator.setCurrentLocationUrl(to);
    QCOMPARE(navigator.currentLocationUrl(), expected);
    // Listeners are told the final URL, after any change to a local one, and only once; the
    // requested URL is never announced.
    QCOMPARE(log.aboutToChange, QList<QUrl>{expected});
    QCOMPARE(log.selected, selected.isValid() ? QList<QUrl>{selected} : QList<QUrl>());
}

void MCoreUrlNavigatorTest::urlsNamingNoPlace_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("empty") << QUrl();
    // The bracket of the IPv6 address is not closed, so QUrl rejects the whole URL.
    QTest::newRow("invalid") << QUrl(QStringLiteral("http://[::1"));
    // Valid as a QUrl but without a scheme, so it names no place by itself.
    QTest::newRow("relative") << QUrl(QStringLiteral("docs/a"));
}

void MCoreUrlNavigatorTest::urlsNamingNoPlace()
{
    QFETCH(QUrl, url);
    MCoreUrlNavigator navigator(fileUrl(QStringLiteral("/a")));
    SignalLog log(&navigator);
    navigator.setCurrentLocationUrl(url);
    // The URL is ignored altogether: not even currentUrlAboutToChange is emitted.
    QVERIFY(log.names.isEmpty());
    QCOMPARE(navigator.currentLocationUrl(), fileUrl(QStringLiteral("/a")));
    QCOMPARE(navigator.historySize(), 1);

    // Started on such a URL, it has no parent to go up to, but a real location can follow.
    MCoreUrlNavigator nowhere(url);
    // Unlike the setter, the constructor takes such a URL as its first entry, so the history is
    // never empty.
    QCOMPARE(nowhere.historySize(), 1);
    QVERIFY(!nowhere.goUp());
    QVERIFY(!nowhere.goBack());
    nowhere.setCurrentLocationUrl(fileUrl(QStringLiteral("/b")));
    // The starting entry is kept behind "/b", not replaced by it.
    QCOMPARE(nowhere.historySize(), 2);

    // A megabyte of path is a place like any other.
    const QUrl deep = fileUrl(QStringLiteral("/x") + QString(1 << 20, QLatin1Char('y')) + QStringLiteral("/z"));
    navigator.setCurrentLocationUrl(deep);
    QCOMPARE(navigator.currentLocationUrl(), deep);
    QVERIFY(navigator.goUp());
    // The path has 2 + 1048576 + 2 = 1048580 characters. Going up removes the "z" and keeps the
    // slash before it, which leaves 1048579.
    QCOMPARE(navigator.currentLocationUrl().path().size(), deep.path().size() - 1);
}

QTEST_MAIN(MCoreUrlNavigatorTest)
#include "mcoreurlnavigatortest.moc"
