// The preferred application agrees with GLib's reader of the same files: each fixture is read by
// `gio mime` after update-desktop-database has indexed it, and by the database.
#include "mapplicationtrader.h"
#include "msycoca.h"
#include "xdgtree.h"

#include <QStandardPaths>
#include <QTest>

#include <functional>

using TovoTest::XdgTree;
using Fixture = std::function<bool(const XdgTree &)>;
// Qt's meta-type system has to know the function type, since a test table stores its cells by
// meta-type and QFETCH reads them back that way.
Q_DECLARE_METATYPE(Fixture)

class GioComparisonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void preferredAsGio_data();
    void preferredAsGio();
};

void GioComparisonTest::initTestCase()
{
    // Without both programs there is nothing to compare with. A failure here makes Qt Test leave
    // out the test functions.
    for (const char *tool : {"gio", "update-desktop-database"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 "needs the gio and update-desktop-database programs (libglib2.0-bin, desktop-file-utils)");
    }
}

void GioComparisonTest::preferredAsGio_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("expected");
    const XdgTree::Folder system = XdgTree::SystemData;
    // The fixture is only stored here and runs later, on the tree that preferredAsGio() creates.
    // Its writes are joined with &&, so the first failed one makes it return false. Both
    // applications list the type, and the default puts b ahead of a.
    QTest::newRow("default") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system, QStringLiteral("a.desktop"), "application/x-tovo-defaults;")
               && t.writeApplication(system, QStringLiteral("b.desktop"), "application/x-tovo-defaults;")
               && t.writeMimeApps(XdgTree::UserConfig,
                                  "[Default Applications]\napplication/x-tovo-defaults=b.desktop\n");
    }) << QStringLiteral("application/x-tovo-defaults")
                             << QStringLiteral("b.desktop");
    // c.desktop does not list the type itself. The added association alone ties it to the type,
    // and still puts it before a.desktop, which does list it.
    QTest::newRow("added") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system, QStringLiteral("a.desktop"), "application/x-tovo-added;")
               && t.writeApplication(system, QStringLiteral("c.desktop"), "text/x-tovo-other;")
               && t.writeMimeApps(XdgTree::UserConfig, "[Added Associations]\napplication/x-tovo-added=c.desktop;\n");
    }) << QStringLiteral("application/x-tovo-added")
                           << QStringLiteral("c.desktop");
    QTest::newRow("removed") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system, QStringLiteral("a.desktop"), "application/x-tovo-removed;")
               && t.writeApplication(system, QStringLiteral("b.desktop"), "application/x-tovo-removed;")
               && t.writeMimeApps(XdgTree::UserConfig,
                                  "[Removed Associations]\napplication/x-tovo-removed=a.desktop;\n");
    }) << QStringLiteral("application/x-tovo-removed")
                             << QStringLiteral("b.desktop");
    // Both h.desktop files have the same id, so the user's Hidden=true entry takes out the
    // system's as well and leaves i.desktop from the second system folder.
    QTest::newRow("user entry hides the system one") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system, QStringLiteral("h.desktop"), "application/x-tovo-hidden;")
               && t.writeApplication(XdgTree::SecondSystemData, QStringLiteral("i.desktop"),
                                     "application/x-tovo-hidden;")
               && t.writeDesktopFile(XdgTree::UserData, QStringLiteral("h.desktop"), "[Desktop Entry]\nHidden=true\n");
    }) << QStringLiteral("application/x-tovo-hidden") << QStringLiteral("i.desktop");
    // Here the user's h.desktop is visible but lists another type. It replaces the system's file
    // as a whole: the two MimeType lists are not merged, so h.desktop no longer handles this type.
    QTest::newRow("user entry without the type") << Fixture([=](const XdgTree &t) {
        return t.writeApplication(system, QStringLiteral("h.desktop"), "application/x-tovo-shadow;")
               && t.writeApplication(XdgTree::SecondSystemData, QStringLiteral("i.desktop"),
                                     "application/x-tovo-shadow;")
               && t.writeApplication(XdgTree::UserData, QStringLiteral("h.desktop"), "text/x-tovo-other;");
    }) << QStringLiteral("application/x-tovo-shadow")
                                                 << QStringLiteral("i.desktop");
}

void GioComparisonTest::preferredAsGio()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, mimeType);
    QFETCH(QString, expected);
    XdgTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(fixture(tree));
    QString output;
    // Checking gio against the written expectation first keeps a wrong row or a gio failure apart
    // from a database that disagrees.
    const QString gioDefault = tree.gioDefaultApplication(mimeType, &output);
    QVERIFY2(!gioDefault.isEmpty(), qPrintable(output));
    QCOMPARE(gioDefault, expected);

    tree.activate();
    // The rows run in one process, so the database must move from the previous row's tree to this
    // one before it is asked.
    MSycoca::self()->ensureCacheValid();
    const MService::Ptr preferred = MApplicationTrader::preferredService(mimeType);
    QVERIFY(preferred);
    QCOMPARE(preferred->storageId(), gioDefault);
}

QTEST_GUILESS_MAIN(GioComparisonTest)
#include "giocomparisontest.moc"
