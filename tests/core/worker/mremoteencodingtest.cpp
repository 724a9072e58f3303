// File-name conversion for remote servers, with its Latin-1 fallback.
#include "mremoteencoding.h"

#include <QStringDecoder>
#include <QTest>

// Checks how MRemoteEncoding turns file-name bytes into text and back, and which bytes it takes
// from a URL as directory, file name and path. Slots ending in _data fill a table, and the slot of
// the same name runs once per row with a converter of its own. The leak test instead keeps one
// converter for its four calls, because state left over between calls is what it looks for.
class MRemoteEncodingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unknownEncodingFallsBackToUtf8_data();
    void unknownEncodingFallsBackToUtf8();
    void conversions_data();
    void conversions();
    void incompleteSequenceDoesNotLeakIntoNextName();
    void urlParts_data();
    void urlParts();
};

void MRemoteEncodingTest::unknownEncodingFallsBackToUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("unknown") << QByteArray("no-such-charset");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("null") << QByteArray();
}

void MRemoteEncodingTest::unknownEncodingFallsBackToUtf8()
{
    QFETCH(QByteArray, name);
    // constData() of a null QByteArray points to an empty string, not to nullptr. Without this
    // choice the "null" row would just repeat the "empty" one.
    MRemoteEncoding enc(name.isNull() ? nullptr : name.constData());
    // The expected name is asked from Qt, so the test does not depend on how Qt spells it.
    QCOMPARE(QByteArray(enc.encoding()), QByteArray(QStringDecoder(QStringConverter::Utf8).name()));
    QCOMPARE(enc.decode("gr\xc3\xbc\xc3\x9f"), QStringLiteral("grüß"));
    QCOMPARE(enc.encode(QStringLiteral("grüß")), QByteArray("gr\xc3\xbc\xc3\x9f"));
}

void MRemoteEncodingTest::conversions_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // A fallback does not run backwards, so each row says which directions hold. Under UTF-8
    // "caf\xe9" is read as "café", but "café" is written as "caf\xc3\xa9".
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<bool>("encodes");

    // Bytes that are not UTF-8 are characters of a single-byte encoding.
    QTest::newRow("latin-1 bytes") << QByteArray("ISO-8859-1") << QByteArray("caf\xe9") << QStringLiteral("café")
                                   << true << true;
    QTest::newRow("utf-8 both ways") << QByteArray("UTF-8") << QByteArray("caf\xc3\xa9") << QStringLiteral("café")
                                     << true << true;
    // Not valid UTF-8: read as Latin-1 instead of losing the byte.
    QTest::newRow("invalid utf-8") << QByteArray("UTF-8") << QByteArray("caf\xe9") << QStringLiteral("café") << true
                                   << false;
    // Not representable in Latin-1: written as Latin-1 with '?' for what it lacks.
    QTest::newRow("beyond latin-1") << QByteArray("ISO-8859-1") << QByteArray("a?b") << QStringLiteral("a€b") << false
                                    << true;
}

void MRemoteEncodingTest::conversions()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, decodes);
    QFETCH(bool, encodes);
    MRemoteEncoding enc(encoding.constData());
    if (decodes) {
        QCOMPARE(enc.decode(bytes), text);
    }
    if (encodes) {
        QCOMPARE(enc.encode(text), bytes);
    }
}

// A converter carries the tail of an incomplete sequence into its next call; names are separate.
void MRemoteEncodingTest::incompleteSequenceDoesNotLeakIntoNextName()
{
    MRemoteEncoding enc("UTF-8");
    // 0xC3 opens a two-byte sequence that never ends, so the whole name is read as Latin-1.
    QCOMPARE(enc.decode("ab\xc3"), QString::fromLatin1("ab\xc3"));
    // A 0xC3 still pending from the call before would spoil this complete sequence.
    QCOMPARE(enc.decode("\xc3\xa9"), QStringLiteral("é"));
    // A lone surrogate has no UTF-8 form and becomes '?'; it must not wait for a second half from
    // the next name.
    QCOMPARE(enc.encode(QString(QChar(0xd800))), QByteArray("?"));
    QCOMPARE(enc.encode(QStringLiteral("é")), QByteArray("\xc3\xa9"));
}

void MRemoteEncodingTest::urlParts_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("ignoreTrailingSlash");
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("path");

    // Ignoring the slash turns "/a/b/" into "/a/b" before the last part is cut off, which leaves
    // "/a/". fileName() takes no such flag and stays empty.
    QTest::newRow("/a/b/ ignoring slash")
        << QUrl(QStringLiteral("ftp://h/a/b/")) << true << QByteArray("/a/") << QByteArray() << QByteArray("/a/b/");
    QTest::newRow("/a/b/ keeping slash") << QUrl(QStringLiteral("ftp://h/a/b/")) << false << QByteArray("/a/b/")
                                         << QByteArray() << QByteArray("/a/b/");
    QTest::newRow("/a/b ignoring slash") << QUrl(QStringLiteral("ftp://h/a/b")) << true << QByteArray("/a/")
                                         << QByteArray("b") << QByteArray("/a/b");
    QTest::newRow("/a/b keeping slash") << QUrl(QStringLiteral("ftp://h/a/b")) << false << QByteArray("/a/")
                                        << QByteArray("b") << QByteArray("/a/b");
    // The parts come out percent-decoded, and the '#' from %23 belongs to the name instead of
    // starting a fragment.
    QTest::newRow("percent-encoded") << QUrl(QStringLiteral("ftp://h/d%20x/f%C3%BC%23")) << true << QByteArray("/d x/")
                                     << QByteArray("f\xc3\xbc#") << QByteArray("/d x/f\xc3\xbc#");
    // The root keeps its slash even when trailing slashes are ignored.
    QTest::newRow("root") << QUrl(QStringLiteral("ftp://h/")) << true << QByteArray("/") << QByteArray()
                          << QByteArray("/");
}

void MRemoteEncodingTest::urlParts()
{
    QFETCH(QUrl, url);
    QFETCH(bool, ignoreTrailingSlash);
    MRemoteEncoding enc("UTF-8");
    // QTEST fetches the expected value by column name, so these strings must match the columns
    // declared in urlParts_data().
    QTEST(enc.directory(url, ignoreTrailingSlash), "directory");
    QTEST(enc.fileName(url), "fileName");
    QTEST(enc.encode(url), "path");
}

QTEST_GUILESS_MAIN(MRemoteEncodingTest)
#include "mremoteencodingtest.moc"
