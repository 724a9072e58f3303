/*
 * Checks an entry made of id and value fields, both in memory and as bytes on a QDataStream. Most
 * cases build their input with entry(), turn it into bytes with serialised() or encodeEntryList(),
 * and read it back with the stream operator or decodeEntryList(). The same bytes are read from a
 * byte array, a temporary file and a sequential device, since each kind of device must give the
 * same fields or the same failure. Expected bytes are spelled out as hex, so a change that writes
 * and reads consistently but alters the wire form still fails.
 */
#include "udsentry.h"

#include "files.h"

#include <QBuffer>
#include <QDataStream>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <limits>
#include <sys/stat.h>

using Tovo::UDSEntry;
using Tovo::UDSEntryList;

// Qt Test runs the private slots in the order of declaration and calls a slot once per row when a
// slot of the same name with the suffix _data exists. Each slot builds its own entries, so none
// depends on another having run.
class UDSEntryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wireFormat_data();
    void wireFormat();
    void roundTripThroughEveryReader();
    void lookupsAndDefaults();
    void replaceAndFastInsert();
    void copiesAreIndependent();
    void readingReplacesFields();
    void equality_data();
    void equality();
    void typeTests();
    void fromStat();
    void damagedPayload_data();
    void damagedPayload();
    void damagedListIsRejectedWhole();
    void equalStringsOfConsecutiveEntriesShareStorage();
    void debugOutput();
    void metaType();
};

// A pipe-like device: sequential, so the readers cannot ask how much is left.
class SequentialDevice : public QIODevice
{
public:
    // The device opens itself, so a reader can be attached as soon as it is constructed. The data
    // is a member because the stream reads it later, after the argument may have gone.
    explicit SequentialDevice(const QByteArray &data)
        : m_data(data)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // QIODevice keeps a read buffer of its own. Bytes already moved there are past m_pos but not
    // yet consumed, so the base class's count has to be added.
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    // Copies at most what is left and advances m_pos. With 10 bytes in total and 8 already read, a
    // request for 16 copies 2. At the end it returns 0, which leaves a reader that wants more with
    // a short read.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, qint64(m_data.size() - m_pos));
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
};

// Uses a stream with its default settings, so numbers come out big-endian. The hex strings in the
// tests rely on that.
static QByteArray serialised(const UDSEntry &entry)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << entry;
    return bytes;
}

// Builds an entry with fastInsert, so fields keep the order given and repeated ids are kept. The
// type of the QVariant alone picks the overload: a QString, even a null one, goes in as a string
// and everything else as a 64-bit number. The id is not consulted, which lets rows pair an id with
// the wrong kind of value.
static UDSEntry entry(std::initializer_list<std::pair<uint, QVariant>> fields)
{
    UDSEntry e;
    for (const auto &[id, value] : fields) {
        if (value.typeId() == QMetaType::QString)
            e.fastInsert(id, value.toString());
        else
            e.fastInsert(id, value.toLongLong());
    }
    return e;
}

// The layout the rows spell out is a 32-bit field count, then for each field a 32-bit id and its
// value. A string is a 32-bit length in bytes followed by UTF-16 units; a number takes 64 bits.
// The id bit 0x01000000 marks a string and 0x02000000 a number.
void UDSEntryTest::wireFormat_data()
{
    QTest::addColumn<UDSEntry>("entry");
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("empty") << UDSEntry() << QByteArray("00000000");
    // The two letters take two bytes each, hence the length 4 before 0061 and 0062. The number 5
    // follows its id directly, without a length.
    QTest::newRow("name and size") << entry({{UDSEntry::UDS_NAME, QStringLiteral("ab")}, {UDSEntry::UDS_SIZE, 5}})
                                   << QByteArray("00000002"
                                                 "01000006"
                                                 "00000004"
                                                 "00610062"
                                                 "02000001"
                                                 "0000000000000005");
    // Null and empty strings stay distinct on the wire: a null one has the length marker ffffffff,
    // an empty one has length 0. Neither is followed by any characters.
    QTest::newRow("null and empty strings")
        << entry({{UDSEntry::UDS_USER, QString()}, {UDSEntry::UDS_GROUP, QStringLiteral("")}})
        << QByteArray("00000002"
                      "01000003"
                      "ffffffff"
                      "01000005"
                      "00000000");
    // Numbers are signed and written in two's complement, so -2 becomes fffffffffffffffe.
    QTest::newRow("negative time") << entry({{UDSEntry::UDS_MODIFICATION_TIME, -2}})
                                   << QByteArray("00000001"
                                                 "0600000a"
                                                 "fffffffffffffffe");
    // The id decides the wire form, whatever kind of value was inserted.
    QTest::newRow("number under a string id") << entry({{UDSEntry::UDS_NAME, 7}})
                                              << QByteArray("00000001"
                                                            "01000006"
                                                            "ffffffff");
    // A string field has no number to give, so the smallest 64-bit value is written in its place.
    // lookupsAndDefaults() expects the same value from numberValue() on a string field.
    QTest::newRow("string under a number id") << entry({{UDSEntry::UDS_SIZE, QStringLiteral("x")}})
                                              << QByteArray("00000001"
                                                            "02000001"
                                                            "8000000000000000");
    // With both bits set the string bit wins. The single character U+00E9 gives a length of 2
    // bytes.
    QTest::newRow("both bits: string") << entry({{0x3000001, QStringLiteral("é")}})
                                       << QByteArray("00000001"
                                                     "03000001"
                                                     "00000002"
                                                     "00e9");
    // A field whose id has neither bit still counts towards the 2 at the front, but no value
    // follows its id. The next id comes at once, and the inserted 9 is lost.
    QTest::newRow("neither bit: id only") << entry({{0x42, 9}, {UDSEntry::UDS_SIZE, 1}})
                                          << QByteArray("00000002"
                                                        "00000042"
                                                        "02000001"
                                                        "0000000000000001");
    QTest::newRow("duplicates are all written") << entry({{UDSEntry::UDS_SIZE, 1}, {UDSEntry::UDS_SIZE, 2}})
                                                << QByteArray("00000002"
                                                              "02000001"
                                                              "0000000000000001"
                                                              "02000001"
                                                              "0000000000000002");
}

void UDSEntryTest::wireFormat()
{
    QFETCH(UDSEntry, entry);
    QFETCH(QByteArray, hex);
    QCOMPARE(serialised(entry).toHex(), hex);
    // A list is just its entries one after another, with no count or separator of its own, so
    // encoding the same entry twice must give its hex twice.
    QCOMPARE(Tovo::encodeEntryList({entry, entry}).toHex(), hex + hex);
}

// The fields are chosen for their extremes: characters outside ASCII, the largest and smallest
// 64-bit numbers, a null string, and a string of 70000 characters, which takes 140000 bytes on the
// wire.
void UDSEntryTest::roundTripThroughEveryReader()
{
    UDSEntry original;
    original.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("naïve file ✓"));
    original.fastInsert(UDSEntry::UDS_SIZE, std::numeric_limits<qint64>::max());
    original.fastInsert(UDSEntry::UDS_USER, QString());
    original.fastInsert(UDSEntry::UDS_ACCESS_TIME, std::numeric_limits<qint64>::min());
    original.fastInsert(UDSEntry::UDS_EXTRA + 3, QString(70000, QLatin1Char('x')));

    // The buffer reader, the generic reader over a file and over a pipe, and a little-endian stream.
    const QByteArray bytes = serialised(original);
    {
        QDataStream stream(bytes);
        UDSEntry read;
        stream >> read;
        QCOMPARE(stream.status(), QDataStream::Ok);
        // The reader must consume exactly one entry's bytes; reading too little or too much would
        // misplace the start of the next entry in a list.
        QVERIFY(stream.atEnd());
        QCOMPARE(read, original);
        // QString's own comparison treats null and empty strings as equal, so whether null
        // survived the trip is checked separately.
        QVERIFY(read.stringValue(UDSEntry::UDS_USER).isNull());
    }
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(bytes);
        // Writing left the position at the end of the file. Without going back to the start the
        // stream would find nothing to read.
        file.seek(0);
        QDataStream stream(&file);
        UDSEntry read;
        stream >> read;
        QCOMPARE(stream.status(), QDataStream::Ok);
        QCOMPARE(read, original);
        // Equality does not look at the order of fields, as equality_data() shows, so the order is
        // compared here through the id list.
        QCOMPARE(read.fields(), original.fields());
    }
    {
        SequentialDevice pipe(bytes);
        QDataStream stream(&pipe);
        UDSEntry read;
        stream >> read;
        QCOMPARE(stream.status(), QDataStream::Ok);
        QCOMPARE(read, original);
    }
    {
        QByteArray little;
        QDataStream out(&little, QIODevice::WriteOnly);
        // Both streams must be switched before the first entry passes through them. The entry has
        // to follow the stream's byte order for the count, ids, lengths, characters and numbers
        // alike.
        out.setByteOrder(QDataStream::LittleEndian);
        out << original;
        QDataStream in(little);
        in.setByteOrder(QDataStream::LittleEndian);
        UDSEntry read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(read, original);
    }
    UDSEntryList list;
    // The empty entry in the middle occupies only its zero count, and must still come back as an
    // entry of its own rather than vanish.
    QVERIFY(Tovo::decodeEntryList(Tovo::encodeEntryList({original, UDSEntry(), original}), list));
    QCOMPARE(list, (UDSEntryList{original, UDSEntry(), original}));
    // No bytes at all is a valid, empty list. The list still holds three entries from the call
    // before, so this also shows that decoding replaces its content.
    QVERIFY(Tovo::decodeEntryList(QByteArray(), list));
    QVERIFY(list.isEmpty());
}

void UDSEntryTest::lookupsAndDefaults()
{
    UDSEntry e;
    e.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("a"));
    QVERIFY(e.stringValue(UDSEntry::UDS_USER).isNull());
    QCOMPARE(e.numberValue(UDSEntry::UDS_SIZE, -1), -1);
    QCOMPARE(e.numberValue(UDSEntry::UDS_SIZE), 0);
    // The default is for absent fields only. The name is present but holds a string, so the result
    // is the smallest 64-bit number and not the -1 passed in.
    QCOMPARE(e.numberValue(UDSEntry::UDS_NAME, -1), std::numeric_limits<long long>::min());
    QVERIFY(e.contains(UDSEntry::UDS_NAME));
    QVERIFY(!e.contains(UDSEntry::UDS_SIZE));
}

// Contrasts the two ways to add a field: fastInsert appends without looking for the id, while
// replace overwrites the first field with that id and appends only when there is none.
void UDSEntryTest::replaceAndFastInsert()
{
    UDSEntry e;
    e.replace(UDSEntry::UDS_SIZE, 1LL);
    e.fastInsert(UDSEntry::UDS_SIZE, 2LL);
    e.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("a"));
    QCOMPARE(e.count(), 3);
    QCOMPARE(e.fields(), (QList<uint>{UDSEntry::UDS_SIZE, UDSEntry::UDS_SIZE, UDSEntry::UDS_NAME}));
    // With two size fields, 1 and then 2, a lookup returns the first one.
    QCOMPARE(e.numberValue(UDSEntry::UDS_SIZE), 1);

    e.replace(UDSEntry::UDS_SIZE, 10LL);
    e.replace(UDSEntry::UDS_NAME, QStringLiteral("b"));
    e.replace(UDSEntry::UDS_USER, QStringLiteral("u"));
    // Replacing keeps the positions: the ids stay where they were, and only the user id, which was
    // absent, is added at the end.
    QCOMPARE(e.fields(), (QList<uint>{UDSEntry::UDS_SIZE, UDSEntry::UDS_SIZE, UDSEntry::UDS_NAME, UDSEntry::UDS_USER}));
    // Only the first size became 10, written as 0a; the duplicate still holds 2. The replaced name
    // and the new user are one character each, so both have length 2.
    QCOMPARE(serialised(e).toHex(), QByteArray("00000004"
                                               "02000001"
                                               "000000000000000a"
                                               "02000001"
                                               "0000000000000002"
                                               "01000006"
                                               "00000002"
                                               "0062"
                                               "01000003"
                                               "00000002"
                                               "0075"));

    e.clear();
    QCOMPARE(e.count(), 0);
    QVERIFY(e.fields().isEmpty());
}

// Changes go to either side of a copy in turn, so an entry that shares its fields with a copy has
// to separate from it before any change.
void UDSEntryTest::copiesAreIndependent()
{
    UDSEntry a;
    a.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("a"));
    UDSEntry b = a;
    b.replace(UDSEntry::UDS_NAME, QStringLiteral("b"));
    a.fastInsert(UDSEntry::UDS_SIZE, 1LL);
    QCOMPARE(a.stringValue(UDSEntry::UDS_NAME), QStringLiteral("a"));
    QCOMPARE(b.stringValue(UDSEntry::UDS_NAME), QStringLiteral("b"));
    QCOMPARE(b.count(), 1);

    UDSEntry c = a;
    c.clear();
    QCOMPARE(a.count(), 2);

    UDSEntry moved = std::move(a);
    QCOMPARE(moved.count(), 2);
    a = b; // a moved-from entry may be assigned to
    QCOMPARE(a, b);
}

// Reading into an entry that already has fields must discard them, not append to them, and must
// not disturb a copy taken earlier. The second read shows that a zero count also empties the
// target.
void UDSEntryTest::readingReplacesFields()
{
    UDSEntry target;
    target.fastInsert(UDSEntry::UDS_USER, QStringLiteral("old"));
    UDSEntry shared = target;
    QDataStream stream(serialised(entry({{UDSEntry::UDS_SIZE, 3}})));
    stream >> target;
    QCOMPARE(target.fields(), QList<uint>{UDSEntry::UDS_SIZE});
    QCOMPARE(shared.stringValue(UDSEntry::UDS_USER), QStringLiteral("old"));

    QDataStream empty(QByteArray::fromHex("00000000"));
    empty >> target;
    QCOMPARE(target.count(), 0);
}

void UDSEntryTest::equality_data()
{
    QTest::addColumn<UDSEntry>("left");
    QTest::addColumn<UDSEntry>("right");
    QTest::addColumn<bool>("equal");

    const UDSEntry nameSize = entry({{UDSEntry::UDS_NAME, QStringLiteral("a")}, {UDSEntry::UDS_SIZE, 1}});
    QTest::newRow("same") << nameSize << nameSize << true;
    // Two entries are equal when they hold the same fields, whatever the order in which these were
    // inserted.
    QTest::newRow("other order") << nameSize
                                 << entry({{UDSEntry::UDS_SIZE, 1}, {UDSEntry::UDS_NAME, QStringLiteral("a")}}) << true;
    QTest::newRow("other string") << nameSize
                                  << entry({{UDSEntry::UDS_NAME, QStringLiteral("b")}, {UDSEntry::UDS_SIZE, 1}})
                                  << false;
    QTest::newRow("other number") << nameSize
                                  << entry({{UDSEntry::UDS_NAME, QStringLiteral("a")}, {UDSEntry::UDS_SIZE, 2}})
                                  << false;
    QTest::newRow("other count") << nameSize << entry({{UDSEntry::UDS_NAME, QStringLiteral("a")}}) << false;
    // The number of fields and all values match here; only the id under which the 1 is stored
    // differs.
    QTest::newRow("other id") << nameSize
                              << entry({{UDSEntry::UDS_NAME, QStringLiteral("a")}, {UDSEntry::UDS_INODE, 1}}) << false;
    QTest::newRow("both empty") << UDSEntry() << UDSEntry() << true;
    // The string bit decides what is compared.
    QTest::newRow("string id compares strings")
        << entry({{UDSEntry::UDS_NAME, 1}}) << entry({{UDSEntry::UDS_NAME, 2}}) << true;
}

void UDSEntryTest::equality()
{
    QFETCH(UDSEntry, left);
    QFETCH(UDSEntry, right);
    QFETCH(bool, equal);
    QCOMPARE(left == right, equal);
    QCOMPARE(left != right, !equal);
    // Comparing the other way round guards against a result that depends on which side is
    // searched.
    QCOMPARE(right == left, equal);
}

void UDSEntryTest::typeTests()
{
    UDSEntry e;
    QVERIFY(!e.isDir());
    QVERIFY(!e.isLink());
    // 0x41ed is 0x4000, the directory type, plus the permission bits 0755.
    e.fastInsert(UDSEntry::UDS_FILE_TYPE, 0x41ed); // bits beyond the type are ignored
    QVERIFY(e.isDir());
    // Uses replace because a second fastInsert would leave the old type first, where lookups find
    // it. The value 0xA000 is the symbolic link type.
    e.replace(UDSEntry::UDS_FILE_TYPE, 0xA000LL);
    QVERIFY(!e.isDir());
    // The link type alone does not make an entry a link, and neither does an empty destination.
    // Only a destination with text does, as the last check shows.
    e.fastInsert(UDSEntry::UDS_LINK_DEST, QString(""));
    QVERIFY(!e.isLink());
    e.replace(UDSEntry::UDS_LINK_DEST, QStringLiteral("/target"));
    QVERIFY(e.isLink());
}

// Compares an entry built from a stat buffer with that same buffer, so the checks hold for any
// user, inode or umask. The file has five bytes, hence the size 5.
void UDSEntryTest::fromStat()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(TovoTest::writeFile(path, "12345"));
    struct stat buff;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &buff), 0);

    const UDSEntry e(buff, QStringLiteral("f"));
    // The order matters as well as the set of ids, since fields() lists them in the order of
    // insertion.
    QCOMPARE(e.fields(),
             (QList<uint>{UDSEntry::UDS_NAME, UDSEntry::UDS_SIZE, UDSEntry::UDS_DEVICE_ID, UDSEntry::UDS_INODE,
                          UDSEntry::UDS_FILE_TYPE, UDSEntry::UDS_ACCESS, UDSEntry::UDS_MODIFICATION_TIME,
                          UDSEntry::UDS_ACCESS_TIME, UDSEntry::UDS_LOCAL_USER_ID, UDSEntry::UDS_LOCAL_GROUP_ID}));
    QCOMPARE(e.stringValue(UDSEntry::UDS_NAME), QStringLiteral("f"));
    QCOMPARE(e.numberValue(UDSEntry::UDS_SIZE), 5);
    QCOMPARE(e.numberValue(UDSEntry::UDS_INODE), qint64(buff.st_ino));
    QCOMPARE(e.numberValue(UDSEntry::UDS_FILE_TYPE), 0x8000);
    // The mode is split over two fields: the type goes to UDS_FILE_TYPE, here 0x8000 for a regular
    // file, and the lower twelve bits, which include setuid, setgid and sticky, go here.
    QCOMPARE(e.numberValue(UDSEntry::UDS_ACCESS), qint64(buff.st_mode & 07777));
    QCOMPARE(e.numberValue(UDSEntry::UDS_MODIFICATION_TIME), qint64(buff.st_mtime));
    QCOMPARE(e.numberValue(UDSEntry::UDS_LOCAL_USER_ID), qint64(buff.st_uid));
    // The owner is stored by number only; no user name is looked up. The creation time is likewise
    // left out rather than set to a placeholder.
    QVERIFY(!e.contains(UDSEntry::UDS_USER));
    QVERIFY(!e.contains(UDSEntry::UDS_CREATION_TIME));
}

// Each row breaks the layout at one place: in the count, an id, a number, a string length or the
// characters.
void UDSEntryTest::damagedPayload_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("short count") << QByteArray("000000");
    QTest::newRow("negative count") << QByteArray("ffffffff");
    // Announces 2147483647 fields but carries one complete field, so the reader must run into the
    // end of the data after the first.
    QTest::newRow("huge count, one field") << QByteArray("7fffffff"
                                                         "02000001"
                                                         "0000000000000001");
    QTest::newRow("missing id") << QByteArray("00000001");
    QTest::newRow("short number") << QByteArray("00000001"
                                                "02000001"
                                                "000000");
    // Three bytes are announced and all three are present, so only the odd length is wrong: UTF-16
    // units take two bytes each.
    QTest::newRow("odd string length") << QByteArray("00000001"
                                                     "01000006"
                                                     "00000003"
                                                     "006100");
    // The length 0x10 asks for 16 bytes while two follow.
    QTest::newRow("string past the end") << QByteArray("00000001"
                                                       "01000006"
                                                       "00000010"
                                                       "0061");
    // This is one below the null marker ffffffff, so it counts as a real length of 4294967294
    // bytes, even and far beyond the data.
    QTest::newRow("huge string length") << QByteArray("00000001"
                                                      "01000006"
                                                      "fffffffe"
                                                      "0061");
    QTest::newRow("missing string length") << QByteArray("00000001"
                                                         "01000006");
}

// Each target starts with a stale field. After a failed read it must be empty, holding neither the
// old field nor the ones read before the damage. The status only has to differ from Ok, as the
// kind of error may depend on where the data breaks.
void UDSEntryTest::damagedPayload()
{
    QFETCH(QByteArray, hex);
    const QByteArray bytes = QByteArray::fromHex(hex);

    UDSEntry fromBuffer = entry({{UDSEntry::UDS_NAME, QStringLiteral("stale")}});
    QDataStream stream(bytes);
    stream >> fromBuffer;
    QVERIFY(stream.status() != QDataStream::Ok);
    QCOMPARE(fromBuffer.count(), 0);

    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(bytes);
    file.seek(0);
    QDataStream fileStream(&file);
    UDSEntry fromFile = entry({{UDSEntry::UDS_NAME, QStringLiteral("stale")}});
    fileStream >> fromFile;
    QVERIFY(fileStream.status() != QDataStream::Ok);
    QCOMPARE(fromFile.count(), 0);

    SequentialDevice pipe(bytes);
    QDataStream pipeStream(&pipe);
    UDSEntry fromPipe = entry({{UDSEntry::UDS_NAME, QStringLiteral("stale")}});
    pipeStream >> fromPipe;
    QVERIFY(pipeStream.status() != QDataStream::Ok);
    QCOMPARE(fromPipe.count(), 0);

    UDSEntryList list;
    QVERIFY(!Tovo::decodeEntryList(bytes, list));
    QVERIFY(list.isEmpty());
}

// Two good entries are followed by two stray bytes, too few for the four-byte count of a third.
// The call must fail and leave the list empty, dropping both the entries just decoded and the one
// it held before.
void UDSEntryTest::damagedListIsRejectedWhole()
{
    const UDSEntry good = entry({{UDSEntry::UDS_NAME, QStringLiteral("a")}});
    UDSEntryList list{good};
    QVERIFY(!Tovo::decodeEntryList(Tovo::encodeEntryList({good, good}) + QByteArray::fromHex("0000"), list));
    QVERIFY(list.isEmpty());
}

void UDSEntryTest::equalStringsOfConsecutiveEntriesShareStorage()
{
    auto file = [](const QString &name) {
        return entry({{UDSEntry::UDS_NAME, name}, {UDSEntry::UDS_USER, QStringLiteral("alice")}});
    };
    UDSEntryList list;
    QVERIFY(Tovo::decodeEntryList(Tovo::encodeEntryList({file(QStringLiteral("a")), file(QStringLiteral("b"))}), list));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[1].stringValue(UDSEntry::UDS_NAME), QStringLiteral("b"));
    // Comparing the addresses of the characters, not the text, shows that both entries use one
    // buffer. Decoding builds its strings from bytes, so the literal in the lambda cannot be the
    // reason for equal addresses.
    QCOMPARE(list[0].stringValue(UDSEntry::UDS_USER).constData(), list[1].stringValue(UDSEntry::UDS_USER).constData());
    QVERIFY(list[0].stringValue(UDSEntry::UDS_NAME).constData() != list[1].stringValue(UDSEntry::UDS_NAME).constData());

    // The same through the stream operator.
    QDataStream stream(serialised(file(QStringLiteral("c"))) + serialised(file(QStringLiteral("d"))));
    // The two entries are read by separate calls of the operator, so the sharing has to reach from
    // one call to the next on the same stream.
    UDSEntry c, d;
    stream >> c >> d;
    QCOMPARE(c.stringValue(UDSEntry::UDS_USER).constData(), d.stringValue(UDSEntry::UDS_USER).constData());
}

void UDSEntryTest::debugOutput()
{
    UDSEntry e;
    e.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("a b"));
    e.fastInsert(UDSEntry::UDS_SIZE, 5LL);
    e.fastInsert(UDSEntry::UDS_RECURSIVE_SIZE, 7LL);
    e.fastInsert(UDSEntry::UDS_EXTRA + 1, QStringLiteral("x"));
    e.fastInsert(0x42, 1LL);
    QString text;
    // The temporary QDebug ends with this statement and has flushed its text by then. The extra
    // word shows that the operator gives the stream back with its automatic spacing on.
    QDebug(&text) << e << "next";
    // Ids without a known name are printed in decimal, so 0x42 appears as 66. Having neither type
    // bit, that field prints nothing after its equals sign.
    QCOMPARE(text, QStringLiteral("[ \"UDS_NAME\"=\"a b\" \"UDS_SIZE\"=5 \"Unknown uds field 33554461\"=7 "
                                  "\"Unknown uds field 16777317\"=\"x\" \"Unknown uds field 66\"= ] next "));
}

void UDSEntryTest::metaType()
{
    QCOMPARE(QMetaType::fromType<UDSEntry>().name(), "Tovo::UDSEntry");
    // A lookup by name only finds registered types, so this fails unless the list type is
    // registered under exactly this spelling.
    QCOMPARE(QMetaType::fromName("Tovo::UDSEntryList"), QMetaType::fromType<UDSEntryList>());
    const QVariant v = QVariant::fromValue(entry({{UDSEntry::UDS_SIZE, 4}}));
    QCOMPARE(v.value<UDSEntry>().numberValue(UDSEntry::UDS_SIZE), 4);
}

// Provides a main() with a QCoreApplication and no GUI. The moc file is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(UDSEntryTest)
#include "udsentrytest.moc"
