// Payloads packed without a stream are byte for byte what QDataStream writes: the worker and the
// application may be built against different code, and only the wire form is shared.
#include "metadata.h"
#include "packing_p.h"

#include <QTest>
#include <QUrl>

using Tovo::pack;

namespace {
// Writes the arguments in order through a plain QDataStream to get the reference bytes. The stream
// keeps its default version, so the reference follows the Qt in use.
template<typename... Args>
QByteArray streamed(const Args &...args)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    (stream << ... << args);
    return payload;
}
} // namespace

// The data slot computes both byte arrays of a row, packed and streamed, and the test slot only
// compares them. nestedStreams() covers the reading side.
class PackingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameBytesAsTheStream_data()
    {
        QTest::addColumn<QByteArray>("packed");
        QTest::addColumn<QByteArray>("expected");
        // '#' and '?' belong to the file name here and must be percent-encoded, or they would
        // start a fragment or a query.
        const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/späce & \u20ac/x#y?z"));
        // The escapes %40 and %2F have to survive: decoded, they would read as a user separator
        // and a path separator.
        const QUrl remote(QStringLiteral("sftp://us%40er:pw@host.example:2222/a%2Fb?q=1#frag"));
        Tovo::MetaData metaData;
        metaData.insert(QStringLiteral("no-auth-prompt"), QStringLiteral("true"));
        // QDataStream marks a null string with a length of 0xFFFFFFFF and an empty one with 0, so
        // the two values must stay distinct on the wire.
        metaData.insert(QStringLiteral("empty"), QLatin1String(""));
        metaData.insert(QStringLiteral("null"), QString());
        metaData.insert(QStringLiteral("\u00e9t\u00e9 \U0001F600"), QStringLiteral("x"));
        const QString literal = QStringLiteral("from static data");

        QTest::newRow("urls") << pack(local, remote) << streamed(local, remote);
        QTest::newRow("empty and invalid urls") << pack(QUrl(), QUrl(QStringLiteral("http://[::1")))
                                                << streamed(QUrl(), QUrl(QStringLiteral("http://[::1")));
        QTest::newRow("strings") << pack(QString(), QString(QLatin1String("")), literal,
                                         QStringLiteral("\u20ac\U0001F600"))
                                 << streamed(QString(), QString(QLatin1String("")), literal,
                                             QStringLiteral("\u20ac\U0001F600"));
        // The explicit length is needed because the first byte is zero, where a C string would
        // end.
        QTest::newRow("byte arrays") << pack(QByteArray(), QByteArray(""), QByteArray("\0\xff", 2))
                                     << streamed(QByteArray(), QByteArray(""), QByteArray("\0\xff", 2));
        // The values need the full width of their types: 4000000000 does not fit a signed 32-bit
        // integer, -1099511627776 is -2^40, and 1 << 63 sets just the top bit.
        QTest::newRow("integers") << pack(qint8(-3), quint8(250), qint16(-2), quint16(65000), qint32(-70000),
                                          quint32(4000000000u), qint64(-1099511627776), quint64(1) << 63, true, false)
                                  << streamed(qint8(-3), quint8(250), qint16(-2), quint16(65000), qint32(-70000),
                                              quint32(4000000000u), qint64(-1099511627776), quint64(1) << 63, true,
                                              false);
        // The cast to the base class makes a plain string map the reference, whatever stream
        // operator MetaData may have.
        QTest::newRow("metadata") << pack(metaData) << streamed(static_cast<const QMap<QString, QString> &>(metaData));
        QTest::newRow("empty metadata") << pack(Tovo::MetaData()) << streamed(QMap<QString, QString>());
        // A type the direct writer does not know goes through the stream, mixed as it may be.
        QTest::newRow("through the stream") << pack(remote, 1.5, QStringList{QStringLiteral("a")})
                                            << streamed(remote, 1.5, QStringList{QStringLiteral("a")});
    }

    void sameBytesAsTheStream()
    {
        QFETCH(QByteArray, packed);
        QFETCH(QByteArray, expected);
        // Hex with spaces shows in a failure which byte differs.
        QCOMPARE(packed.toHex(' '), expected.toHex(' '));
    }

    // The pooled devices of the streams survive one stream inside another.
    void nestedStreams()
    {
        const QByteArray outer = pack(QStringLiteral("outer"), qint32(7));
        Tovo::PayloadStream reader(outer);
        QString text;
        reader.stream() >> text;
        {
            // The inner stream opens, reads and closes while the outer one stands after its first
            // string, 14 bytes in: 4 of length and 10 of UTF-16. A shared read position would make
            // the following 7 come out wrong.
            Tovo::PayloadStream inner(pack(QStringLiteral("inner")));
            QString innerText;
            inner.stream() >> innerText;
            QCOMPARE(innerText, QStringLiteral("inner"));
        }
        qint32 number = 0;
        reader.stream() >> number;
        QCOMPARE(text, QStringLiteral("outer"));
        QCOMPARE(number, 7);
        QCOMPARE(reader.stream().status(), QDataStream::Ok);
    }
};

QTEST_GUILESS_MAIN(PackingTest)
#include "packingtest.moc"
