// The worker plug-ins of the build tree are found by their metadata with no plug-in path set: the
// library looks in the plug-in folder beside itself, as an installed one does.
#include "mprotocolinfo.h"
#include "mprotocolmanager.h"

#include <QTest>

class ProtocolsInBuildTreeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileWorker();
};

void ProtocolsInBuildTreeTest::fileWorker()
{
    QVERIFY(MProtocolInfo::isKnownProtocol(QStringLiteral("file")));
    QVERIFY2(MProtocolInfo::exec(QStringLiteral("file")).endsWith(QLatin1String("/wv6/tovo/tovo_file.so")),
             qPrintable(MProtocolInfo::exec(QStringLiteral("file"))));
    QCOMPARE(MProtocolInfo::protocolClass(QStringLiteral("file")), QStringLiteral(":local"));
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp"));
    QVERIFY(MProtocolManager::supportsListing(local));
    QVERIFY(MProtocolManager::canCopyFromFile(local));
    QCOMPARE(MProtocolInfo::maxWorkers(QStringLiteral("file")), 100);
    QVERIFY(MProtocolInfo::isKnownProtocol(QStringLiteral("tovotest")));
}

QTEST_GUILESS_MAIN(ProtocolsInBuildTreeTest)
#include "protocolsinbuildtreetest.moc"
