// Applications found by desktop name in the applications folders of temporary XDG trees.
#include "mservice.h"
#include "files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class MServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void serviceByDesktopName_data();
    void serviceByDesktopName();

private:
    // Holds both data folders for the whole run and is deleted with the test object.
    QTemporaryDir m_home;
};

void MServiceTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Both variables point into the temporary folder, so applications installed on the machine
    // cannot turn up. They have to be set before the first lookup.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", m_home.filePath(QStringLiteral("sysdata")).toLocal8Bit());
    for (const char *folder : {"data/applications", "sysdata/applications", "data/secret"}) {
        QVERIFY(QDir().mkpath(m_home.filePath(QLatin1String(folder))));
    }
    QVERIFY(TovoTest::writeFile(m_home.filePath(QStringLiteral("data/applications/editor.desktop")),
                                "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\nIcon=editor-icon\n"));
    QVERIFY(TovoTest::writeFile(m_home.filePath(QStringLiteral("sysdata/applications/viewer.desktop")),
                                "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\nIcon=viewer-icon\n"));
    QVERIFY(TovoTest::writeFile(m_home.filePath(QStringLiteral("data/applications/site.desktop")),
                                "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n"));
    // A valid application beside the applications folder, so that the path row can fail only for
    // its location: data/applications/../secret/hidden.desktop does exist.
    QVERIFY(TovoTest::writeFile(m_home.filePath(QStringLiteral("data/secret/hidden.desktop")),
                                "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden\nIcon=hidden-icon\n"));
}

// An empty icon means that no service is expected.
void MServiceTest::serviceByDesktopName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::newRow("user's") << QStringLiteral("editor") << QStringLiteral("editor-icon");
    QTest::newRow("system's") << QStringLiteral("viewer") << QStringLiteral("viewer-icon");
    QTest::newRow("not an application") << QStringLiteral("site") << QString();
    QTest::newRow("missing") << QStringLiteral("nothing") << QString();
    QTest::newRow("empty") << QString() << QString();
    // A desktop name is one file name: nothing outside the applications folders is read.
    QTest::newRow("a path") << QStringLiteral("../secret/hidden") << QString();
    // Differs from the first row by the trailing NUL alone. The name must not be cut at the NUL
    // and then answered with editor.desktop.
    QTest::newRow("NUL") << QStringLiteral("editor") + QChar(0) << QString();
}

void MServiceTest::serviceByDesktopName()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    const MService::Ptr service = MService::serviceByDesktopName(name);
    // The icon column serves as the found flag too, which works because each application fixture
    // that should be found has an icon. Comparing it also tells the right service from a wrong
    // one.
    QCOMPARE(bool(service), !icon.isEmpty());
    if (service) {
        QCOMPARE(service->icon(), icon);
        QVERIFY(!service->name().isEmpty());
        QVERIFY(!service->exec().isEmpty());
    }
}

QTEST_GUILESS_MAIN(MServiceTest)
#include "mservicetest.moc"
