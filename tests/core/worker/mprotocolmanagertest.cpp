// The settings of "tovoslaverc" and the worker configuration, on configuration files in temporary
// XDG_CONFIG_HOME / XDG_CONFIG_DIRS trees and the fixture plug-ins of PROTOCOL_FIXTURES_DIR.
#include "mprotocolmanager.h"
#include "workerconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Tovo::WorkerConfig;

// Tests start from empty configuration folders. They write the files they need, call
// reparseConfiguration() so that cached values follow, and then ask MProtocolManager for settings
// or the thread's WorkerConfig for the merged values of a protocol and host.
class MProtocolManagerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void settingsDefaults();
    void settingsFromFiles_data();
    void settingsFromFiles();
    void workerConfigPrecedence_data();
    void workerConfigPrecedence();
    void configNeededOncePerHost();
    void runTimeValues();
    void timeoutsReachWorkersAboveTheMinimum();
    void charsetFor();

private:
    void writeConfig(const QString &folder, const QString &name, const QByteArray &content);
    QTemporaryDir m_root;
    QString m_user;
    QString m_system;
};

// Replaces the file and first creates its folder, which init() has removed. The file is closed
// when it goes out of scope, so its content is on disk before the caller re-reads the
// configuration.
void MProtocolManagerTest::writeConfig(const QString &folder, const QString &name, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void MProtocolManagerTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_user = m_root.filePath(QStringLiteral("home"));
    m_system = m_root.filePath(QStringLiteral("system"));
    // Points both configuration levels at the temporary tree before a setting is read, so the
    // files of whoever runs the tests have no influence.
    qputenv("XDG_CONFIG_HOME", m_user.toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", m_system.toLocal8Bit());
    QCoreApplication::setLibraryPaths({QStringLiteral(PROTOCOL_FIXTURES_DIR)});
}

// Runs before each test function and each data row. The re-read has to come after both folders are
// gone, as values cached from the previous row's files would otherwise stay.
void MProtocolManagerTest::init()
{
    QDir(m_user).removeRecursively();
    QDir(m_system).removeRecursively();
    MProtocolManager::reparseConfiguration();
}

void MProtocolManagerTest::settingsDefaults()
{
    // With both folders empty these are the built-in values; settingsFromFiles expects the same
    // numbers for keys that its files leave out.
    QCOMPARE(MProtocolManager::readTimeout(), 15);
    QCOMPARE(MProtocolManager::connectTimeout(), 20);
    QCOMPARE(MProtocolManager::proxyConnectTimeout(), 10);
    QCOMPARE(MProtocolManager::responseTimeout(), 600);
    QCOMPARE(MProtocolManager::markPartial(), true);
    QCOMPARE(MProtocolManager::minimumKeepSize(), 5120);
    QCOMPARE(MProtocolManager::autoResume(), false);
}

void MProtocolManagerTest::settingsFromFiles_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QList<int>>("expected"); // read, connect, proxy, response, markPartial, keep, resume

    // The smallest timeout is 2: the stored 1, 0 and -4 are raised to it, and 2 itself passes
    // unchanged.
    QTest::newRow("below minimum") << QByteArray(
        "ReadTimeout=1\nConnectTimeout=0\nProxyConnectTimeout=-4\nResponseTimeout=2\n")
                                   << QByteArray() << QList<int>{2, 2, 2, 2, 1, 5120, 0};
    // The 3 is above the minimum and stays. A MinimumKeepSize of 0 stays too, as the lower limit
    // is for the timeouts.
    QTest::newRow("stored values") << QByteArray(
        "ReadTimeout=3\nMarkPartial=false\nMinimumKeepSize=0\nAutoResume=true\n")
                                   << QByteArray() << QList<int>{3, 20, 10, 600, 0, 0, 1};
    // Text that is no number gives the default 15 and not the minimum 2, so it is not read as 0
    // and then raised.
    QTest::newRow("not numbers") << QByteArray("ReadTimeout=soon\nMarkPartial=maybe\n") << QByteArray()
                                 << QList<int>{15, 20, 10, 600, 1, 5120, 0};
    QTest::newRow("other group ignored") << QByteArray("[Other]\nReadTimeout=40\n") << QByteArray()
                                         << QList<int>{15, 20, 10, 600, 1, 5120, 0};
    // The files are merged key by key: 30 beats the system's 50, but ConnectTimeout is missing
    // from the user file and comes through as 60.
    QTest::newRow("system file, user wins")
        << QByteArray("ReadTimeout=30\n") << QByteArray("ReadTimeout=50\nConnectTimeout=60\n")
        << QList<int>{30, 60, 10, 600, 1, 5120, 0};
    // Neither the line without "=" nor the unclosed header stops the reading. The 99 after
    // "[broken" does not count for the default group, so ReadTimeout stays 15; "[<default>]"
    // returns to that group and 7 is taken.
    QTest::newRow("broken lines skipped")
        << QByteArray("junk line\n[broken\nReadTimeout=99\n[<default>]\nConnectTimeout=7\n") << QByteArray()
        << QList<int>{15, 7, 10, 600, 1, 5120, 0};
}

void MProtocolManagerTest::settingsFromFiles()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, system);
    QFETCH(QList<int>, expected);
    // Opened before the files change: a re-read picks them up.
    QCOMPARE(MProtocolManager::readTimeout(), 15);
    writeConfig(m_user, QStringLiteral("tovoslaverc"), user);
    // Rows without system content get no system file at all, so a missing file is covered as well.
    if (!system.isEmpty()) {
        writeConfig(m_system, QStringLiteral("tovoslaverc"), system);
    }
    MProtocolManager::reparseConfiguration();
    const QList<int> actual{MProtocolManager::readTimeout(),         MProtocolManager::connectTimeout(),
                            MProtocolManager::proxyConnectTimeout(), MProtocolManager::responseTimeout(),
                            int(MProtocolManager::markPartial()),    MProtocolManager::minimumKeepSize(),
                            int(MProtocolManager::autoResume())};
    QCOMPARE(actual, expected);
}

void MProtocolManagerTest::workerConfigPrecedence_data()
{
    // The rows ask against the same files, written by workerConfigPrecedence, and differ in
    // protocol, host and key. Most values name the place they come from, so a wrong answer shows
    // which layer won.
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Weakest first: "Socks", "tovoslaverc", the protocol file's "<default>", its host groups.
    QTest::newRow("socks") << "alpha"
                           << ""
                           << "socks"
                           << "socks";
    QTest::newRow("slaverc over socks") << "alpha"
                                        << ""
                                        << "slave"
                                        << "slaverc";
    QTest::newRow("protocol file over slaverc") << "alpha"
                                                << ""
                                                << "proto"
                                                << "file";
    QTest::newRow("other protocol, no file") << "beta"
                                             << ""
                                             << "proto"
                                             << "slaverc";
    QTest::newRow("unknown protocol") << "nosuch"
                                      << ""
                                      << "slave"
                                      << "slaverc";
    // The suffixes of the host are tried from short to long: com, example.com, mail.example.com.
    // Only [com] exists among them, so its value stands.
    QTest::newRow("host: shortest suffix") << "alpha"
                                           << "mail.example.com"
                                           << "host"
                                           << "com";
    QTest::newRow("host: two labels") << "alpha"
                                      << "www.example.org"
                                      << "host"
                                      << "example.org";
    QTest::newRow("host: whole name") << "alpha"
                                      << "www.example.com"
                                      << "host"
                                      << "www.example.com";
    QTest::newRow("host: longer keeps shorter's others") << "alpha"
                                                         << "www.example.com"
                                                         << "tld"
                                                         << "com";
    QTest::newRow("host over file default") << "alpha"
                                            << "www.example.com"
                                            << "proto"
                                            << "whole";
    // A name without dots first gets [<local>], where host is "local", and then its own group
    // [box], which replaces it.
    QTest::newRow("no dots: <local> then name") << "alpha"
                                                << "box"
                                                << "host"
                                                << "box";
    QTest::newRow("no dots: <local>") << "alpha"
                                      << "box"
                                      << "local"
                                      << "local";
    QTest::newRow("<local> not for dotted") << "alpha"
                                            << "a.b"
                                            << "local"
                                            << "";
    // The host is compared in lower case, so x.COM finds [com] and the group [COM] is not used.
    QTest::newRow("mixed-case group read lower") << "alpha"
                                                 << "x.COM"
                                                 << "case"
                                                 << "lower";
    // The trailing dot leaves an empty last label, so no suffix is plain "com" and [com] does not
    // apply.
    QTest::newRow("empty labels") << "alpha"
                                  << "a..com."
                                  << "tld"
                                  << "";
    // With no host even [<local>] is left out, although it has a value for this key.
    QTest::newRow("no host groups") << "alpha"
                                    << ""
                                    << "host"
                                    << "";
}

void MProtocolManagerTest::workerConfigPrecedence()
{
    QFETCH(QString, protocol);
    QFETCH(QString, host);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // The [Socks] group goes into the application's own file. It sets all three keys, and the
    // stronger files set some of them again, which lets a row tell the layers apart.
    writeConfig(m_user, QCoreApplication::applicationName() + QLatin1String("rc"),
                "[Socks]\nsocks=socks\nslave=socks\nproto=socks\n");
    writeConfig(m_user, QStringLiteral("tovoslaverc"), "slave=slaverc\nproto=slaverc\n");
    // The protocol file lives in the system folder: cascading reads it.
    writeConfig(m_system, QStringLiteral("tovo_alphaconfrc"),
                "proto=file\n"
                "[<local>]\nlocal=local\nhost=local\n"
                "[box]\nhost=box\n"
                "[com]\nhost=com\ntld=com\ncase=lower\n"
                "[COM]\ncase=upper\n"
                "[org]\nhost=org\n"
                "[example.org]\nhost=example.org\n"
                "[www.example.com]\nhost=www.example.com\nproto=whole\n");
    // WorkerConfig has to follow this re-read too, since it is asked next and may hold values from
    // an earlier row.
    MProtocolManager::reparseConfiguration();
    QCOMPARE(WorkerConfig::self()->configData(protocol, host, key), expected);
}

void MProtocolManagerTest::configNeededOncePerHost()
{
    WorkerConfig *config = WorkerConfig::self();
    QSignalSpy spy(config, &WorkerConfig::configNeeded);
    config->configData(QStringLiteral("alpha"), QString());
    QCOMPARE(spy.count(), 0);
    // The second request names the same protocol and host through the overload with a key, and
    // must not signal again.
    config->configData(QStringLiteral("alpha"), QStringLiteral("h.example"));
    config->configData(QStringLiteral("alpha"), QStringLiteral("h.example"), QStringLiteral("k"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QVariantList{QStringLiteral("alpha"), QStringLiteral("h.example")}));
    // A receiver may fill the host in; its values are part of the answer.
    connect(config, &WorkerConfig::configNeeded, this, [config](const QString &protocol, const QString &host) {
        // Sender and receiver live in one thread, so this runs while configData() is still at
        // work, and that same call has to return the value. The signal must therefore be sent
        // before the answer is put together.
        config->setConfigData(protocol, host, QStringLiteral("filled"), QStringLiteral("yes"));
    });
    QCOMPARE(config->configData(QStringLiteral("alpha"), QStringLiteral("other.example"), QStringLiteral("filled")),
             QStringLiteral("yes"));
    QCOMPARE(spy.count(), 2);
    // The WorkerConfig object outlives this test, so the lambda has to be taken off or it would
    // fill in values for hosts of later tests.
    disconnect(config, &WorkerConfig::configNeeded, this, nullptr);
}

void MProtocolManagerTest::runTimeValues()
{
    WorkerConfig *config = WorkerConfig::self();
    const QString alpha = QStringLiteral("alpha");
    const QString host = QStringLiteral("www.example.com");
    writeConfig(m_user, QStringLiteral("tovo_alphaconfrc"), "[www.example.com]\nk=file\n");
    MProtocolManager::reparseConfiguration();

    config->setConfigData(alpha, host, QStringLiteral("k"), QStringLiteral("set"));
    QCOMPARE(config->configData(alpha, host, QStringLiteral("k")), QStringLiteral("set"));
    QCOMPARE(config->configData(alpha, host, QStringLiteral("k")), QStringLiteral("set"));
    // The same as a worker's "{internal~allhosts}k2" metadata stores.
    config->setConfigData(alpha, QString(), QStringLiteral("k2"), QStringLiteral("all"));
    // An empty host stands for all hosts of one protocol, so a host named nowhere else gets the
    // value, while beta does not.
    QCOMPARE(config->configData(alpha, QStringLiteral("any.host"), QStringLiteral("k2")), QStringLiteral("all"));
    QCOMPARE(config->configData(QStringLiteral("beta"), QString(), QStringLiteral("k2")), QString());
    // An empty protocol sets it for every protocol of the thread.
    config->setConfigData(QString(), QString(), QStringLiteral("k3"), QStringLiteral("global"));
    QCOMPARE(config->configData(QStringLiteral("beta"), QStringLiteral("h"), QStringLiteral("k3")),
             QStringLiteral("global"));
    QCOMPARE(config->configData(alpha, QString(), QStringLiteral("k3")), QStringLiteral("global"));
    // Nothing of it was written to a file, and a reset drops it.
    QCOMPARE(QFile(m_user + QLatin1String("/tovo_alphaconfrc")).size(), qint64(strlen("[www.example.com]\nk=file\n")));
    config->reset();
    // After the reset the file shows again: k falls back to its value there, while k2 and k3,
    // which no file has, become empty.
    QCOMPARE(config->configData(alpha, host, QStringLiteral("k")), QStringLiteral("file"));
    QCOMPARE(config->configData(alpha, QStringLiteral("any.host"), QStringLiteral("k2")), QString());
    QCOMPARE(config->configData(alpha, QString(), QStringLiteral("k3")), QString());

    // Each thread has its own configuration.
    config->setConfigData(alpha, QString(), QStringLiteral("mine"), QStringLiteral("main"));
    QString inThread;
    // In the new thread self() gives that thread's own object, where the value set by the main
    // thread is absent. The result is written through a reference, so it may be read only after
    // wait().
    QThread *thread = QThread::create([&inThread] {
        inThread = WorkerConfig::self()->configData(QStringLiteral("alpha"), QString(), QStringLiteral("mine"));
    });
    thread->start();
    QVERIFY(thread->wait(30000));
    delete thread;
    QCOMPARE(inThread, QString());
}

void MProtocolManagerTest::timeoutsReachWorkersAboveTheMinimum()
{
    // The low values come from the shared file, a host group and a call at run time. All must be
    // raised to 2, whichever layer they come from, while the 30 passes unchanged.
    writeConfig(m_user, QStringLiteral("tovoslaverc"), "ReadTimeout=0\nConnectTimeout=1\nResponseTimeout=30\n");
    writeConfig(m_user, QStringLiteral("tovo_alphaconfrc"), "[slow.example]\nProxyConnectTimeout=-3\n");
    MProtocolManager::reparseConfiguration();
    WorkerConfig *config = WorkerConfig::self();
    config->setConfigData(QStringLiteral("beta"), QString(), QStringLiteral("ReadTimeout"), QStringLiteral("1"));
    const Tovo::MetaData alpha = config->configData(QStringLiteral("alpha"), QStringLiteral("slow.example"));
    QCOMPARE(alpha.value(QStringLiteral("ReadTimeout")), QStringLiteral("2"));
    QCOMPARE(alpha.value(QStringLiteral("ConnectTimeout")), QStringLiteral("2"));
    QCOMPARE(alpha.value(QStringLiteral("ProxyConnectTimeout")), QStringLiteral("2"));
    QCOMPARE(alpha.value(QStringLiteral("ResponseTimeout")), QStringLiteral("30"));
    QCOMPARE(config->configData(QStringLiteral("beta"), QString(), QStringLiteral("ReadTimeout")), QStringLiteral("2"));
}

void MProtocolManagerTest::charsetFor()
{
    // The group bears the ASCII form of an international host name, so charsetFor() must look the
    // host up in that form to find "latin1".
    writeConfig(m_user, QStringLiteral("tovo_alphaconfrc"), "[xn--bcher-kva.example]\nCharset=latin1\n");
    MProtocolManager::reparseConfiguration();
    QCOMPARE(MProtocolManager::charsetFor(QUrl(QStringLiteral("alpha://xn--bcher-kva.example/"))),
             QStringLiteral("latin1"));
    // No group matches this host and the file sets no Charset outside its groups, so the answer is
    // empty.
    QCOMPARE(MProtocolManager::charsetFor(QUrl(QStringLiteral("alpha://other.example/"))), QString());
}

QTEST_GUILESS_MAIN(MProtocolManagerTest)
#include "mprotocolmanagertest.moc"
