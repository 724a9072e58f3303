// Plug-in metadata lookup on the fixture plug-ins, translated JSON values and byte sizes.
#include "mpluginmetadata.h"
#include "mformat.h"
#include "mjsonutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Checks plug-in metadata and two helpers used beside it, JSON translation lookup and byte-size
// formatting. The search test builds its own library paths from the fixture folder and a temporary
// one, then compares the ids and file names found. Typed reading is tested on metadata made in
// memory, so no library is needed for it. The translation and size tests are table-driven, and the
// former changes the default locale, which is shared by the whole process.
class MPluginMetaDataTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findPlugins();
    void typedValues();
    void readTranslatedValue_data();
    void readTranslatedValue();
    void formatByteSize_data();
    void formatByteSize();
};

void MPluginMetaDataTest::findPlugins()
{
    // A second library path holding another copy of "fixturealpha": the first path's wins.
    QTemporaryDir second;
    // QFile::copy makes no folders, so the target folder has to exist first.
    QVERIFY(QDir().mkpath(second.filePath(QStringLiteral("wv6/tovo"))));
    const QString fixtures = QStringLiteral(PROTOCOL_FIXTURES_DIR);
    QVERIFY(QFile::copy(fixtures + QLatin1String("/wv6/tovo/fixturealpha.so"),
                        second.filePath(QStringLiteral("wv6/tovo/fixturealpha.so"))));
    // The fixture folder is listed twice on purpose: its plug-ins must still come back once. The
    // call replaces the library paths of the whole process.
    QCoreApplication::setLibraryPaths({fixtures, second.path(), fixtures});

    // Files that are no plug-ins are skipped with a log line.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("fixturegarbage.so.*not a plug-in")));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("fixturenotaplugin.so.*not a plug-in")));
    const QList<MPluginMetaData> plugins = MPluginMetaData::findPlugins(QStringLiteral("wv6/tovo"));
    QStringList ids;
    for (const MPluginMetaData &plugin : plugins) {
        ids << plugin.pluginId();
        QVERIFY(plugin.isValid());
        QVERIFY(QFileInfo(plugin.fileName()).isAbsolute());
    }
    // The order counts here, and "fixturealpha" may appear once although both folders hold it.
    QCOMPARE(ids, (QStringList{QStringLiteral("fixturealpha"), QStringLiteral("fixturebeta"),
                               QStringLiteral("fixturenoprotocols")}));
    // The id is the same in both copies, so only the file name shows which one was kept.
    QCOMPARE(plugins.at(0).fileName(), fixtures + QLatin1String("/wv6/tovo/fixturealpha.so"));
    QVERIFY(plugins.at(0)
                .rawData()
                .value(QLatin1String("Mirev-Tovo-Protocols"))
                .toObject()
                .contains(QLatin1String("alpha")));
    QCOMPARE(plugins.at(2).rawData().value(QLatin1String("Other")).toInt(), 1);

    // A filter, and an absolute folder.
    const auto onlyBeta = [](const MPluginMetaData &plugin) {
        return plugin.pluginId() == QLatin1String("fixturebeta");
    };
    // An expected message is used up when it is logged, so this second scan needs its own pair.
    // The filter does not stop these files from being opened and reported.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("fixturegarbage.so.*not a plug-in")));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("fixturenotaplugin.so.*not a plug-in")));
    QCOMPARE(MPluginMetaData::findPlugins(QStringLiteral("wv6/tovo"), onlyBeta).size(), 1);
    // An absolute folder is searched by itself, so the copy that was hidden in the first scan is
    // now the one found.
    const QList<MPluginMetaData> secondOnly = MPluginMetaData::findPlugins(second.filePath(QStringLiteral("wv6/tovo")));
    QCOMPARE(secondOnly.size(), 1);
    QCOMPARE(secondOnly.at(0).fileName(), second.filePath(QStringLiteral("wv6/tovo/fixturealpha.so")));
    // A folder that does not exist gives an empty list, not an error.
    QVERIFY(MPluginMetaData::findPlugins(QStringLiteral("no/such/folder")).isEmpty());
    QVERIFY(!MPluginMetaData(fixtures + QLatin1String("/wv6/tovo/fixturegarbage.so")).isValid());
}

void MPluginMetaDataTest::typedValues()
{
    // As JSON types and as the texts a desktop-file converter writes.
    const QJsonObject json{{QStringLiteral("Name"), QStringLiteral("Images")},
                           {QStringLiteral("MimeTypes"), QJsonArray{QStringLiteral("image/png"), 7}},
                           {QStringLiteral("On"), true},
                           {QStringLiteral("OnText"), QStringLiteral("True")},
                           {QStringLiteral("OffText"), QStringLiteral("0")},
                           {QStringLiteral("Junk"), QStringLiteral("maybe")},
                           {QStringLiteral("Version"), 2},
                           {QStringLiteral("One"), QStringLiteral("file")}};
    const MPluginMetaData plugin(json, QStringLiteral("/plugins/wv6/thumbcreator/imagethumbnail.so"));
    QCOMPARE(plugin.name(), QStringLiteral("Images"));
    // Without a "Name" entry the name comes from the file: "/p/x.so" gives "x".
    QCOMPARE(MPluginMetaData(QJsonObject(), QStringLiteral("/p/x.so")).name(), QStringLiteral("x"));
    // The number 7 in the array is not a string and is dropped.
    QCOMPARE(plugin.mimeTypes(), QStringList{QStringLiteral("image/png")});
    QCOMPARE(plugin.value(QStringLiteral("On"), false), true);
    // In the readable cases the default is the opposite of the expected result, so a pass proves
    // the entry was read. "True" shows that case does not matter, and "0" counts as false.
    QCOMPARE(plugin.value(QStringLiteral("OnText"), false), true);
    QCOMPARE(plugin.value(QStringLiteral("OffText"), true), false);
    // "maybe" is neither true nor false, so the default is returned as if the key were absent.
    QCOMPARE(plugin.value(QStringLiteral("Junk"), true), true);
    QCOMPARE(plugin.value(QStringLiteral("Absent"), true), true);
    QCOMPARE(plugin.value(QStringLiteral("Version")), QStringLiteral("2"));
    // A bare literal on purpose: a char pointer converts to bool more readily than to QString, so
    // this shows that the call gives text and not a bool.
    QCOMPARE(plugin.value(QStringLiteral("Absent"), "fallback"), QStringLiteral("fallback"));
    // A single string is read as a list of one.
    QCOMPARE(plugin.value(QStringLiteral("One"), QStringList()), QStringList{QStringLiteral("file")});
    QCOMPARE(plugin.value(QStringLiteral("Absent"), QStringList{QStringLiteral("x")}),
             QStringList{QStringLiteral("x")});
}

void MPluginMetaDataTest::readTranslatedValue_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    // The lookup goes from the exact locale to the language to the plain key. de_DE finds
    // "Name[de_DE]"; de_AT has no entry of its own and takes "Name[de]"; fr_FR has neither and
    // takes "Name".
    QTest::newRow("full name") << "de_DE"
                               << "de_DE";
    QTest::newRow("language only") << "de_AT"
                                   << "de";
    QTest::newRow("untranslated") << "fr_FR"
                                  << "plain";
}

void MPluginMetaDataTest::readTranslatedValue()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    // The lookup is given no locale, so it is steered through the process-wide default, which is
    // put back to C at the end.
    QLocale::setDefault(QLocale(locale));
    const QJsonObject object{{QStringLiteral("Name"), QStringLiteral("plain")},
                             {QStringLiteral("Name[de]"), QStringLiteral("de")},
                             {QStringLiteral("Name[de_DE]"), QStringLiteral("de_DE")}};
    QCOMPARE(MJsonUtils::readTranslatedValue(object, QStringLiteral("Name")).toString(), expected);
    QCOMPARE(MJsonUtils::readTranslatedValue(object, QStringLiteral("Missing"), QStringLiteral("dflt")).toString(),
             QStringLiteral("dflt"));
    // With no default given, a missing key yields a null value.
    QVERIFY(MJsonUtils::readTranslatedValue(object, QStringLiteral("Missing")).isNull());
    QLocale::setDefault(QLocale::c());
}

void MPluginMetaDataTest::formatByteSize_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("dialect");
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("expected");
    // In these rows -1 leaves the dialect or the unit to the formatter. 1000 stays in bytes
    // because the default step is 1024, and the one decimal asked for is not shown for bytes.
    QTest::newRow("bytes have no decimals") << 1000.0 << -1 << -1 << "1000 B";
    QTest::newRow("IEC") << 1536.0 << int(MFormat::IECBinaryDialect) << -1 << "1.5 KiB";
    QTest::newRow("JEDEC") << 1536.0 << int(MFormat::JEDECBinaryDialect) << -1 << "1.5 KB";
    // The metric dialect divides by 1000, so 1500 gives 1.5; the two rows above divide 1536 by
    // 1024 for the same figure.
    QTest::newRow("metric") << 1500.0 << int(MFormat::MetricBinaryDialect) << -1 << "1.5 kB";
    // A fixed unit is kept even when a larger one would fit: 1048576 / 1024 is 1024.0 KiB, not 1.0
    // MiB.
    QTest::newRow("fixed unit") << 1048576.0 << -1 << int(MFormat::UnitKiloByte) << "1024.0 KiB";
    QTest::newRow("negative") << -2048.0 << -1 << -1 << "-2.0 KiB";
    // 9 is no known dialect and gives the same unit as the default.
    QTest::newRow("unknown dialect") << 2048.0 << 9 << -1 << "2.0 KiB";
}

void MPluginMetaDataTest::formatByteSize()
{
    QFETCH(double, size);
    QFETCH(int, dialect);
    QFETCH(int, units);
    QFETCH(QString, expected);
    // The C locale fixes the decimal point, so the expected texts hold on any system. The casts
    // let -1 and 9 through as they are.
    QCOMPARE(MFormat(QLocale::c())
                 .formatByteSize(size, 1, MFormat::BinaryUnitDialect(dialect), MFormat::BinarySizeUnits(units)),
             expected);
}

QTEST_GUILESS_MAIN(MPluginMetaDataTest)
#include "mpluginmetadatatest.moc"
