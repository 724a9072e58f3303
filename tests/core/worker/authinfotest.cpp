/*
 * Pins down how AuthInfo is streamed, and how its extra fields behave when looked up, copied and
 * changed. Most tests turn a record into bytes with serialised(), read it back and check both the
 * stream status and the fields. Damaged input is built from a default record, whose last four
 * bytes are the count of its empty extra-field map: those are cut off and other bytes put in their
 * place. Where leftovers matter, the target of the read starts as fullRecord(), so a value that
 * survives the read is noticed.
 */
#include "authinfo.h"

#include <QDataStream>
#include <QStringList>
#include <QTest>

using Tovo::AuthInfo;

class AuthInfoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultRecordRoundTrip();
    void wireLayout();
    void fullRecordRoundTrip();
    void extraFieldLookups();
    void copiesShareExtraFieldsUntilChanged();
    void extendedMapCount();
    void damagedRecord_data();
    void damagedRecord();
    void everyTruncationIsRejected();
    void metaTypes();
};

// Uses QDataStream's default version, as the reading side of the tests does, so both ends agree on
// how Qt types are encoded.
static QByteArray serialised(const AuthInfo &info)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << info;
    return bytes;
}

// Gives nearly every member a non-default value; readOnly stays untouched and is covered by
// wireLayout(). The extra fields mix value types: bool, string, int, a list with a null string,
// URL and raw bytes. One more field has flags but no value.
static AuthInfo fullRecord()
{
    AuthInfo info;
    info.url = QUrl(QStringLiteral("ftp://alice@host.example:2121/dir?x=1"));
    info.username = QStringLiteral("alice");
    info.password = QStringLiteral("secret");
    info.prompt = QStringLiteral("prompt");
    info.caption = QStringLiteral("caption");
    info.comment = QStringLiteral("comment");
    info.commentLabel = QStringLiteral("label");
    info.realmValue = QStringLiteral("realm");
    info.digestInfo = QStringLiteral("digest");
    info.verifyPath = true;
    info.keepPassword = true;
    info.setModified(true);
    info.setExtraField(QStringLiteral("anonymous"), true);
    info.setExtraFieldFlags(QStringLiteral("anonymous"), AuthInfo::ExtraFieldReadOnly);
    info.setExtraField(QStringLiteral("domain"), QStringLiteral("WORKGROUP"));
    info.setExtraField(QStringLiteral("port"), 2121);
    info.setExtraField(QStringLiteral("names"), QStringList{QStringLiteral("a"), QString()});
    info.setExtraField(QStringLiteral("url"), QUrl(QStringLiteral("https://x.example/")));
    // The length is passed explicitly because the data begins with a NUL, where a plain C string
    // would end.
    info.setExtraField(QStringLiteral("bytes"), QByteArray("\0\1", 2));
    info.setExtraFieldFlags(QStringLiteral("flagsOnly"), AuthInfo::ExtraFieldMandatory);
    return info;
}

// A failing QCOMPARE normally returns from this helper only. The test is marked as failed, but the
// calling function carries on.
static void compareRecords(const AuthInfo &a, const AuthInfo &b)
{
    QCOMPARE(a.url, b.url);
    QCOMPARE(a.username, b.username);
    QCOMPARE(a.password, b.password);
    QCOMPARE(a.prompt, b.prompt);
    QCOMPARE(a.caption, b.caption);
    QCOMPARE(a.comment, b.comment);
    QCOMPARE(a.commentLabel, b.commentLabel);
    QCOMPARE(a.realmValue, b.realmValue);
    QCOMPARE(a.digestInfo, b.digestInfo);
    QCOMPARE(a.verifyPath, b.verifyPath);
    QCOMPARE(a.readOnly, b.readOnly);
    QCOMPARE(a.keepPassword, b.keepPassword);
    QCOMPARE(a.isModified(), b.isModified());
    // The wire form lists every extra field, so equal bytes mean equal fields.
    QCOMPARE(serialised(a), serialised(b));
}

void AuthInfoTest::defaultRecordRoundTrip()
{
    const AuthInfo original;
    const QByteArray bytes = serialised(original);
    // The first byte of the record is the format version.
    QCOMPARE(bytes.at(0), char(1));
    // Reading a default record into a filled one must clear it, extra fields included, and not
    // merge the two.
    AuthInfo read = fullRecord();
    QDataStream stream(bytes);
    stream >> read;
    QCOMPARE(stream.status(), QDataStream::Ok);
    QVERIFY(stream.atEnd());
    compareRecords(read, original);
    QVERIFY(!read.getExtraField(QStringLiteral("anonymous")).isValid());
}

// Read back with Qt's own readers: the layout is what peers expect.
void AuthInfoTest::wireLayout()
{
    AuthInfo info;
    info.url = QUrl(QStringLiteral("http://h/"));
    info.realmValue = QStringLiteral("r");
    info.readOnly = true;
    info.setExtraField(QStringLiteral("b"), 7);
    info.setExtraFieldFlags(QStringLiteral("a"), AuthInfo::ExtraFieldMandatory);

    QDataStream stream(serialised(info));
    qint8 version = 0;
    QUrl url;
    // The order on the wire is version, URL, eight strings, four bools, then the extra-field map.
    // A change in the number or order of members shifts everything behind it.
    QString strings[8];
    bool flags[4];
    stream >> version >> url;
    for (QString &s : strings)
        stream >> s;
    for (bool &f : flags)
        stream >> f;
    qint32 count = 0;
    stream >> count;
    QCOMPARE(version, qint8(1));
    QCOMPARE(url, info.url);
    // The seventh string is realmValue, the only one set here.
    QCOMPARE(strings[6], QStringLiteral("r"));
    // readOnly is the second of the four flags, so it alone reads back as true.
    QCOMPARE(QList<bool>(flags, flags + 4), (QList<bool>{false, true, false, false}));
    QCOMPARE(count, 2);

    // Fields come out sorted by name, so "a" precedes "b" although it was set later. "a" has flags
    // only: its value is an invalid QVariant, and ExtraFieldMandatory travels as 4. "b" has the
    // value 7 and no flags.
    const QList<std::tuple<QString, int, QVariant>> expected{{QStringLiteral("a"), 4, QVariant()},
                                                             {QStringLiteral("b"), 0, QVariant(7)}};
    for (const auto &[expectedName, expectedFlags, expectedValue] : expected) {
        QString name, custom;
        qint32 fieldFlags = -1;
        QVariant value;
        stream >> name >> custom >> fieldFlags >> value;
        QCOMPARE(name, expectedName);
        QVERIFY(custom.isEmpty());
        QCOMPARE(fieldFlags, expectedFlags);
        QCOMPARE(value, expectedValue);
    }
    QCOMPARE(stream.status(), QDataStream::Ok);
    // Nothing may follow the last field; trailing bytes would be taken for the start of whatever
    // is streamed next.
    QVERIFY(stream.atEnd());
}

void AuthInfoTest::fullRecordRoundTrip()
{
    const AuthInfo original = fullRecord();
    AuthInfo read;
    QDataStream stream(serialised(original));
    stream >> read;
    QCOMPARE(stream.status(), QDataStream::Ok);
    compareRecords(read, original);
    QCOMPARE(read.getExtraField(QStringLiteral("names")).toStringList(), (QStringList{QStringLiteral("a"), QString()}));
    QCOMPARE(read.getExtraFieldFlags(QStringLiteral("anonymous")), AuthInfo::FieldFlags(AuthInfo::ExtraFieldReadOnly));
    QVERIFY(read.isModified());
}

void AuthInfoTest::extraFieldLookups()
{
    AuthInfo info;
    // Flags may be set before the value. The field then exists without a valid value, and setting
    // the value later must keep the flags.
    info.setExtraFieldFlags(QStringLiteral("f"), AuthInfo::ExtraFieldMandatory);
    QVERIFY(!info.getExtraField(QStringLiteral("f")).isValid());
    info.setExtraField(QStringLiteral("f"), 3);
    QCOMPARE(info.getExtraFieldFlags(QStringLiteral("f")), AuthInfo::FieldFlags(AuthInfo::ExtraFieldMandatory));
    QCOMPARE(info.getExtraField(QStringLiteral("f")), QVariant(3));

    // Asking for a missing field does not create it.
    const QByteArray before = serialised(info);
    QCOMPARE(info.getExtraFieldFlags(QStringLiteral("missing")), AuthInfo::FieldFlags());
    QVERIFY(!info.getExtraField(QStringLiteral("missing")).isValid());
    // Had a lookup inserted an empty entry, the map count and the bytes would differ.
    QCOMPARE(serialised(info), before);
}

void AuthInfoTest::copiesShareExtraFieldsUntilChanged()
{
    AuthInfo original;
    original.setExtraField(QStringLiteral("k"), 1);
    AuthInfo copy(original);
    // Changing an existing field and adding a new one must both detach the copy: the original
    // keeps k = 1 and never sees "new".
    copy.setExtraField(QStringLiteral("k"), 2);
    copy.setExtraField(QStringLiteral("new"), 3);
    QCOMPARE(original.getExtraField(QStringLiteral("k")), QVariant(1));
    QVERIFY(!original.getExtraField(QStringLiteral("new")).isValid());

    AuthInfo assigned;
    // Assignment is checked apart from copy construction. Changing only the flags must detach too,
    // while the value 2 carries over.
    assigned = copy;
    assigned.setExtraFieldFlags(QStringLiteral("k"), AuthInfo::ExtraFieldReadOnly);
    QCOMPARE(copy.getExtraFieldFlags(QStringLiteral("k")), AuthInfo::FieldFlags());
    QCOMPARE(assigned.getExtraField(QStringLiteral("k")), QVariant(2));
}

void AuthInfoTest::extendedMapCount()
{
    AuthInfo info;
    info.setExtraField(QStringLiteral("k"), 5);
    QByteArray bytes = serialised(AuthInfo());
    bytes.chop(4); // the empty map's count
    QDataStream out(&bytes, QIODevice::Append);
    // In Qt's container format a 32-bit count of 0xfffffffe announces that the real count follows
    // as 64 bits. Here that is 1, followed by one entry: name, custom string, flags and value.
    out << quint32(0xfffffffe) << qint64(1) << QStringLiteral("k") << QString() << qint32(0) << QVariant(5);

    AuthInfo read;
    QDataStream in(bytes);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.getExtraField(QStringLiteral("k")), QVariant(5));
}

// Each tail starts where the map count of a default record would be. A refusedType of 0 means that
// no refusal warning is expected.
void AuthInfoTest::damagedRecord_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("refusedType");
    // Streams its arguments in order. Their types fix the number of bytes written, hence the
    // explicit casts: quint32(1) takes four bytes, qint8(0) one.
    auto tail = [](auto... values) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        (out << ... << values);
        return bytes;
    };
    const QString name = QStringLiteral("k");
    // Claims 0x7fffffff fields but carries one, so the count can't be relied on for reserving
    // memory or for looping to the end.
    QTest::newRow("huge field count") << tail(quint32(0x7fffffff), name, QString(), qint32(0), QVariant(1)) << 0;
    QTest::newRow("huge extended count") << tail(quint32(0xfffffffe), qint64(1) << 60) << 0;
    QTest::newRow("negative extended count") << tail(quint32(0xfffffffe), qint64(-1)) << 0;
    // The field name claims 0x10000000 bytes, and two follow.
    QTest::newRow("string past the end") << tail(quint32(1), quint32(0x10000000), quint16(0x61)) << 0;
    // The variant is spelled out by hand as type id, null flag and the list's own count. The map
    // count is a correct 1, so the lie sits one level deeper.
    QTest::newRow("huge string list") << tail(quint32(1), name, QString(), qint32(0), quint32(QMetaType::QStringList),
                                              qint8(0), quint32(0x7fffffff))
                                      << 0;
    QTest::newRow("huge variant list") << tail(quint32(1), name, QString(), qint32(0), quint32(QMetaType::QVariantList),
                                               qint8(0), quint32(0x7fffffff))
                                       << 0;
    QTest::newRow("huge variant map") << tail(quint32(1), name, QString(), qint32(0), quint32(QMetaType::QVariantMap),
                                              qint8(0), quint32(0x7fffffff))
                                      << 0;
    // For a user type the id is followed by a type name, here one that is not registered.
    QTest::newRow("unknown user type") << tail(quint32(1), name, QString(), qint32(0), quint32(QMetaType::User),
                                               qint8(0), QByteArray("Nope"))
                                       << int(QMetaType::User);
}

void AuthInfoTest::damagedRecord()
{
    QFETCH(QByteArray, tail);
    QFETCH(int, refusedType);
    // Expecting the message makes it mandatory: this row fails if the type is refused without a
    // warning.
    if (refusedType)
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Refusing a streamed value of type %1").arg(refusedType)));
    const QByteArray head = serialised(AuthInfo());
    const QByteArray bytes = head.left(head.size() - 4) + tail;

    AuthInfo read = fullRecord();
    QDataStream stream(bytes);
    stream >> read;
    QVERIFY(stream.status() != QDataStream::Ok);
    // After a failed read the record equals a default one, with neither old values nor fields read
    // before the damage.
    compareRecords(read, AuthInfo());
}

void AuthInfoTest::everyTruncationIsRejected()
{
    const QByteArray bytes = serialised(fullRecord());
    // Tries each proper prefix, from no bytes to one byte short. The full length is left out
    // because it must succeed.
    for (qsizetype size = 0; size < bytes.size(); ++size) {
        AuthInfo read = fullRecord();
        QDataStream stream(bytes.left(size));
        stream >> read;
        QVERIFY2(stream.status() != QDataStream::Ok, QByteArray::number(size).constData());
        // Both the target and the source bytes hold this name and the "domain" field, so finding
        // either means that old or half-read data was left behind.
        QVERIFY(read.username.isEmpty());
        QVERIFY(!read.getExtraField(QStringLiteral("domain")).isValid());
    }
}

void AuthInfoTest::metaTypes()
{
    // Has to come first: the lookups by name below depend on the registration.
    AuthInfo::registerMetaTypes();
    const QMetaType record = QMetaType::fromName("Tovo::AuthInfo");
    QVERIFY(record.isValid());
    QVERIFY(record.hasRegisteredDataStreamOperators());
    const QMetaType field = QMetaType::fromName("ExtraField");
    QVERIFY(field.isValid());
    QVERIFY(field.hasRegisteredDataStreamOperators());

    // Through QVariant, as a worker's metadata would carry it.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A custom type inside a QVariant is streamed by type name through its registered operators,
    // so this path fails if either the name or the operators are missing.
    out << QVariant::fromValue(fullRecord());
    QDataStream in(bytes);
    QVariant read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    compareRecords(read.value<AuthInfo>(), fullRecord());
}

QTEST_GUILESS_MAIN(AuthInfoTest)
#include "authinfotest.moc"
