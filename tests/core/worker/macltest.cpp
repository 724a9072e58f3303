/*
 * Pins down the behaviour of an access control list class that holds nothing. Whatever a value is
 * built from or set to, it reads as invalid, gives 0 for its permissions and equals a default one.
 * In a data stream it takes the place of one string: null when written, read and dropped when it
 * comes in.
 */
#include "macl.h"

#include <QDataStream>
#include <QTest>

class MACLTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyValueIsTheEmptyList();
    void settersChangeNothing();
    void streamCarriesOneString();
};

void MACLTest::everyValueIsTheEmptyList()
{
    // The text and the mode would describe real permissions, yet both constructors must give the
    // same value as the default one.
    const QList<MACL> values{MACL(), MACL(QStringLiteral("user::rwx\ngroup::r-x\nother::r--\n")), MACL(mode_t(0755))};
    for (const MACL &acl : values) {
        QVERIFY(!acl.isValid());
        QVERIFY(!acl.isExtended());
        QVERIFY(acl.asString().isNull());
        QCOMPARE(acl.ownerPermissions(), 0);
        QCOMPARE(acl.basePermissions(), 0);
        QVERIFY(acl.allUserPermissions().isEmpty());
        QVERIFY(acl.allGroupPermissions().isEmpty());
        QVERIFY(acl == MACL());
        QVERIFY(!(acl != MACL()));

        // No list means no mask and no named entries, whatever the caller's flag held.
        bool exists = true;
        QCOMPARE(acl.maskPermissions(exists), 0);
        QVERIFY(!exists);
        exists = true;
        QCOMPARE(acl.namedUserPermissions(QStringLiteral("alice"), &exists), 0);
        QVERIFY(!exists);
        exists = true;
        QCOMPARE(acl.namedGroupPermissions(QStringLiteral("staff"), &exists), 0);
        QVERIFY(!exists);
        QCOMPARE(acl.namedUserPermissions(QStringLiteral("alice"), nullptr), 0);
    }
}

void MACLTest::settersChangeNothing()
{
    MACL acl;
    QVERIFY(!acl.setACL(QStringLiteral("user::rwx")));
    // The permission setters report success although nothing is kept, so a caller cannot learn
    // from the result that 7 still reads as 0.
    QVERIFY(acl.setOwnerPermissions(7));
    QCOMPARE(acl.ownerPermissions(), 0);
    QVERIFY(acl.setNamedUserPermissions(QStringLiteral("alice"), 7));
    QVERIFY(acl.setAllGroupPermissions({{QStringLiteral("staff"), 5}}));
    QVERIFY(acl.allGroupPermissions().isEmpty());
    MACL other(QStringLiteral("x"));
    other = acl;
    QVERIFY(!other.isValid());
}

void MACLTest::streamCarriesOneString()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A null QString is written as the length ffffffff with no data, so 42 follows directly as
    // 0000002a.
    out << MACL(QStringLiteral("user::rwx")) << qint32(42);
    QCOMPARE(bytes.toHex(), QByteArray("ffffffff"
                                       "0000002a"));

    // Reading consumes exactly one string, whatever it holds.
    QByteArray foreign;
    QDataStream writer(&foreign, QIODevice::WriteOnly);
    // This string takes 4 bytes of length and 18 of UTF-16 data; reading the list must skip all 22
    // for 42 to come out next.
    writer << QStringLiteral("user::rwx") << qint32(42);
    QDataStream in(foreign);
    MACL acl;
    qint32 after = 0;
    in >> acl >> after;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(after, 42);
    QVERIFY(!acl.isValid());
}

QTEST_GUILESS_MAIN(MACLTest)
#include "macltest.moc"
