// The library's helper functions, and URL-action authorisation by protocol class.
#include "tovohelpers.h"
#include "mauthorizedinternal.h"
#include "murlauthorized.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Qt Test calls the private slots in declaration order, with initTestCase first. Where a slot has
// a partner ending in _data, the partner fills a table and the slot runs once per row, reading the
// columns by name. A column's name and type must therefore agree between addColumn, the row values
// and QFETCH.
class TovoHelpersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void convertSize_data();
    void convertSize();
    void remainingSeconds_data();
    void remainingSeconds();
    void convertSeconds_data();
    void convertSeconds();
    void itemsSummary_data();
    void itemsSummary();
    void fileNames();
    void cacheControl_data();
    void cacheControl();
    void upUrl_data();
    void upUrl();
    void convertPermissions_data();
    void convertPermissions();
    void urlActions();

private:
    // Holds the private configuration directory for the whole run. It is a member, not a local of
    // initTestCase, because QTemporaryDir deletes its directory when destroyed and the later tests
    // still run against that path.
    QTemporaryDir m_config;
};

// The environment and the rc file must be in place before the first size is formatted, since the
// dialect is not read again after that.
void TovoHelpersTest::initTestCase()
{
    // An unknown binary unit dialect (5) behaves like the default one; read once per process.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    // The path "none" inside the temporary directory is never created, so no system-wide
    // configuration can add settings to the file written below.
    qputenv("XDG_CONFIG_DIRS", m_config.filePath(QStringLiteral("none")).toLocal8Bit());
    // The file name follows the application name at run time, so renaming the test program needs
    // no change here.
    QFile file(m_config.filePath(QCoreApplication::applicationName() + QLatin1String("rc")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Locale]\nBinaryUnitDialect=5\n");
    // Closing flushes the buffered text to disk, so a reader that opens the file by name sees the
    // whole setting.
    file.close();
    // This replaces the complete plug-in search list, so protocols such as "alpha" and "beta" come
    // from the fixtures and not from what is installed on the machine.
    QCoreApplication::setLibraryPaths({QStringLiteral(PROTOCOL_FIXTURES_DIR)});
}

void TovoHelpersTest::convertSize_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<bool>("fromKiB");
    QTest::addColumn<QString>("expected");
    // The casts matter: Qt Test checks each value against the column's type, and a plain 0 would
    // be an int.
    QTest::newRow("zero") << quint64(0) << false << "0 B";
    QTest::newRow("bytes") << quint64(1023) << false << "1023 B";
    QTest::newRow("KiB") << quint64(1024) << false << "1.0 KiB";
    QTest::newRow("1.5 MiB") << quint64(1572864) << false << "1.5 MiB";
    // 2^64 - 1 bytes is one byte short of 16 EiB, and rounding to one decimal shows it as 16.0.
    QTest::newRow("max") << std::numeric_limits<quint64>::max() << false << "16.0 EiB";
    // The input counts KiB, so 2048 means 2048 * 1024 bytes, which is 2 MiB.
    QTest::newRow("from KiB") << quint64(2048) << true << "2.0 MiB";
    // Mended: the byte count wrapped in 64 bits and showed a small size.
    QTest::newRow("from KiB beyond 16 EiB") << std::numeric_limits<quint64>::max() << true << "16.0 ZiB";
}

void TovoHelpersTest::convertSize()
{
    QFETCH(quint64, size);
    QFETCH(bool, fromKiB);
    QFETCH(QString, expected);
    // The C locale fixes the decimal point as "."; under the user's own locale "1.5 MiB" might be
    // written with a comma.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(fromKiB ? Tovo::convertSizeFromKiB(size) : Tovo::convertSize(size), expected);
    QCOMPARE(Tovo::number(size), QString::number(size));
}

void TovoHelpersTest::remainingSeconds_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("processed");
    QTest::addColumn<quint64>("speed");
    QTest::addColumn<uint>("expected");
    QTest::newRow("speed 0") << quint64(1000) << quint64(0) << quint64(0) << 0u;
    QTest::newRow("total 0") << quint64(0) << quint64(0) << quint64(10) << 0u;
    QTest::newRow("plain") << quint64(1000) << quint64(400) << quint64(100) << 6u;
    // 599 units left at 100 per second is 5.99 seconds, and the fraction is cut off, not rounded
    // to 6.
    QTest::newRow("rounds down") << quint64(1000) << quint64(401) << quint64(100) << 5u;
    // Mended: more done than announced used to wrap to a huge figure.
    QTest::newRow("processed beyond total") << quint64(1000) << quint64(1200) << quint64(100) << 0u;
    // Mended: the low 32 bits of 2^32 + 5 seconds read as 5.
    QTest::newRow("saturates") << (quint64(1) << 32) + 5 << quint64(0) << quint64(1)
                               << std::numeric_limits<uint>::max();
}

void TovoHelpersTest::remainingSeconds()
{
    QFETCH(quint64, total);
    QFETCH(quint64, processed);
    QFETCH(quint64, speed);
    QFETCH(uint, expected);
    QCOMPARE(Tovo::calculateRemainingSeconds(total, processed, speed), expected);
}

void TovoHelpersTest::convertSeconds_data()
{
    QTest::addColumn<uint>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0u << "00:00:00";
    QTest::newRow("day minus one") << 86399u << "23:59:59";
    QTest::newRow("one day") << 86400u << "1 day 00:00:00";
    // 90061 is 86400 + 3600 + 60 + 1, so each field shows a one and a swapped or missing field
    // would be noticed.
    QTest::newRow("day hour minute second") << 90061u << "1 day 01:01:01";
    QTest::newRow("days") << 3u * 86400 + 5 << "3 days 00:00:05";
    // 49710 days take 4294944000 of the 4294967295 seconds; the remaining 23295 are 6 hours, 28
    // minutes and 15 seconds.
    QTest::newRow("max") << std::numeric_limits<uint>::max() << "49710 days 06:28:15";
}

void TovoHelpersTest::convertSeconds()
{
    QFETCH(uint, seconds);
    QFETCH(QString, expected);
    QCOMPARE(Tovo::convertSeconds(seconds), expected);
}

void TovoHelpersTest::itemsSummary_data()
{
    QTest::addColumn<uint>("items");
    QTest::addColumn<uint>("files");
    QTest::addColumn<uint>("dirs");
    QTest::addColumn<bool>("showSize");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << 0u << 0u << 0u << true << "0 Items";
    // The item total is shown because 5 differs from 1 folder plus 2 files; in the "both unsized"
    // row 3 equals 2 + 1 and the total is left out.
    QTest::newRow("items files folder size") << 5u << 2u << 1u << true << "5 Items: 1 Folder, 2 Files (2.0 KiB)";
    QTest::newRow("items only") << 3u << 0u << 0u << true << "3 Items";
    QTest::newRow("folders never sized") << 2u << 0u << 2u << true << "2 Folders";
    QTest::newRow("files sized") << 1u << 1u << 0u << true << "1 File (2.0 KiB)";
    QTest::newRow("files unsized") << 2u << 2u << 0u << false << "2 Files";
    QTest::newRow("both unsized") << 3u << 2u << 1u << false << "1 Folder, 2 Files";
    QTest::newRow("one item") << 1u << 0u << 0u << false << "1 Item";
}

void TovoHelpersTest::itemsSummary()
{
    QFETCH(uint, items);
    QFETCH(uint, files);
    QFETCH(uint, dirs);
    QFETCH(bool, showSize);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale::c());
    // The size is fixed at 2048 bytes, hence the "2.0 KiB" in the rows that show one.
    QCOMPARE(Tovo::itemsSummaryString(items, files, dirs, 2048, showSize), expected);
}

void TovoHelpersTest::fileNames()
{
    const QString encoded = Tovo::encodeFileName(QStringLiteral("a/b//c"));
    QCOMPARE(encoded, QStringLiteral("a\u2044b\u2044\u2044c"));
    // Decoding leaves U+2044 as it is, so encoding is not undone: a name once encoded never
    // regains a "/".
    QCOMPARE(Tovo::decodeFileName(encoded), encoded);
    QCOMPARE(Tovo::encodeFileName(QStringLiteral("plain")), QStringLiteral("plain"));
}

void TovoHelpersTest::cacheControl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("RELOAD") << "RELOAD" << int(Tovo::CC_Reload);
    QTest::newRow("cacheonly") << "cacheonly" << int(Tovo::CC_CacheOnly);
    QTest::newRow("Cache") << "Cache" << int(Tovo::CC_Cache);
    QTest::newRow("refresh") << "refresh" << int(Tovo::CC_Refresh);
    // Text that matches no known name, the empty string included, falls back to CC_Verify; the
    // rows above show that letter case is ignored.
    QTest::newRow("unknown") << "sometimes" << int(Tovo::CC_Verify);
    QTest::newRow("empty") << "" << int(Tovo::CC_Verify);
}

void TovoHelpersTest::cacheControl()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const Tovo::CacheControl parsed = Tovo::parseCacheControl(text);
    QCOMPARE(int(parsed), value);
    // A round trip keeps the value.
    QCOMPARE(Tovo::parseCacheControl(Tovo::getCacheControlString(parsed)), parsed);
    QCOMPARE(Tovo::getCacheControlString(Tovo::CC_CacheOnly), QStringLiteral("CacheOnly"));
    // QCOMPARE treats a null and an empty QString as equal, so this checks that there is no text,
    // not which of the two is returned.
    QCOMPARE(Tovo::getCacheControlString(Tovo::CacheControl(5)), QString());
}

void TovoHelpersTest::upUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file") << "file:///a/b/c"
                          << "file:///a/b/";
    QTest::newRow("trailing slash goes up one") << "file:///a/b/"
                                                << "file:///a/";
    QTest::newRow("root") << "file:///"
                          << "file:///";
    // A query is the first thing to go: with one present the path and fragment stay, and the next
    // row shows that a second step up then removes the last path segment and the fragment.
    QTest::newRow("query removed only") << "http://h/a/b?x=1#frag"
                                        << "http://h/a/b#frag";
    QTest::newRow("fragment dropped") << "http://h/a/b#frag"
                                      << "http://h/a/";
    // A relative URL has no parent to give, so the result is an empty QUrl, which prints as "".
    QTest::newRow("relative") << "a/b"
                              << "";
    QTest::newRow("invalid") << "http://[bad"
                             << "";
}

void TovoHelpersTest::upUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(Tovo::upUrl(QUrl(url)).toString(), expected);
}

void TovoHelpersTest::convertPermissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expected");
    // Qt keeps owner, group and other in separate hex digits, so octal 0755 becomes 0x7055. The
    // separate User flags are not expected in the result.
    const int all755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                       | QFile::ReadOther | QFile::ExeOther;
    QTest::newRow("0755") << 0755 << all755;
    QTest::newRow("0640") << 0640 << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // 07000 holds the set-id and sticky bits, which have no QFile flag here; the last digit, 1,
    // leaves execute for others.
    QTest::newRow("set-id and sticky dropped") << 07001 << int(QFile::ExeOther);
    QTest::newRow("zero") << 0 << 0;
    // All bits of -1 are set, so masking alone would grant everything; a negative mode has to give
    // no permissions.
    QTest::newRow("negative") << -1 << 0;
}

void TovoHelpersTest::convertPermissions()
{
    QFETCH(int, mode);
    QFETCH(int, expected);
    QCOMPARE(Tovo::convertPermissions(mode), expected);
}

// The checks depend on their order, because each added rule changes the answers that follow.
void TovoHelpersTest::urlActions()
{
    // Rules see the protocols' classes: "beta" is ":local", "alpha" ":internet".
    const QUrl web(QStringLiteral("alpha://host/page"));
    const QUrl local(QStringLiteral("beta:/home/a"));
    // The default rule refuses it already; an added rule says the same.
    QVERIFY(!MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), web, local));
    QVERIFY(MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), web, web));
    MAuthorizedInternal::UrlActionRule refuse;
    refuse.action = QStringLiteral("redirect");
    refuse.baseProtocol = QStringLiteral(":internet");
    refuse.destProtocol = QStringLiteral(":local");
    refuse.permission = false;
    MAuthorizedInternal::addUrlActionRule(refuse);
    QVERIFY(!MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), web, local));
    // The refusal needs an ":internet" base, so local to local still passes, as does the empty
    // base URL in the next check.
    QVERIFY(MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), local, local));
    QVERIFY(MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), QUrl(), local));
    // This permission comes after the refusal and overrides it for this pair of URLs; the check on
    // /home/b shows that the refusal still holds for another path.
    MUrlAuthorized::allowUrlAction(QStringLiteral("redirect"), web, local);
    QVERIFY(MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), web, local));
    QVERIFY(!MUrlAuthorized::authorizeUrlAction(QStringLiteral("redirect"), web, QUrl(QStringLiteral("beta:/home/b"))));
    // The rules are kept outside this object, so they are dropped here to leave nothing behind for
    // later checks.
    MAuthorizedInternal::clearUrlActionRules();
}

// Creates a QCoreApplication without a GUI, which supplies the application name that initTestCase
// uses.
QTEST_GUILESS_MAIN(TovoHelpersTest)
#include "tovohelperstest.moc"
