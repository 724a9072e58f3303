// Header validation and reassembly of the frame parser that the channel and the fuzzer share.
#include "frameparser_p.h"

#include <QTest>

using Tovo::FrameParser;
using Tovo::Task;

// The parser is fed from memory alone, so these tests need no channel, socket or event loop.
class FrameParserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatRefusesWhatTheHeaderCannotHold();
    void parseHeader_data();
    void parseHeader();
    void reassemblyAtEverySplit();
    void malformedHeaderStopsTheStream();
};

void FrameParserTest::formatRefusesWhatTheHeaderCannotHold()
{
    // Exactly the header's ten characters with no room for a terminating NUL, which is why the
    // QByteArray below is built with an explicit size.
    char header[FrameParser::HeaderSize];
    QVERIFY(FrameParser::formatHeader(header, 255, FrameParser::MaxPayloadSize));
    QCOMPARE(QByteArray(header, FrameParser::HeaderSize), QByteArray("ffffff_ff_"));
    // The command has two hex digits and the length six, so 255 and 0xffffff are the last values
    // that fit. 256 would need a third digit, and a negative number has no form at all.
    QVERIFY(!FrameParser::formatHeader(header, 256, 0));
    QVERIFY(!FrameParser::formatHeader(header, -1, 0));
    QVERIFY(!FrameParser::formatHeader(header, 1, FrameParser::MaxPayloadSize + 1));
    QVERIFY(!FrameParser::formatHeader(header, 1, -1));
}

// A header is six characters of length, an underscore, two characters of command and another
// underscore, with both numbers in hex and padded on the left by blanks. "     5_43_" is thus
// command 0x43 with 5 bytes. Rows marked false carry zeros that are not compared.
void FrameParserTest::parseHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("len");

    QTest::newRow("written by us") << QByteArray("     5_43_") << true << 0x43 << 5;
    QTest::newRow("empty payload") << QByteArray("     0_68_") << true << 0x68 << 0;
    QTest::newRow("one-digit command") << QByteArray("     0_ a_") << true << 10 << 0;
    QTest::newRow("largest") << QByteArray("ffffff_ff_") << true << 255 << 0xffffff;
    QTest::newRow("upper case digits") << QByteArray("  1A2B_4C_") << true << 0x4c << 0x1a2b;
    QTest::newRow("no padding needed") << QByteArray("000010_00_") << true << 0 << 16;

    // Signs, a 0x prefix and a leading tab are all accepted by strtol and its like, so these rows
    // fail as soon as the strict digit check is replaced by such a call.
    QTest::newRow("negative length") << QByteArray("    -5_43_") << false << 0 << 0;
    QTest::newRow("plus sign") << QByteArray("    +5_43_") << false << 0 << 0;
    QTest::newRow("blank length") << QByteArray("      _43_") << false << 0 << 0;
    QTest::newRow("blank command") << QByteArray("     5_  _") << false << 0 << 0;
    // Blanks may stand only before the first digit, not between digits or after them.
    QTest::newRow("blank inside length") << QByteArray("  5  3_43_") << false << 0 << 0;
    QTest::newRow("trailing blank in command") << QByteArray("     5_4 _") << false << 0 << 0;
    QTest::newRow("not hex") << QByteArray("     g_43_") << false << 0 << 0;
    QTest::newRow("0x prefix") << QByteArray("  0x10_43_") << false << 0 << 0;
    QTest::newRow("tab") << QByteArray("\t    5_43_") << false << 0 << 0;
    QTest::newRow("first separator") << QByteArray("     5-43_") << false << 0 << 0;
    QTest::newRow("second separator") << QByteArray("     5_43 ") << false << 0 << 0;
    // The explicit size is needed because the literal would otherwise end at its first NUL and
    // give an empty array.
    QTest::newRow("NUL bytes") << QByteArray("\0\0\0\0\0\0_43_", 10) << false << 0 << 0;
}

void FrameParserTest::parseHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, valid);
    // parseHeader() gets a bare pointer without a length, so a row of the wrong size has to stop
    // here.
    QCOMPARE(header.size(), FrameParser::HeaderSize);
    int cmd = -1;
    int len = -1;
    QCOMPARE(FrameParser::parseHeader(header.constData(), &cmd, &len), valid);
    if (valid) {
        QTEST(cmd, "cmd");
        QTEST(len, "len");
    }
}

// Every way of cutting a stream of frames (including empty ones) yields the same frames.
void FrameParserTest::reassemblyAtEverySplit()
{
    // Four headers of 10 bytes and payloads of 5, 0, 300 and 1 bytes make a stream of 346 bytes,
    // which the loop below cuts in 347 ways.
    const QList<QPair<int, QByteArray>> frames = {
        {0x43, "hello"}, {0x68, QByteArray()}, {10, QByteArray(300, 'x')}, {255, "!"}};
    QByteArray stream;
    for (const auto &frame : frames) {
        char header[FrameParser::HeaderSize];
        QVERIFY(FrameParser::formatHeader(header, frame.first, frame.second.size()));
        stream += QByteArray(header, FrameParser::HeaderSize) + frame.second;
    }

    // Both ends are included, so one chunk is empty at the first and last split. At split 12 the
    // first chunk ends after "he", and the parser must keep header and partial payload until the
    // second chunk.
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        FrameParser parser;
        QList<Task> got;
        for (const QByteArray &chunk : {stream.left(split), stream.mid(split)}) {
            const char *data = chunk.constData();
            qsizetype size = chunk.size();
            Task task;
            FrameParser::Status status;
            // One call yields at most one frame and moves data and size past what it took, hence
            // the loop until it asks for more.
            while ((status = parser.feed(data, size, &task)) == FrameParser::FrameReady) {
                got.append(task);
            }
            QCOMPARE(status, FrameParser::NeedMore);
            QCOMPARE(size, 0);
        }
        QCOMPARE(got.size(), frames.size());
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(got[i].cmd, frames[i].first);
            QCOMPARE(got[i].len, long(frames[i].second.size()));
            QCOMPARE(got[i].data, frames[i].second);
        }
        // With all input used up, no half-read frame may be left behind.
        QVERIFY(!parser.isFramePending());
    }
}

void FrameParserTest::malformedHeaderStopsTheStream()
{
    // A frame, then a header that would announce a huge payload if read loosely.
    const QByteArray stream = QByteArray("     2_43_ok") + "-fffff_43_" + QByteArray(64, 'z');
    FrameParser parser;
    const char *data = stream.constData();
    qsizetype size = stream.size();
    Task task;
    // The stream has 86 bytes. The first frame takes 12, the bad header 10, which leaves the 64
    // payload bytes checked at the end.
    QCOMPARE(parser.feed(data, size, &task), FrameParser::FrameReady);
    QCOMPARE(task.data, QByteArray("ok"));
    QCOMPARE(parser.feed(data, size, &task), FrameParser::Malformed);
    QVERIFY(!parser.isFramePending());
    QCOMPARE(size, 64); // nothing of the payload is taken
}

QTEST_GUILESS_MAIN(FrameParserTest)
#include "frameparsertest.moc"
