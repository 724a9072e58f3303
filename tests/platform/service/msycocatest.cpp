// The application database on real XDG trees: which files become which applications, the
// preference order of the associations, what the readers return, and bad input.
#include "msycoca.h"
#include "mapplicationtrader.h"
#include "mconfiggroup.h"
#include "mservice.h"
#include "mserviceaction.h"
#include "mservicegroup.h"
#include "xdgtree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>
#include <sys/stat.h>

using TovoTest::XdgTree;
using Fixture = std::function<bool(const XdgTree &)>;
Q_DECLARE_METATYPE(Fixture)

class MSycocaTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storageIds_data();
    void storageIds();
    void preferenceOrder_data();
    void preferenceOrder();
    void readers();
    void inMemoryService();
    void newServicePath();
    void menuGroups();
    void badInput();

private:
    // A fresh tree, made current.
    const XdgTree &newTree()
    {
        // The returned reference stays valid until the next newTree(), which destroys this tree.
        m_tree = std::make_unique<XdgTree>();
        m_tree->activate();
        // The database is loaded while the tree is still empty, so a test calls reload() after
        // writing its files and before asking for them.
        MSycoca::self()->ensureCacheValid();
        return *m_tree;
    }
    static void reload() { MSycoca::self()->ensureCacheValid(); }
    static QStringList ids(const MService::List &services)
    {
        QStringList list;
        for (const MService::Ptr &service : services) {
            list << service->storageId();
        }
        return list;
    }

    std::unique_ptr<XdgTree> m_tree;
};

void MSycocaTest::storageIds_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QStringList>("expected"); // storage id=Name, sorted
    const XdgTree::Folder user = XdgTree::UserData;
    const XdgTree::Folder system = XdgTree::SystemData;
    const XdgTree::Folder system2 = XdgTree::SecondSystemData;
    // The id is the path below the applications folder with each slash turned into a dash:
    // vendor/sub/c.desktop becomes vendor-sub-c.desktop. The name stays apart from it, here the
    // file's base name.
    QTest::newRow("relative path with dashes")
        << Fixture([=](const XdgTree &t) {
               return t.writeApplication(user, QStringLiteral("a.desktop"), "")
                      && t.writeApplication(user, QStringLiteral("vendor/b.desktop"), "")
                      && t.writeApplication(system, QStringLiteral("vendor/sub/c.desktop"), "");
           })
        << QStringList{QStringLiteral("a.desktop=a"), QStringLiteral("vendor-b.desktop=b"),
                       QStringLiteral("vendor-sub-c.desktop=c")};
    QTest::newRow("user folder wins") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system, QStringLiteral("x.desktop"), "", "Name=System\n")
               && t.writeApplication(user, QStringLiteral("x.desktop"), "", "Name=User\n");
    }) << QStringList{QStringLiteral("x.desktop=User")};
    QTest::newRow("first system folder wins") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system2, QStringLiteral("x.desktop"), "", "Name=Second\n")
               && t.writeApplication(system, QStringLiteral("x.desktop"), "", "Name=First\n");
    }) << QStringList{QStringLiteral("x.desktop=First")};
    // The user's entry has no Type or Exec and could not be a service itself, yet it must claim
    // the id, or the system's x.desktop would show through.
    QTest::newRow("hidden user entry hides the system one") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system, QStringLiteral("x.desktop"), "")
               && t.writeDesktopFile(user, QStringLiteral("x.desktop"), "[Desktop Entry]\nHidden=true\n");
    }) << QStringList();
    // A failed TryExec works like Hidden: the user's x.desktop vanishes and still covers the
    // system's. y.desktop names an existing program and stays.
    QTest::newRow("missing TryExec hides") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system, QStringLiteral("x.desktop"), "")
               && t.writeApplication(user, QStringLiteral("x.desktop"), "", "TryExec=no-such-program-here\n")
               && t.writeApplication(user, QStringLiteral("y.desktop"), "", "TryExec=/bin/true\n");
    }) << QStringList{QStringLiteral("y.desktop=y")};
    // vendor-b.desktop and vendor/b.desktop both come out as vendor-b.desktop. Within one
    // applications folder the file directly in it goes before the one in a subfolder.
    QTest::newRow("dash and folder give one id: the first found") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(user, QStringLiteral("vendor-b.desktop"), "", "Name=Dashed\n")
               && t.writeApplication(user, QStringLiteral("vendor/b.desktop"), "", "Name=Folder\n");
    }) << QStringList{QStringLiteral("vendor-b.desktop=Dashed")};
    // Of these only link.desktop becomes an entry, since a link needs no Exec. The others are text
    // without a group, an application without Exec, an entry without Type, a file with another
    // suffix, and a FIFO, which would block a reader that simply opened it.
    QTest::newRow("not desktop entries") << Fixture([=](const XdgTree &t) {
        return t.writeDesktopFile(user, QStringLiteral("junk.desktop"), "no groups, no equals\n\x01\xff")
               && t.writeDesktopFile(user, QStringLiteral("noexec.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=n\n")
               && t.writeDesktopFile(user, QStringLiteral("notype.desktop"),
                                     "[Desktop Entry]\nName=n\nExec=/bin/true\n")
               && t.writeApplication(user, QStringLiteral("other.txt"), "")
               && ::mkfifo(QFile::encodeName(t.applications(user) + QLatin1String("/fifo.desktop")).constData(), 0600)
                      == 0
               && t.writeDesktopFile(user, QStringLiteral("link.desktop"),
                                     "[Desktop Entry]\nType=Link\nName=l\nURL=/\n");
    }) << QStringList{QStringLiteral("link.desktop=l")};
}

void MSycocaTest::storageIds()
{
    QFETCH(Fixture, fixture);
    QFETCH(QStringList, expected);
    const XdgTree &tree = newTree();
    QVERIFY(fixture(tree));
    QElapsedTimer timer;
    timer.start();
    reload();
    QVERIFY(timer.elapsed() < 10000); // a FIFO never blocks the scan
    QStringList found;
    for (const MService::Ptr &service : MService::allServices()) {
        found << service->storageId() + QLatin1Char('=') + service->name();
        // Every id finds its service again.
        QCOMPARE(MService::serviceByStorageId(service->storageId())->entryPath(), service->entryPath());
        // By desktop name only applications are found.
        const MService::Ptr byName = MService::serviceByDesktopName(service->desktopEntryName());
        // A link is found by its id but not by its desktop name, so for link.desktop the expected
        // string is empty.
        QCOMPARE(byName ? byName->storageId() : QString(), service->isApplication() ? service->storageId() : QString());
        QCOMPARE(MService::serviceByDesktopPath(service->entryPath())->storageId(), service->storageId());
        // Reading the file directly must give the same id as the database, folder part included:
        // vendor-b.desktop, not b.desktop.
        QCOMPARE(MService(service->entryPath()).storageId(), service->storageId());
    }
    found.sort();
    QCOMPARE(found, expected);
}

void MSycocaTest::preferenceOrder_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QStringList>("expected");
    const QByteArray type = "application/x-tovo-order";
    // The base set: a and b list the type in the system folder and u in the user's. c lists
    // another type, so it can only come in through an association.
    const auto apps = [type](const XdgTree &t) {
        return t.writeApplication(XdgTree::SystemData, QStringLiteral("a.desktop"), type)
               && t.writeApplication(XdgTree::SystemData, QStringLiteral("b.desktop"), type)
               && t.writeApplication(XdgTree::SystemData, QStringLiteral("c.desktop"), "text/x-other")
               && t.writeApplication(XdgTree::UserData, QStringLiteral("u.desktop"), type);
    };
    // Adds one mimeapps.list to the base set. The inner lambda copies folder, list and apps,
    // because it runs after this function has returned; references would dangle.
    const auto with = [apps](XdgTree::Folder folder, const QByteArray &list) {
        return Fixture([=](const XdgTree &t) { return apps(t) && t.writeMimeApps(folder, list); });
    };
    const QString order = QString::fromLatin1(type);
    QTest::newRow("listing: user folder first")
        << Fixture(apps) << order
        << QStringList{QStringLiteral("u.desktop"), QStringLiteral("a.desktop"), QStringLiteral("b.desktop")};
    QTest::newRow("default") << with(XdgTree::UserConfig, "[Default Applications]\n" + type + "=b.desktop\n") << order
                             << QStringList{QStringLiteral("b.desktop"), QStringLiteral("u.desktop"),
                                            QStringLiteral("a.desktop")};
    // Added associations keep the order of their list, c then a. Although a.desktop also lists the
    // type, it appears once, at its earlier place.
    QTest::newRow("added before listing")
        << with(XdgTree::UserConfig, "[Added Associations]\n" + type + "=c.desktop;a.desktop;\n") << order
        << QStringList{QStringLiteral("c.desktop"), QStringLiteral("a.desktop"), QStringLiteral("u.desktop"),
                       QStringLiteral("b.desktop")};
    // A removal outweighs the MimeType line of the desktop file, so of u, a and b only b is left.
    QTest::newRow("removed") << with(XdgTree::UserConfig, "[Removed Associations]\n" + type + "=u.desktop;a.desktop\n")
                             << order << QStringList{QStringLiteral("b.desktop")};
    // gone.desktop is not installed. It is skipped in both groups without ending the list, so b
    // still becomes the default.
    QTest::newRow("missing applications named")
        << with(XdgTree::UserConfig, "[Default Applications]\n" + type
                                         + "=gone.desktop;b.desktop\n[Added Associations]\n" + type + "=gone.desktop\n")
        << order << QStringList{QStringLiteral("b.desktop"), QStringLiteral("u.desktop"), QStringLiteral("a.desktop")};
    // The weaker default is not discarded: b leads by the user's file, and a follows by the
    // system's, ahead of u, which the listing alone would put before it.
    QTest::newRow("user configuration over system configuration") << Fixture([=](const XdgTree &t) {
        return apps(t) && t.writeMimeApps(XdgTree::SystemConfig, "[Default Applications]\n" + type + "=a.desktop\n")
               && t.writeMimeApps(XdgTree::UserConfig, "[Default Applications]\n" + type + "=b.desktop\n");
    }) << order << QStringList{QStringLiteral("b.desktop"), QStringLiteral("a.desktop"), QStringLiteral("u.desktop")};
    // A mimeapps.list in the user's data folder is weaker than one in the system configuration,
    // though it is the user's: b comes before a.
    QTest::newRow("configuration over applications folders") << Fixture([=](const XdgTree &t) {
        return apps(t) && t.writeMimeApps(XdgTree::UserData, "[Default Applications]\n" + type + "=a.desktop\n")
               && t.writeMimeApps(XdgTree::SystemConfig, "[Default Applications]\n" + type + "=b.desktop\n");
    }) << order << QStringList{QStringLiteral("b.desktop"), QStringLiteral("a.desktop"), QStringLiteral("u.desktop")};
    // c does not list the type, so its absence shows that the user's removal blocked the system's
    // addition.
    QTest::newRow("stronger removal beats weaker addition") << Fixture([=](const XdgTree &t) {
        return apps(t) && t.writeMimeApps(XdgTree::UserConfig, "[Removed Associations]\n" + type + "=c.desktop\n")
               && t.writeMimeApps(XdgTree::SystemConfig, "[Added Associations]\n" + type + "=c.desktop\n");
    }) << order << QStringList{QStringLiteral("u.desktop"), QStringLiteral("a.desktop"), QStringLiteral("b.desktop")};
    // The same two groups with the files exchanged: the removal now comes from the weaker file and
    // has no effect on the user's addition.
    QTest::newRow("weaker removal leaves a stronger addition")
        << Fixture([=](const XdgTree &t) {
               return apps(t)
                      && t.writeMimeApps(XdgTree::SystemConfig, "[Removed Associations]\n" + type + "=c.desktop\n")
                      && t.writeMimeApps(XdgTree::UserConfig, "[Added Associations]\n" + type + "=c.desktop\n");
           })
        << order
        << QStringList{QStringLiteral("c.desktop"), QStringLiteral("u.desktop"), QStringLiteral("a.desktop"),
                       QStringLiteral("b.desktop")};
    // In the shared MIME database text/x-c is an alias of text/x-csrc, text/x-chdr is a subclass
    // of text/x-csrc, and that one of text/plain. The rows using this set rely on these relations.
    const auto sources = [](const XdgTree &t) {
        return t.writeApplication(XdgTree::SystemData, QStringLiteral("plain.desktop"), "text/plain")
               && t.writeApplication(XdgTree::SystemData, QStringLiteral("csrc.desktop"), "text/x-csrc")
               && t.writeApplication(XdgTree::SystemData, QStringLiteral("alias.desktop"), "text/x-c")
               && t.writeApplication(XdgTree::SystemData, QStringLiteral("header.desktop"), "text/x-chdr");
    };
    // Nearest type first: header for text/x-chdr itself, then alias and csrc, which both count as
    // text/x-csrc, then plain.
    QTest::newRow("ancestors after the type")
        << Fixture(sources) << QStringLiteral("text/x-chdr")
        << QStringList{QStringLiteral("header.desktop"), QStringLiteral("alias.desktop"),
                       QStringLiteral("csrc.desktop"), QStringLiteral("plain.desktop")};
    // Asking by the alias gives the answer for text/x-csrc, so csrc is found too. header is
    // missing because inheritance leads only from a type to its parents.
    QTest::newRow("asked by alias") << Fixture(sources) << QStringLiteral("text/x-c")
                                    << QStringList{QStringLiteral("alias.desktop"), QStringLiteral("csrc.desktop"),
                                                   QStringLiteral("plain.desktop")};
    // The default is stored under the alias but asked for by the real name. It lifts plain from
    // last place, where it stands as a handler of the parent type, to the first, and it is not
    // listed again.
    QTest::newRow("association by alias") << Fixture([=](const XdgTree &t) {
        return sources(t) && t.writeMimeApps(XdgTree::UserConfig, "[Default Applications]\ntext/x-c=plain.desktop\n");
    }) << QStringLiteral("text/x-csrc")
                                          << QStringList{QStringLiteral("plain.desktop"),
                                                         QStringLiteral("alias.desktop"),
                                                         QStringLiteral("csrc.desktop")};
    // Such a name stands for a URL scheme and not a file format, so the match must work for a type
    // that the MIME database does not know.
    QTest::newRow("scheme handler") << Fixture([](const XdgTree &t) {
        return t.writeApplication(XdgTree::SystemData, QStringLiteral("browser.desktop"),
                                  "x-scheme-handler/tovo;text/html");
    }) << QStringLiteral("x-scheme-handler/tovo")
                                    << QStringList{QStringLiteral("browser.desktop")};
    // A link may name the type and still does not count as an application for it; the preferred
    // service is then null.
    QTest::newRow("only applications") << Fixture([type](const XdgTree &t) {
        return t.writeDesktopFile(XdgTree::SystemData, QStringLiteral("link.desktop"),
                                  "[Desktop Entry]\nType=Link\nURL=/\nMimeType=" + type + '\n');
    }) << order << QStringList();
}

void MSycocaTest::preferenceOrder()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, mimeType);
    QFETCH(QStringList, expected);
    const XdgTree &tree = newTree();
    QVERIFY(fixture(tree));
    reload();
    QCOMPARE(ids(MApplicationTrader::queryByMimeType(mimeType)), expected);
    const MService::Ptr preferred = MApplicationTrader::preferredService(mimeType);
    // value(0) gives an empty string for an empty list, which matches the one chosen for a null
    // service.
    QCOMPARE(preferred ? preferred->storageId() : QString(), expected.value(0));
    // The filter keeps the order of what passes it.
    const auto notA = [](const MService::Ptr &service) { return service->storageId() != QLatin1String("a.desktop"); };
    QStringList filtered = expected;
    filtered.removeAll(QStringLiteral("a.desktop"));
    QCOMPARE(ids(MApplicationTrader::queryByMimeType(mimeType, notA)), filtered);
}

void MSycocaTest::readers()
{
    const XdgTree &tree = newTree();
    QVERIFY(tree.writeDesktopFile(
        XdgTree::UserData, QStringLiteral("org.example.Editor.desktop"),
        "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\nGenericName=Text editor\n"
        "Comment=Edits text\nIcon=accessories-text-editor\nExec=/bin/true --new %F\nPath=/work\n"
        "Terminal=true\nTerminalOptions=--noclose\nX-Mirev-SubstituteUID=true\nX-Mirev-Username=editor\n"
        "X-Mirev-Protocols=file;sftp;\nNoDisplay=true\nX-Mirev-AliasFor=org.example.Other.desktop\n"
        "MimeType=text/x-c;text/html;\nCategories=Development;Utility;\nX-Mirev-HasTempFileOption=true\n"
        "InitialPreference=7\nActions=new;_SEPARATOR_;missing;quiet;\n"
        "[Desktop Action new]\nName=New Window\nExec=/bin/true --window\nIcon=window-new\n"
        "[Desktop Action quiet]\nName=Quiet\nExec=/bin/true -q\nNoDisplay=true\n"));
    reload();
    const MService::Ptr service = MService::serviceByDesktopName(QStringLiteral("org.example.Editor"));
    QVERIFY(service);
    QVERIFY(service->isValid());
    QVERIFY(service->isApplication());
    QCOMPARE(service->name(), QStringLiteral("Editor"));
    QCOMPARE(service->genericName(), QStringLiteral("Text editor"));
    QCOMPARE(service->comment(), QStringLiteral("Edits text"));
    QCOMPARE(service->icon(), QStringLiteral("accessories-text-editor"));
    QCOMPARE(service->exec(), QStringLiteral("/bin/true --new %F"));
    QCOMPARE(service->entryPath(), tree.applications(XdgTree::UserData) + QLatin1String("/org.example.Editor.desktop"));
    QCOMPARE(service->storageId(), QStringLiteral("org.example.Editor.desktop"));
    QCOMPARE(service->menuId(), QStringLiteral("org.example.Editor.desktop"));
    QCOMPARE(service->workingDirectory(), QStringLiteral("/work"));
    QVERIFY(service->terminal());
    QCOMPARE(service->terminalOptions(), QStringLiteral("--noclose"));
    QVERIFY(service->substituteUid());
    QCOMPARE(service->username(), QStringLiteral("editor"));
    QCOMPARE(service->supportedProtocols(), (QStringList{QStringLiteral("file"), QStringLiteral("sftp")}));
    // %F in Exec takes a list of files, so several are allowed. With %u, set further down, the
    // answer changes to false.
    QVERIFY(service->allowMultipleFiles());
    QVERIFY(service->noDisplay());
    QCOMPARE(service->aliasFor(), QStringLiteral("org.example.Other.desktop"));
    QVERIFY(service->hasMimeType(QStringLiteral("text/x-csrc"))); // listed by its alias
    QVERIFY(service->hasMimeType(QStringLiteral("text/html")));
    // The entry lists text/x-c, whose parent is text/plain. Handling a type does not mean handling
    // its parent.
    QVERIFY(!service->hasMimeType(QStringLiteral("text/plain")));
    QCOMPARE(service->property(QStringLiteral("Categories"), QMetaType::QStringList).toStringList(),
             (QStringList{QStringLiteral("Development"), QStringLiteral("Utility")}));
    // property() converts the stored text to the type asked for: true to a bool here, 7 to an int
    // next.
    QCOMPARE(service->property(QStringLiteral("X-Mirev-HasTempFileOption"), QMetaType::Bool), QVariant(true));
    QCOMPARE(service->property(QStringLiteral("InitialPreference"), QMetaType::Int), QVariant(7));
    // A missing key gives an invalid variant, which a caller can tell from a key set to false.
    QVERIFY(!service->property(QStringLiteral("Absent"), QMetaType::Bool).isValid());
    const QList<MServiceAction> actions = service->actions();
    // Actions names four items. missing has no group of its own and is dropped, the separator
    // keeps its place in the list, and quiet stays, with its NoDisplay flag for the caller to
    // read.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0).name(), QStringLiteral("new"));
    QCOMPARE(actions.at(0).text(), QStringLiteral("New Window"));
    QCOMPARE(actions.at(0).exec(), QStringLiteral("/bin/true --window"));
    QCOMPARE(actions.at(0).icon(), QStringLiteral("window-new"));
    QCOMPARE(actions.at(0).service()->storageId(), service->storageId());
    QVERIFY(actions.at(1).isSeparator());
    QVERIFY(actions.at(2).noDisplay());
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // The language is chosen at the call and not at loading: the same object returned Editor
    // above. de_DE is served by the Name[de] key.
    QCOMPARE(service->name(), QStringLiteral("Bearbeiter"));
    QLocale::setDefault(previous);
    // Changes stay with this copy.
    service->setExec(QStringLiteral("/bin/true %u"));
    service->setTerminal(false);
    service->setTerminalOptions(QString());
    QVERIFY(!service->allowMultipleFiles());
    QVERIFY(!service->terminal());
    // A new lookup still gives the original Exec, so the setters did not reach the entry kept by
    // the database.
    QCOMPARE(MService::serviceByStorageId(service->storageId())->exec(), QStringLiteral("/bin/true --new %F"));
}

void MSycocaTest::inMemoryService()
{
    // A service made from name, command and icon has no file, hence no entry path or menu id, and
    // still counts as a valid application.
    MService service(QStringLiteral("Viewer"), QStringLiteral("viewer %u"), QStringLiteral("viewer-icon"));
    QVERIFY(service.isValid());
    QVERIFY(service.isApplication());
    QVERIFY(service.entryPath().isEmpty());
    QVERIFY(service.menuId().isEmpty());
    QCOMPARE(service.name(), QStringLiteral("Viewer"));
    QCOMPARE(service.exec(), QStringLiteral("viewer %u"));
    QCOMPARE(service.icon(), QStringLiteral("viewer-icon"));
    QVERIFY(!service.allowMultipleFiles());
    QVERIFY(!MService(QStringLiteral("/nonexistent/x.desktop")).isValid());
}

void MSycocaTest::newServicePath()
{
    const XdgTree &tree = newTree();
    QVERIFY(tree.writeApplication(XdgTree::SystemData, QStringLiteral("tool.desktop"), ""));
    QVERIFY(tree.writeApplication(XdgTree::UserData, QStringLiteral("tool-2.desktop"), ""));
    QVERIFY(tree.writeDesktopFile(XdgTree::UserData, QStringLiteral("tool-3.desktop"), "not installed, but there\n"));
    reload();
    QString menuId;
    const QStringList reserved{QStringLiteral("tool-4.desktop")};
    // Numbering starts at 2 when the plain name is taken. tool is in the system folder, tool-2 in
    // the user's, tool-3 is a file there that is no desktop entry, and tool-4 is reserved by the
    // caller, so tool-5 is the first free one. Files the database leaves out have to count, or
    // saving the new application would overwrite them.
    QCOMPARE(MService::newServicePath(false, QStringLiteral("tool"), &menuId, &reserved),
             tree.applications(XdgTree::UserData) + QLatin1String("/tool-5.desktop"));
    QCOMPARE(menuId, QStringLiteral("tool-5.desktop"));
    QCOMPARE(MService::newServicePath(true, QStringLiteral("fresh"), &menuId),
             tree.applications(XdgTree::UserData) + QLatin1String("/fresh.desktop"));
    QCOMPARE(menuId, QStringLiteral("fresh.desktop"));
    // The name of an application may hold what a file name cannot.
    QCOMPARE(MService::newServicePath(false, QStringLiteral("../../a/b") + QChar(0), &menuId),
             tree.applications(XdgTree::UserData) + QLatin1String("/.._.._a_b_.desktop"));
    // Each slash and the NUL become an underscore and the dots stay, so the result is one file
    // name and cannot lead out of the user's applications folder.
    QCOMPARE(menuId, QStringLiteral(".._.._a_b_.desktop"));
}

void MSycocaTest::menuGroups()
{
    const XdgTree &tree = newTree();
    // zed goes to Utilities: Qt has no menu of its own here, so the other category decides.
    QVERIFY(tree.writeApplication(XdgTree::SystemData, QStringLiteral("zed.desktop"), "", "Categories=Qt;Utility;\n"));
    // This application goes into one group only, Development; childCount() below would be 3 if ide
    // were in Utilities too.
    QVERIFY(tree.writeApplication(XdgTree::SystemData, QStringLiteral("ide.desktop"), "",
                                  "Categories=Development;Utility;\n"));
    QVERIFY(tree.writeApplication(XdgTree::SystemData, QStringLiteral("calc.desktop"), "",
                                  "Categories=Utility;\nNoDisplay=true\n"));
    QVERIFY(tree.writeApplication(XdgTree::SystemData, QStringLiteral("stray.desktop"), ""));
    reload();
    const MServiceGroup::Ptr root = MServiceGroup::root();
    QStringList paths;
    for (const MSycocaEntry::Ptr &entry : root->entries()) {
        QVERIFY(entry->isType(MSycocaEntry::ServiceGroup));
        paths << entry->entryPath();
    }
    // Other comes last and not in alphabetical order, and groups without an application do not
    // appear.
    QCOMPARE(paths,
             (QStringList{QStringLiteral("Development/"), QStringLiteral("Utilities/"), QStringLiteral("Other/")}));
    const MServiceGroup::Ptr utilities = MServiceGroup::group(QStringLiteral("Utilities"));
    QVERIFY(utilities);
    QCOMPARE(utilities->caption(), QStringLiteral("Utilities"));
    // The count includes calc, although it is marked NoDisplay.
    QCOMPARE(utilities->childCount(), 2);
    QStringList names;
    for (const MSycocaEntry::Ptr &entry : utilities->entries(true, false)) {
        QVERIFY(entry->isType(MSycocaEntry::Service));
        names << entry->name();
    }
    QCOMPARE(names, (QStringList{QStringLiteral("calc"), QStringLiteral("zed")}));
    QCOMPARE(utilities->entries().size(), 1); // NoDisplay left out
    QVERIFY(!MServiceGroup::group(QStringLiteral("Games/")));
}

void MSycocaTest::badInput()
{
    const XdgTree &tree = newTree();
    const QByteArray type = "application/x-tovo-bad";
    QVERIFY(tree.writeApplication(XdgTree::SystemData, QStringLiteral("good.desktop"), type));
    // 2 << 20 is 2097152, so the name alone takes 2 MiB; it must come through at full length, as
    // the last check confirms.
    QVERIFY(tree.writeDesktopFile(XdgTree::SystemData, QStringLiteral("long.desktop"),
                                  "[Desktop Entry]\nType=Application\nExec=/bin/true\nName=" + QByteArray(2 << 20, 'n')
                                      + "\nMimeType=" + type + ";\n"));
    // The list mixes a line without an equals sign, bytes that are not valid UTF-8, empty items
    // after a missing application, and a header without its closing bracket. None of them may
    // upset the result, which stays the plain listing order.
    QVERIFY(tree.writeMimeApps(XdgTree::UserConfig, "junk without equals\n\xff\xfe\n[Default Applications]\n" + type
                                                        + "=gone.desktop;;\n[Added Associations\n" + type
                                                        + "=good.desktop\n"));
    // 9 << 20 is 9437184 bytes of comment after Type and Exec. A file of this size is left out of
    // the database, while the 2 MiB one is kept.
    QVERIFY(tree.writeDesktopFile(XdgTree::UserData, QStringLiteral("huge.desktop"),
                                  "[Desktop Entry]\nType=Application\nExec=/bin/true\n" + QByteArray(9 << 20, '#')));
    reload();
    QCOMPARE(ids(MApplicationTrader::queryByMimeType(QString::fromLatin1(type))),
             (QStringList{QStringLiteral("good.desktop"), QStringLiteral("long.desktop")}));
    QVERIFY(!MService::serviceByStorageId(QStringLiteral("huge.desktop")));
    QCOMPARE(MService::serviceByStorageId(QStringLiteral("long.desktop"))->name().size(), 2 << 20);
}

QTEST_GUILESS_MAIN(MSycocaTest)
#include "msycocatest.moc"
