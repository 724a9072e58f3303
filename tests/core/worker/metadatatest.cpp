/*
 * Checks that MetaData reads the stream format of Qt's own string map, directly and inside a
 * QVariant. The damaged payloads must set an error status and leave the map empty, so a caller
 * sees neither old nor half-read entries.
 */
#include "metadata.h"

#include <QDataStream>
#include <QTest>

using Tovo::MetaData;

class MetaDataTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsWhatQtWrites();
    void extendedCount();
    void damagedPayload_data();
    void damagedPayload();
};

// Writes the values from left to right with nothing between them, so a test can put together a
// payload field by field, broken ones included.
template<typename... Values>
static QByteArray bytesOf(Values... values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    (out << ... << values);
    return bytes;
}

void MetaDataTest::readsWhatQtWrites()
{
    MetaData original;
    original.insert(QStringLiteral("modified"), QStringLiteral("2024-01-01T00:00:00"));
    original.insert(QStringLiteral("{internal~currenthost}Charset"), QStringLiteral("UTF-8"));
    original.insert(QStringLiteral("empty"), QStringLiteral(""));
    original.insert(QStringLiteral("null"), QString());
    // The copy to a plain QMap makes Qt's map operator write the bytes; the 7 behind it shows that
    // reading stops at the right place.
    const QByteArray bytes = bytesOf(QMap<QString, QString>(original), qint32(7));

    MetaData read;
    read.insert(QStringLiteral("stale"), QStringLiteral("x"));
    qint32 after = 0;
    QDataStream in(bytes);
    in >> read >> after;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read, original);
    QCOMPARE(after, 7);

    // The same through QVariant, which finds this reader too.
    QDataStream variantIn(bytesOf(QVariant::fromValue(original)));
    QVariant variant;
    variantIn >> variant;
    QCOMPARE(variant.value<MetaData>(), original);
}

void MetaDataTest::extendedCount()
{
    MetaData read;
    // The count 0xfffffffe announces that the real count follows as 64 bits, here 1.
    QDataStream in(bytesOf(quint32(0xfffffffe), qint64(1), QStringLiteral("k"), QStringLiteral("v")));
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.value(QStringLiteral("k")), QStringLiteral("v"));
}

void MetaDataTest::damagedPayload_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // The counts and lengths in these rows promise more than the bytes hold, so reading has to
    // fail at the end of the data.
    QTest::newRow("huge count") << bytesOf(quint32(0xfffffff0), QStringLiteral("k"), QStringLiteral("v"));
    QTest::newRow("huge string length") << bytesOf(quint32(1), quint32(0xfffffff0), quint16(0x61));
    // Three bytes cannot be a whole number of 16-bit characters.
    QTest::newRow("odd string length") << bytesOf(quint32(1), quint32(3), quint16(0x61), quint8(0));
    QTest::newRow("missing value") << bytesOf(quint32(1), QStringLiteral("k"));
    QTest::newRow("negative extended count") << bytesOf(quint32(0xfffffffe), qint64(-5));
}

void MetaDataTest::damagedPayload()
{
    QFETCH(QByteArray, bytes);
    MetaData read;
    read.insert(QStringLiteral("stale"), QStringLiteral("x"));
    QDataStream in(bytes);
    in >> read;
    QVERIFY(in.status() != QDataStream::Ok);
    QVERIFY(read.isEmpty());
}

QTEST_GUILESS_MAIN(MetaDataTest)
#include "metadatatest.moc"
