// Protocol records from plug-in metadata: the fixture plug-ins in PROTOCOL_FIXTURES_DIR.
#include "mprotocolinfo.h"
#include "mprotocolinfofactory_p.h"
#include "mprotocolmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>

using namespace std::chrono_literals;

// Checks what MProtocolInfo and MProtocolManager answer from the fixture records. The slots share
// one factory and its cache and run in the order of declaration: initTestCase sets the paths and
// causes the first scan, the table tests only ask questions, and the last two add a plug-in,
// change the refill guard and force new scans.
class MProtocolInfoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordFields_data();
    void recordFields();
    void capabilityQueries_data();
    void capabilityQueries();
    void extraFields();
    void knownProtocols();
    void missRescansOnlyAfterTheGuard();
    void recordsSurviveRefillsInOtherThreads();

private:
    // Second folder on the plug-in path and root of the configuration and cache folders. It is a
    // member so that it outlives the slots: missRescansOnlyAfterTheGuard copies a plug-in into it
    // long after initTestCase.
    QTemporaryDir m_lateDir;
};

// The paths, the hiding copy, the environment and the expected warning must be in place before the
// query at the end, because that query scans the plug-ins and the cache then answers the later
// tests.
void MProtocolInfoTest::initTestCase()
{
    QVERIFY(m_lateDir.isValid());
    QVERIFY(QDir().mkpath(m_lateDir.filePath(QStringLiteral("wv6/tovo"))));
    // The later folder may hide nothing: ids found first win.
    QCoreApplication::setLibraryPaths({QStringLiteral(PROTOCOL_FIXTURES_DIR), m_lateDir.path()});
    // A plug-in on the path hides the one of the same name installed with the library.
    QVERIFY(QFile::copy(QStringLiteral(PROTOCOL_FIXTURES_DIR "/wv6/tovo/fixturebeta.so"),
                        m_lateDir.filePath(QStringLiteral("wv6/tovo/tovo_test.so"))));
    // Keeps the settings and caches of whoever runs the test from changing an answer.
    qputenv("XDG_CONFIG_HOME", m_lateDir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_lateDir.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", m_lateDir.filePath(QStringLiteral("sysconfig")).toLocal8Bit());
    // Logged by the first scan; a test that sees it not fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "Malformed JSON protocol file for protocol: \"extramismatch\" , "
                                           "number of the ExtraNames fields should match the number of "
                                           "ExtraTypes fields")));
    // This lookup sets off the scan while the expected message is still registered. Qt Test keeps
    // such messages per test function, so a scan first caused by a later test would log the
    // warning too late.
    QVERIFY(MProtocolInfo::isKnownProtocol(QStringLiteral("alpha")));
}

using Query = std::function<QVariant(const QString &)>;
Q_DECLARE_METATYPE(Query)

void MProtocolInfoTest::recordFields_data()
{
    // A row is a protocol name, a wrapped getter and its answer. Returning QVariant lets strings,
    // numbers, flags and lists share one table and one comparison in recordFields.
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<Query>("query");
    QTest::addColumn<QVariant>("expected");

    // Compares only the file name, as the folder depends on where the fixtures were built.
    const Query exec = [](const QString &p) { return QFileInfo(MProtocolInfo::exec(p)).fileName(); };
    const Query isFilter = [](const QString &p) { return MProtocolInfo::isFilterProtocol(p); };
    const Query isHelper = [](const QString &p) { return MProtocolInfo::isHelperProtocol(p); };
    const Query icon = [](const QString &p) { return MProtocolInfo::icon(p); };
    const Query config = [](const QString &p) { return MProtocolInfo::config(p); };
    const Query maxWorkers = [](const QString &p) { return MProtocolInfo::maxWorkers(p); };
    const Query maxPerHost = [](const QString &p) { return MProtocolInfo::maxWorkersPerHost(p); };
    const Query fromExtension = [](const QString &p) { return MProtocolInfo::determineMimetypeFromExtension(p); };
    const Query mimetype = [](const QString &p) { return MProtocolInfo::defaultMimetype(p); };
    const Query docPath = [](const QString &p) { return MProtocolInfo::docPath(p); };
    const Query protocolClass = [](const QString &p) { return MProtocolInfo::protocolClass(p); };
    const Query capabilities = [](const QString &p) { return MProtocolInfo::capabilities(p); };
    const Query archives = [](const QString &p) { return MProtocolInfo::archiveMimetypes(p); };
    const Query proxiedBy = [](const QString &p) { return MProtocolInfo::proxiedBy(p); };
    const Query previews = [](const QString &p) { return MProtocolInfo::showFilePreview(p); };

    const QString alpha = QStringLiteral("alpha");
    QTest::newRow("alpha exec") << alpha << exec << QVariant(QStringLiteral("fixturealpha.so"));
    QTest::newRow("alpha filter") << alpha << isFilter << QVariant(true);
    QTest::newRow("alpha helper") << alpha << isHelper << QVariant(true);
    QTest::newRow("alpha icon") << alpha << icon << QVariant(QStringLiteral("alpha-icon"));
    // The part between "tovo_" and "rc" is "alphaconf" here and not the protocol's name, so a
    // record can choose its own file; "listfalse" and "ftp" below get the file of their own name.
    QTest::newRow("alpha config") << alpha << config << QVariant(QStringLiteral("tovo_alphaconfrc"));
    QTest::newRow("alpha maxWorkers") << alpha << maxWorkers << QVariant(7);
    QTest::newRow("alpha maxPerHost") << alpha << maxPerHost << QVariant(3);
    QTest::newRow("alpha fromExtension") << alpha << fromExtension << QVariant(false);
    QTest::newRow("alpha mimetype") << alpha << mimetype << QVariant(QStringLiteral("text/alpha"));
    QTest::newRow("alpha docPath falls back") << alpha << docPath << QVariant(QStringLiteral("help:/alpha"));
    QTest::newRow("alpha class") << alpha << protocolClass << QVariant(QStringLiteral(":internet"));
    QTest::newRow("alpha capabilities string")
        << alpha << capabilities << QVariant(QStringList{QStringLiteral("Proxy")});
    QTest::newRow("alpha archives") << alpha << archives
                                    << QVariant(QStringList{QStringLiteral("application/x-alpha"),
                                                            QStringLiteral("application/x-shared")});
    QTest::newRow("alpha proxiedBy") << alpha << proxiedBy << QVariant(QStringLiteral("http"));
    QTest::newRow("alpha previews") << alpha << previews << QVariant(true);

    // Declared by both fixtures: the first one found keeps it.
    QTest::newRow("dup first wins") << QStringLiteral("dup") << icon << QVariant(QStringLiteral("from-alpha"));
    // The exec agrees with the icon, so the two declarations of "dup" are not merged field by
    // field.
    QTest::newRow("dup exec") << QStringLiteral("dup") << exec << QVariant(QStringLiteral("fixturealpha.so"));

    // Defaults of a sparse record.
    const QString sparse = QStringLiteral("listfalse");
    QTest::newRow("sparse exec") << sparse << exec << QVariant(QStringLiteral("fixturebeta.so"));
    QTest::newRow("sparse filter") << sparse << isFilter << QVariant(false);
    QTest::newRow("sparse helper") << sparse << isHelper << QVariant(false);
    QTest::newRow("sparse icon") << sparse << icon << QVariant(QString());
    QTest::newRow("sparse config") << sparse << config << QVariant(QStringLiteral("tovo_listfalserc"));
    QTest::newRow("ftp config") << QStringLiteral("ftp") << config << QVariant(QStringLiteral("tovo_ftprc"));
    // Missing numbers do not all fall back to 0: the worker total is 1, while the per-host value
    // is 0. Using the extension is on unless the record turns it off, as alpha's does.
    QTest::newRow("sparse maxWorkers") << sparse << maxWorkers << QVariant(1);
    QTest::newRow("sparse maxPerHost") << sparse << maxPerHost << QVariant(0);
    QTest::newRow("sparse fromExtension") << sparse << fromExtension << QVariant(true);
    // The colon is put in front of the declared class, so a known protocol without one gives ":"
    // alone. An unknown protocol gives an empty string, which keeps the two cases apart.
    QTest::newRow("sparse class") << sparse << protocolClass << QVariant(QStringLiteral(":"));
    QTest::newRow("sparse previews") << sparse << previews << QVariant(false);
    QTest::newRow("Local class") << QStringLiteral("beta") << protocolClass << QVariant(QStringLiteral(":local"));
    QTest::newRow("local class previews") << QStringLiteral("beta") << previews << QVariant(true);

    // Values of the wrong JSON type read as the defaults.
    const QString wrong = QStringLiteral("wrongtypes");
    QTest::newRow("wrong maxInstances") << wrong << maxWorkers << QVariant(1);
    QTest::newRow("wrong maxInstancesPerHost") << wrong << maxPerHost << QVariant(0);
    QTest::newRow("wrong Icon") << wrong << icon << QVariant(QString());
    QTest::newRow("wrong Class") << wrong << protocolClass << QVariant(QStringLiteral(":"));

    // Unknown protocols, including entries that were not objects.
    for (const char *unknown : {"nosuchprotocol", "notanobject", "emptyobject"}) {
        // An entry with an empty object counts as unknown, not as a sparse record: "emptyobject"
        // has an empty class and config name, where "listfalse" above has ":" and
        // "tovo_listfalserc".
        const QString name = QLatin1String(unknown);
        QTest::addRow("%s exec", unknown) << name << exec << QVariant(QString());
        QTest::addRow("%s filter", unknown) << name << isFilter << QVariant(false);
        QTest::addRow("%s helper", unknown) << name << isHelper << QVariant(false);
        QTest::addRow("%s icon", unknown) << name << icon << QVariant(QString());
        QTest::addRow("%s config", unknown) << name << config << QVariant(QString());
        QTest::addRow("%s maxWorkers", unknown) << name << maxWorkers << QVariant(1);
        QTest::addRow("%s maxPerHost", unknown) << name << maxPerHost << QVariant(0);
        QTest::addRow("%s fromExtension", unknown) << name << fromExtension << QVariant(true);
        QTest::addRow("%s class", unknown) << name << protocolClass << QVariant(QString());
        QTest::addRow("%s previews", unknown) << name << previews << QVariant(false);
        QTest::addRow("%s capabilities", unknown) << name << capabilities << QVariant(QStringList());
    }
}

void MProtocolInfoTest::recordFields()
{
    QFETCH(QString, protocol);
    QFETCH(Query, query);
    QFETCH(QVariant, expected);
    QCOMPARE(query(protocol), expected);
}

void MProtocolInfoTest::capabilityQueries_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<Query>("query");
    QTest::addColumn<QVariant>("expected");

    using M = MProtocolManager;
    // Wraps a function taking a QUrl into a Query that takes text, so a row can hold text that
    // QUrl rejects. fromValue keeps the function's own return type for the comparison.
    const auto q = [](auto function) {
        return Query([function](const QString &url) { return QVariant::fromValue(function(QUrl(url))); });
    };
    const Query input = q([](const QUrl &u) { return int(M::inputType(u)); });
    const Query output = q([](const QUrl &u) { return int(M::outputType(u)); });
    const Query copyName = q([](const QUrl &u) { return int(M::fileNameUsedForCopying(u)); });
    const Query listing = q(&M::listing);
    const Query listingSupported = q(&M::supportsListing);
    const Query permissions = q(&M::supportsPermissions);
    const Query reading = q(&M::supportsReading);

    // Every boolean capability of the full record is on.
    const QList<std::pair<const char *, bool (*)(const QUrl &)>> flags = {
        {"source", &M::isSourceProtocol},
        {"listing", &M::supportsListing},
        {"reading", &M::supportsReading},
        {"writing", &M::supportsWriting},
        {"makedir", &M::supportsMakeDir},
        {"deleting", &M::supportsDeleting},
        {"linking", &M::supportsLinking},
        {"moving", &M::supportsMoving},
        {"opening", &M::supportsOpening},
        {"truncating", &M::supportsTruncating},
        {"copyFromFile", &M::canCopyFromFile},
        {"copyToFile", &M::canCopyToFile},
        {"renameFromFile", &M::canRenameFromFile},
        {"renameToFile", &M::canRenameToFile},
        {"deleteRecursive", &M::canDeleteRecursive},
        {"permissions", &M::supportsPermissions},
    };
    for (const auto &[name, function] : flags) {
        // Source and permissions are off for alpha. The false for permissions shows that the
        // record was read, since the fallback of that flag is true. Turning the name into
        // QByteArray makes != compare the text and not the pointers.
        const bool alphaValue = QByteArray(name) != "source" && QByteArray(name) != "permissions";
        QTest::addRow("alpha %s", name) << "alpha://h/" << q(function) << QVariant(alphaValue);
        // Unknown schemes and invalid URLs: false, except permissions.
        const bool unknownValue = QByteArray(name) == "permissions";
        QTest::addRow("unknown %s", name) << "nosuch://h/" << q(function) << QVariant(unknownValue);
        // The unclosed bracket makes the QUrl invalid, so alpha's own flags must not show through
        // although the text begins with a known scheme: "alpha writing" is true, "invalid writing"
        // is false.
        QTest::addRow("invalid %s", name) << "alpha://[bad" << q(function) << QVariant(unknownValue);
    }
    QTest::newRow("alpha listing") << "alpha:/" << listing
                                   << QVariant(QStringList{QStringLiteral("Name"), QStringLiteral("Type"),
                                                           QStringLiteral("Size")});
    QTest::newRow("alpha input none") << "alpha:/" << input << QVariant(int(MProtocolInfo::IoNone));
    QTest::newRow("alpha output filesystem") << "alpha:/" << output << QVariant(int(MProtocolInfo::IoFilesystem));
    QTest::newRow("alpha copy name") << "alpha:/" << copyName << QVariant(int(MProtocolInfo::CopyNameFromDisplayName));
    QTest::newRow("beta copy name") << "beta:/" << copyName << QVariant(int(MProtocolInfo::CopyNameFromName));
    QTest::newRow("beta input") << "beta:/" << input << QVariant(int(MProtocolInfo::IoFilesystem));
    QTest::newRow("dup input stream") << "dup:/" << input << QVariant(int(MProtocolInfo::IoStream));
    QTest::newRow("unknown input") << "nosuch:/" << input << QVariant(int(MProtocolInfo::IoNone));
    QTest::newRow("unknown copy name") << "nosuch:/" << copyName << QVariant(int(MProtocolInfo::CopyNameFromUrl));
    // Values are matched with their case: one written in the wrong case gives the fallback,
    // CopyNameFromUrl here and IoNone in the next row, the same as for an unknown protocol.
    QTest::newRow("wrong copy name case")
        << "wrongtypes:/" << copyName << QVariant(int(MProtocolInfo::CopyNameFromUrl));
    QTest::newRow("wrong input case") << "wrongtypes:/" << input << QVariant(int(MProtocolInfo::IoNone));

    // The "false" rule of "listing".
    QTest::newRow("listing false") << "listfalse:/" << listing << QVariant(QStringList());
    QTest::newRow("listing false not supported") << "listfalse:/" << listingSupported << QVariant(false);
    QTest::newRow("listing false and more")
        << "beta:/" << listing << QVariant(QStringList{QStringLiteral("false"), QStringLiteral("x")});
    QTest::newRow("listing false and more supported") << "beta:/" << listingSupported << QVariant(true);
    QTest::newRow("listing string") << "liststring:/" << listing << QVariant(QStringList{QStringLiteral("Name")});
    QTest::newRow("listing number") << "wrongtypes:/" << listing << QVariant(QStringList());
    QTest::newRow("wrong reading") << "wrongtypes:/" << reading << QVariant(false);
    // A value of the wrong type gives each of these flags its own fallback, which is false for
    // reading but true for permissions.
    QTest::newRow("wrong permissions") << "wrongtypes:/" << permissions << QVariant(true);
}

void MProtocolInfoTest::capabilityQueries()
{
    QFETCH(QString, url);
    QFETCH(Query, query);
    QFETCH(QVariant, expected);
    QCOMPARE(query(url), expected);
}

void MProtocolInfoTest::extraFields()
{
    // Names and types are separate lists in the record, paired by position: "Owner" goes with the
    // string type and "Changed" with the date type.
    const MProtocolInfo::ExtraFieldList alpha = MProtocolInfo::extraFields(QUrl(QStringLiteral("alpha:/")));
    QCOMPARE(alpha.size(), 2);
    QCOMPARE(alpha.at(0).name, QStringLiteral("Owner"));
    QCOMPARE(alpha.at(0).type, int(QMetaType::QString));
    QCOMPARE(alpha.at(1).name, QStringLiteral("Changed"));
    QCOMPARE(alpha.at(1).type, int(QMetaType::QDateTime));
    // Mismatched lengths (warned about at the scan) give none; an unknown type gives id 0.
    QVERIFY(MProtocolInfo::extraFields(QUrl(QStringLiteral("extramismatch:/"))).isEmpty());
    const MProtocolInfo::ExtraFieldList unknown = MProtocolInfo::extraFields(QUrl(QStringLiteral("extraunknown:/")));
    // The field is kept although its type is unknown, so callers must expect 0, which is
    // QMetaType::UnknownType.
    QCOMPARE(unknown.size(), 1);
    QCOMPARE(unknown.at(0).type, 0);
    QVERIFY(MProtocolInfo::extraFields(QUrl(QStringLiteral("nosuch:/"))).isEmpty());
}

void MProtocolInfoTest::knownProtocols()
{
    const QStringList protocols = MProtocolInfo::protocols();
    // Every fixture on the plug-in path, and beside them the plug-ins installed with the library
    // ("file", ...), but not "tovotest", whose plug-in a copy on the path hides.
    for (const char *name : {"alpha", "beta", "dup", "extramismatch", "extraunknown", "file", "ftp", "listfalse",
                             "liststring", "wrongtypes"}) {
        // Counts instead of asking contains(), because "dup" is declared by two plug-ins and must
        // still be listed once.
        QVERIFY2(protocols.count(QLatin1String(name)) == 1, name);
    }
    // initTestCase put beta's plug-in under the name tovo_test.so, so that file is read in place
    // of the installed one and brings only protocols that are known already.
    QVERIFY(!protocols.contains(QStringLiteral("tovotest")));
    QVERIFY(MProtocolInfo::isKnownProtocol(QUrl(QStringLiteral("alpha://host/"))));
    QVERIFY(!MProtocolInfo::isKnownProtocol(QUrl(QStringLiteral("nosuch://host/"))));
    QCOMPARE(MProtocolManager::protocolForArchiveMimetype(QStringLiteral("application/x-alpha")),
             QStringLiteral("alpha"));
    QCOMPARE(MProtocolManager::protocolForArchiveMimetype(QStringLiteral("application/x-none")), QString());
    const QString shared = MProtocolManager::protocolForArchiveMimetype(QStringLiteral("application/x-shared"));
    // Both fixtures claim this type and the test leaves open which one wins, so callers may not
    // depend on the choice.
    QVERIFY2(shared == QLatin1String("alpha") || shared == QLatin1String("beta"), qPrintable(shared));
}

void MProtocolInfoTest::missRescansOnlyAfterTheGuard()
{
    MProtocolInfoFactory *factory = MProtocolInfoFactory::self();
    const QString late = QStringLiteral("late");
    // An hour cannot run out during the loop, which makes the scan count exact and not a matter of
    // timing.
    factory->setRefillGuard(1h);
    const int scans = factory->scanCount();
    // A scheme no plug-in declares: misses within the guard cost no scan, with or without refill.
    for (int i = 0; i < 100; ++i) {
        // The 300 lookups of this loop, by name, by name without refill and by URL, must leave the
        // scan count where it was. Without the guard, a scheme that does not exist could cost a
        // scan at each lookup.
        QVERIFY(!MProtocolInfo::isKnownProtocol(late));
        QVERIFY(!MProtocolInfo::isKnownProtocol(late, false));
        QVERIFY(!MProtocolManager::supportsReading(QUrl(QStringLiteral("late:/"))));
    }
    QCOMPARE(factory->scanCount(), scans);

    // A plug-in installed while running is found once the guard has passed.
    QVERIFY(QFile::copy(QStringLiteral(PROTOCOL_FIXTURES_LATE_DIR "/wv6/tovo/fixturelate.so"),
                        m_lateDir.filePath(QStringLiteral("wv6/tovo/fixturelate.so"))));
    factory->setRefillGuard(50ms);
    // Passing false forbids the refill, so the protocol stays unknown although its plug-in is now
    // on the path. This has to come before the next lookup, which may scan and fill the cache.
    QVERIFY(!MProtocolInfo::isKnownProtocol(late, false));
    // Polls, since a lookup made before the 50 ms are over may still miss.
    QTRY_VERIFY(MProtocolInfo::isKnownProtocol(late));
    QVERIFY(factory->scanCount() > scans);
    QVERIFY(MProtocolManager::supportsReading(QUrl(QStringLiteral("late:/"))));
}

void MProtocolInfoTest::recordsSurviveRefillsInOtherThreads()
{
    // Readers hold records while the main thread keeps rebuilding the cache; with freed records
    // the sanitizer build reports a use after free here.
    MProtocolInfoFactory *factory = MProtocolInfoFactory::self();
    factory->setRefillGuard(0ms);
    std::atomic<bool> stop{false};
    // Readers count wrong answers instead of using QVERIFY, which on failure would only return
    // from the lambda in its own thread.
    std::atomic<int> wrongAnswers{0};
    QList<QThread *> readers;
    for (int i = 0; i < 4; ++i) {
        readers << QThread::create([&] {
            const QUrl url(QStringLiteral("alpha://h/"));
            while (!stop.load()) {
                // A flag, a string and a list are read from one record, with answers known from
                // the fixture; a rebuild going on meanwhile must not change them.
                if (!MProtocolManager::supportsReading(url)
                    || MProtocolInfo::icon(QStringLiteral("alpha")) != QLatin1String("alpha-icon")
                    || MProtocolManager::listing(url).size() != 3) {
                    ++wrongAnswers;
                }
            }
        });
        readers.last()->start();
    }
    const int scans = factory->scanCount();
    // Counts scans and not time, so a slow machine still goes through 30 rebuilds beneath the
    // readers. The unknown name is needed because it is a miss that asks for a scan.
    while (factory->scanCount() < scans + 30) {
        QVERIFY(!MProtocolInfo::isKnownProtocol(QStringLiteral("nosuch")));
    }
    // The flag must go up before the waiting starts, as the readers loop until they see it. Each
    // thread is deleted after wait() has reported its end, because a running QThread must not be
    // destroyed.
    stop.store(true);
    for (QThread *reader : std::as_const(readers)) {
        QVERIFY(reader->wait(30000));
        delete reader;
    }
    QCOMPARE(wrongAnswers.load(), 0);
    // Puts a long guard back on the shared factory, which would otherwise go on scanning at
    // misses.
    factory->setRefillGuard(1h);
}

QTEST_GUILESS_MAIN(MProtocolInfoTest)
#include "mprotocolinfotest.moc"
