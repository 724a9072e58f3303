// The CA store over Debian's system certificates, a user folder and a blacklist in temporary
// XDG folders: loading, junk files, blacklisting and the round trip of a changed CA list. The
// rules, which this build does not store, and the error filters.
#include "msslcertificatemanager.h"
#include "files.h"
#include "selfsignedcertificate.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

using TovoTest::readFile;
using TovoTest::writeFile;

namespace {
// The lower-case hex MD5 of the DER form is an identifier here. It has to match certHash(),
// because the later tests use the same text as a key in the blacklist file and as a file name in
// the user folder.
QByteArray hashOf(const QSslCertificate &certificate)
{
    return certificate.digest(QCryptographicHash::Md5).toHex();
}

// Order and duplicates are kept, so comparing two of these lists also checks the load order and
// how often a certificate appears.
QList<QByteArray> hashesOf(const QList<QSslCertificate> &certificates)
{
    QList<QByteArray> hashes;
    for (const QSslCertificate &certificate : certificates) {
        hashes << hashOf(certificate);
    }
    return hashes;
}

// What a record says, comparable as a set.
QSet<QString> describe(const QList<MSslCaCertificate> &records)
{
    // A set drops order, which roundTrip() needs: it appends the expected system records at the
    // end, wherever the manager lists them. Equal records collapse into one, so a size check is
    // needed where duplicates matter.
    QSet<QString> set;
    for (const MSslCaCertificate &record : records) {
        // The store is part of the text because one certificate can be in both stores, and those
        // two records must stay distinct.
        set.insert(QStringLiteral("%1 %2 %3")
                       .arg(int(record.store()))
                       .arg(QString::fromLatin1(record.certHash()))
                       .arg(record.isBlacklisted() ? QStringLiteral("blacklisted") : QStringLiteral("trusted")));
    }
    return set;
}

// Reading the files again, as the certificate settings do after a change.
void reload()
{
    // The unchanged list is written back so that the manager takes up files a test has just put on
    // disk. The argument is read before the call, so a junk file is met twice.
    MSslCertificateManager *manager = MSslCertificateManager::self();
    _setAllMsslCaCertificates(manager, _allMsslCaCertificates(manager));
}
} // namespace

class MSslCertificateManagerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rules();
    void nonIgnorableErrors();
    void systemCertificates();
    void userFolder();
    void blacklist();
    void roundTrip();
    void neverWritesThroughAPlantedName();

private:
    QTemporaryDir m_home;
    // Ends in a slash, since the tests append file names to it directly.
    QString m_userDir;
    QString m_blacklistPath;
    // Fixed positions have fixed roles: 0 starts blacklisted and is cleared in roundTrip(), 1 goes
    // the other way, 3 also sits in the user bundle, and 5 is left out of the list that is set.
    QList<QSslCertificate> m_system;
    // 0 lives in a.pem and 1 in bundle.crt; 2 and 3 are added by roundTrip(), blacklisted and not.
    // 2 also lends its hash to the planted link.
    QList<QSslCertificate> m_user;
};

void MSslCertificateManagerTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Both variables are set before the manager is first used, so that it works in the temporary
    // tree and not in the home of whoever runs the test.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    // The config folder must exist for blacklist() to put its file there. The data folder stays
    // missing until userFolder() makes it, so the first load runs without one.
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("config"))));
    m_userDir = m_home.filePath(QStringLiteral("data/mssl/userCaCertificates/"));
    m_blacklistPath = m_home.filePath(QStringLiteral("config/msslcablacklist"));
    for (const char *name : {"Tovo Test CA A", "Tovo Test CA B", "Tovo Test CA C", "Tovo Test CA D"}) {
        const TovoTest::SelfSignedCertificate made = TovoTest::makeSelfSignedCertificate(QLatin1String(name));
        QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
        m_user << made.certificate;
    }
    // Debian's store, each certificate once.
    QSet<QByteArray> seen;
    // The first occurrence wins and the order stays: A, B, A becomes A, B. systemCertificates()
    // compares the manager's list with this one position by position.
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &certificate : system) {
        if (!seen.contains(hashOf(certificate))) {
            seen.insert(hashOf(certificate));
            m_system << certificate;
        }
    }
    // A failure here stops the whole run, which also protects the fixed indexes up to 5 used
    // later.
    QVERIFY2(m_system.size() > 50, "install ca-certificates");
}

void MSslCertificateManagerTest::rules()
{
    MSslCertificateManager *manager = MSslCertificateManager::self();
    MSslCertificateRule rule(m_user.at(0), QStringLiteral("example.org"));
    rule.setRejected(true);
    rule.setIgnoredErrors(QList<QSslError::SslError>{QSslError::CertificateExpired, QSslError::HostNameMismatch,
                                                     QSslError::CertificateExpired});
    // Repeated codes are kept once, in order.
    QCOMPARE(rule.ignoredErrors(),
             (QList<QSslError::SslError>{QSslError::CertificateExpired, QSslError::HostNameMismatch}));
    // The overload for full errors replaces the earlier codes instead of adding to them: expired
    // and host name mismatch are gone, and two equal errors leave one code.
    rule.setIgnoredErrors(
        QList<QSslError>{QSslError(QSslError::SelfSignedCertificate), QSslError(QSslError::SelfSignedCertificate)});
    QCOMPARE(rule.ignoredErrors(), QList<QSslError::SslError>{QSslError::SelfSignedCertificate});
    QVERIFY(rule.isErrorIgnored(QSslError::SelfSignedCertificate));
    const QList<QSslError> errors{QSslError(QSslError::SelfSignedCertificate),
                                  QSslError(QSslError::CertificateExpired)};
    // Self-signed is on the ignore list and expired is not, so of the two errors expired is left.
    QCOMPARE(rule.filterErrors(errors), QList<QSslError>{QSslError(QSslError::CertificateExpired)});
    // The copy is taken while the rule is rejected. Changing the original afterwards must not
    // reach it.
    const MSslCertificateRule copy = rule;
    rule.setRejected(false);
    QVERIFY(copy.isRejected());

    // Nothing is stored: the user is asked again.
    manager->setRule(copy);
    // The rule just set was a rejection, yet the lookup gives an empty rule that rejects nothing
    // and ignores nothing, so both errors come back from its filter.
    const MSslCertificateRule asked = manager->rule(m_user.at(0), QStringLiteral("example.org"));
    QVERIFY(asked.certificate().isNull());
    QVERIFY(asked.hostName().isEmpty());
    QVERIFY(!asked.isRejected());
    QVERIFY(!asked.expiryDateTime().isValid());
    QVERIFY(asked.ignoredErrors().isEmpty());
    QCOMPARE(asked.filterErrors(errors), errors);
    // Both ways of clearing must also cope with a rule that was never kept.
    manager->clearRule(copy);
    manager->clearRule(m_user.at(0), QStringLiteral("example.org"));
}

void MSslCertificateManagerTest::nonIgnorableErrors()
{
    // Five errors go in and three come out in their input order. Expired and host name mismatch
    // drop out, being errors a user may choose to ignore.
    const QList<QSslError> errors{QSslError(QSslError::NoPeerCertificate), QSslError(QSslError::CertificateExpired),
                                  QSslError(QSslError::NoSslSupport), QSslError(QSslError::PathLengthExceeded),
                                  QSslError(QSslError::HostNameMismatch)};
    QCOMPARE(MSslCertificateManager::nonIgnorableErrors(errors),
             (QList<QSslError>{QSslError(QSslError::NoPeerCertificate), QSslError(QSslError::NoSslSupport),
                               QSslError(QSslError::PathLengthExceeded)}));
}

void MSslCertificateManagerTest::systemCertificates()
{
    // First load, with no user folder and no blacklist: the system store, each certificate once.
    QCOMPARE(hashesOf(MSslCertificateManager::self()->caCertificates()), hashesOf(m_system));
    const QList<MSslCaCertificate> records = _allMsslCaCertificates(MSslCertificateManager::self());
    QCOMPARE(records.size(), m_system.size());
    for (const MSslCaCertificate &record : records) {
        QCOMPARE(record.store(), MSslCaCertificate::SystemStore);
        QVERIFY(!record.isBlacklisted());
        // Ties the manager's hash to hashOf(), on which the keys and file names in the later tests
        // rest.
        QCOMPARE(record.certHash(), hashOf(record.cert()));
    }
}

void MSslCertificateManagerTest::userFolder()
{
    QVERIFY(QDir().mkpath(m_userDir));
    // The name is deliberately not the certificate's hash, so roundTrip() can check that removal
    // finds a file by its content.
    QVERIFY(writeFile(m_userDir + QLatin1String("a.pem"), m_user.at(0).toPem()));
    // A bundle with a copy of a system CA in it, and PEM text among other text.
    QVERIFY(writeFile(m_userDir + QLatin1String("bundle.crt"),
                      "some words\n" + m_user.at(1).toPem() + "more words\n" + m_system.at(3).toPem()));
    QVERIFY(writeFile(m_userDir + QLatin1String("junk.pem"), QByteArray("-----BEGIN CERTIFICATE-----\nnot base64!\n")));
    // The file is 9 MiB without any certificate text. The expected warning is about its size, so
    // it must be turned down before its content is judged.
    QFile huge(m_userDir + QLatin1String("huge.pem"));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(9 * 1024 * 1024));
    huge.close();
    // A folder whose name looks like a certificate file must add no record.
    QVERIFY(QDir().mkpath(m_userDir + QLatin1String("folder.pem")));

    // Junk is skipped with a log line, at each of the two reads of the reload.
    for (int i = 0; i < 2; ++i) {
        // Each call covers one message, and a message that never arrives fails the test. Two
        // rounds therefore demand two warnings for each junk file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("huge.pem.*too large")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("junk.pem.*no PEM certificate")));
    }
    reload();
    // User certificates follow the system ones, a.pem before bundle.crt. The system CA in the
    // bundle is not merged with its twin, so the list grows by three.
    QCOMPARE(hashesOf(MSslCertificateManager::self()->caCertificates()),
             hashesOf(m_system) + hashesOf({m_user.at(0), m_user.at(1), m_system.at(3)}));

    // Listing the records reads the folder once more, so each junk file warns one more time.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("huge.pem.*too large")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("junk.pem.*no PEM certificate")));
    const QList<MSslCaCertificate> records = _allMsslCaCertificates(MSslCertificateManager::self());
    QCOMPARE(records.size(), m_system.size() + 3);
    // The copy of a system CA is listed in both stores.
    QCOMPARE(records.last().store(), MSslCaCertificate::UserStore);
    // It comes last because bundle.crt is read after a.pem and holds this copy as its second
    // certificate.
    QCOMPARE(records.last().certHash(), hashOf(m_system.at(3)));
    // Without the junk, the later tests need not expect these warnings.
    QVERIFY(QFile::remove(m_userDir + QLatin1String("junk.pem")));
    QVERIFY(QFile::remove(m_userDir + QLatin1String("huge.pem")));
}

void MSslCertificateManagerTest::blacklist()
{
    // As other programs write it: the hash as key, an empty value.
    QVERIFY(writeFile(m_blacklistPath, "[Blacklist of CA Certificates]\n" + hashOf(m_system.at(0)) + "=\n"
                                           + hashOf(m_user.at(0)) + "=\n" + hashOf(m_system.at(3)) + "=\n"));
    reload();
    const QList<QByteArray> hashes = hashesOf(MSslCertificateManager::self()->caCertificates());
    // Two system certificates drop out, and of the three user ones only m_user.at(1) is left. With
    // 140 system certificates that makes 139.
    QCOMPARE(hashes.size(), m_system.size() - 2 + 1);
    for (const QByteArray &hash : {hashOf(m_system.at(0)), hashOf(m_user.at(0)), hashOf(m_system.at(3))}) {
        QVERIFY(!hashes.contains(hash));
    }
    QVERIFY(hashes.contains(hashOf(m_user.at(1))));

    // Blacklisted certificates vanish from caCertificates() but stay among the records, where the
    // three keys match four of them.
    int blacklisted = 0;
    const QList<MSslCaCertificate> records = _allMsslCaCertificates(MSslCertificateManager::self());
    for (const MSslCaCertificate &record : records) {
        blacklisted += record.isBlacklisted();
    }
    // The system CA copied into the user folder is blacklisted in both stores.
    QCOMPARE(blacklisted, 4);
}

void MSslCertificateManagerTest::roundTrip()
{
    MSslCertificateManager *manager = MSslCertificateManager::self();
    const QList<MSslCaCertificate> before = _allMsslCaCertificates(manager);
    QList<MSslCaCertificate> wanted;
    // From N + 3 records three are left out and two are added below, giving N + 2. The user copy
    // of m_system.at(3) stays in, because the second check looks at the system store.
    for (const MSslCaCertificate &record : before) {
        const QByteArray hash = record.certHash();
        if (record.store() == MSslCaCertificate::UserStore && hash == hashOf(m_user.at(0))) {
            continue; // removed: it lives in a.pem, not under its hash
        }
        // A system certificate cannot be removed, and one the user distrusted stays distrusted.
        if (record.store() == MSslCaCertificate::SystemStore
            && (hash == hashOf(m_system.at(5)) || hash == hashOf(m_system.at(3)))) {
            continue;
        }
        // The change goes into a copy, since the untouched list is needed to restore everything at
        // the end.
        MSslCaCertificate changed = record;
        if (record.store() == MSslCaCertificate::SystemStore && hash == hashOf(m_system.at(0))) {
            changed.setBlacklisted(false);
        }
        if (record.store() == MSslCaCertificate::SystemStore && hash == hashOf(m_system.at(1))) {
            changed.setBlacklisted(true);
        }
        wanted << changed;
    }
    wanted << MSslCaCertificate(m_user.at(2), MSslCaCertificate::UserStore, true);
    wanted << MSslCaCertificate(m_user.at(3), MSslCaCertificate::UserStore, false);

    _setAllMsslCaCertificates(manager, wanted);

    // The two omitted system records must return with the state they had: 5 usable, 3 blacklisted.
    // That makes N + 4 records.
    QList<MSslCaCertificate> expected = wanted;
    expected << MSslCaCertificate(m_system.at(5), MSslCaCertificate::SystemStore, false)
             << MSslCaCertificate(m_system.at(3), MSslCaCertificate::SystemStore, true);
    QCOMPARE(describe(_allMsslCaCertificates(manager)), describe(expected));
    // a.pem held just the removed certificate, so the file goes. Both certificates in bundle.crt
    // are still wanted, so it stays.
    QVERIFY(!QFile::exists(m_userDir + QLatin1String("a.pem")));
    QVERIFY(QFile::exists(m_userDir + QLatin1String("bundle.crt")));
    // New certificates are stored as PEM under the bare hash, without an extension. The
    // blacklisted one gets its file too.
    for (int i : {2, 3}) {
        QCOMPARE(QSslCertificate(readFile(m_userDir + QString::fromLatin1(hashOf(m_user.at(i)))), QSsl::Pem),
                 m_user.at(i));
    }
    // The new state shows at once, with no reload() in between.
    const QList<QByteArray> hashes = hashesOf(manager->caCertificates());
    QVERIFY(hashes.contains(hashOf(m_system.at(0))));
    QVERIFY(!hashes.contains(hashOf(m_system.at(1))));
    QVERIFY(!hashes.contains(hashOf(m_user.at(2))));
    QVERIFY(hashes.contains(hashOf(m_user.at(3))));
    QVERIFY(hashes.contains(hashOf(m_system.at(5))));
    QVERIFY(!hashes.contains(hashOf(m_system.at(3))));
    // The removed certificate's key went with it.
    QVERIFY(!readFile(m_blacklistPath).contains(hashOf(m_user.at(0))));

    // And back.
    _setAllMsslCaCertificates(manager, before);
    // Restoring m_user.at(0) takes both its certificate and its blacklist key, as it was
    // blacklisted when the list was taken.
    QCOMPARE(describe(_allMsslCaCertificates(manager)), describe(before));
    QVERIFY(!QFile::exists(m_userDir + QString::fromLatin1(hashOf(m_user.at(2)))));
    QCOMPARE(hashesOf(manager->caCertificates()).contains(hashOf(m_user.at(0))), false);
}

void MSslCertificateManagerTest::neverWritesThroughAPlantedName()
{
    MSslCertificateManager *manager = MSslCertificateManager::self();
    const QList<MSslCaCertificate> before = _allMsslCaCertificates(manager);
    // Something already sits under the new certificate's name: a link out of the folder.
    const QString outside = m_home.filePath(QStringLiteral("outside.txt"));
    QVERIFY(writeFile(outside, "precious"));
    const QString name = m_userDir + QString::fromLatin1(hashOf(m_user.at(2)));
    // The result is ignored because the file is normally gone after roundTrip(). A leftover would
    // make creating the link fail.
    QFile::remove(name);
    QVERIFY(QFile::link(outside, name));

    // The link is read as junk by both reads, and never written through.
    for (int i = 0; i < 2; ++i) {
        // The path is escaped because it contains dots, which a pattern would take as wildcards.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(name) + QLatin1String(".*no PEM")));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not replacing the CA certificate file")));
    _setAllMsslCaCertificates(
        manager,
        before + QList<MSslCaCertificate>{MSslCaCertificate(m_user.at(2), MSslCaCertificate::UserStore, false)});
    // The target must keep its text, and the link itself must not have been swapped for a regular
    // file.
    QCOMPARE(readFile(outside), QByteArray("precious"));
    QVERIFY(QFileInfo(name).isSymLink());
    // Removes the link and not its target.
    QVERIFY(QFile::remove(name));
}

QTEST_GUILESS_MAIN(MSslCertificateManagerTest)
#include "msslcertificatemanagertest.moc"
