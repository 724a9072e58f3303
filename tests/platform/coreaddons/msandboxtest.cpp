// The sandbox query: false outside a sandbox, true through the tests' switch.
#include "msandbox.h"
#include "msandbox_p.h"

#include <QFileInfo>
#include <QTest>

// Checks the sandbox query before, while and after the test switch is on, and skips where the
// tests themselves run in a sandbox.
class MSandboxTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void isInside();
};

void MSandboxTest::isInside()
{
    if (QFileInfo::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP")) {
        QSKIP("runs inside a sandbox");
    }
    QVERIFY(!MSandbox::isInside());
    msandbox_force_inside_for_testing = true;
    QVERIFY(MSandbox::isInside());
    msandbox_force_inside_for_testing = false;
    // The answer must follow the switch, not an earlier call.
    QVERIFY(!MSandbox::isInside());
}

QTEST_GUILESS_MAIN(MSandboxTest)
#include "msandboxtest.moc"
