// Finding tovoworker beside the library that asks, in the build tree as in an installed tree.
#include "mlibexec.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

class MLibexecTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathBesideTheLibrary();
    void candidates();
};

void MLibexecTest::pathBesideTheLibrary()
{
    // This library lives in <build>/lib, as an installed one lives in <prefix>/lib.
    const QString folder = MLibexec::pathFromAddress(QStringLiteral("libexec/wv6"),
                                                     reinterpret_cast<const void *>(&MLibexec::pathCandidates));
    const QString buildDir = QDir(qEnvironmentVariable("TOVO_TEST_BUILD_DIR")).canonicalPath();
    QCOMPARE(folder, buildDir + QStringLiteral("/lib/libexec/wv6"));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("tovoworker"), {folder}).isEmpty());

    QVERIFY(MLibexec::pathFromAddress(QStringLiteral("libexec/wv6"), nullptr).isEmpty());
}

void MLibexecTest::candidates()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    QCOMPARE(MLibexec::pathCandidates(QStringLiteral("/opt/x")), (QStringList{QStringLiteral("/opt/x"), appDir}));
    QCOMPARE(MLibexec::pathCandidates(QString()), QStringList{appDir});
    QCOMPARE(MLibexec::pathCandidates(appDir), QStringList{appDir});
}

QTEST_GUILESS_MAIN(MLibexecTest)
#include "mlibexectest.moc"
