// MStringHandler::csqueeze.
#include "mstringhandler.h"

#include <QTest>

// Checks by table how a text is shortened in the middle to a given length. The rows cover texts
// that fit, how the room is shared between both ends, limits too small for the marker, and
// surrogate pairs at either cut.
class MStringHandlerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void csqueeze_data();
    void csqueeze();
};

void MStringHandlerTest::csqueeze_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("expected");
    const QString digits = QStringLiteral("0123456789");
    QTest::newRow("fits") << digits << 10 << digits;
    QTest::newRow("empty") << QString() << 5 << QString();
    // The marker takes 3 of the 8, leaving 5: three in front and two behind. With a limit of 7 the
    // remaining 4 are split evenly.
    QTest::newRow("odd room") << digits << 8 << QStringLiteral("012...89");
    QTest::newRow("even room") << digits << 7 << QStringLiteral("01...89");
    QTest::newRow("default forty") << QString(41, QLatin1Char('a')) << 40
                                   << QString(19, QLatin1Char('a')) + QStringLiteral("...")
                                          + QString(18, QLatin1Char('a'));
    // With room for the marker alone, the text is simply cut to its first three characters.
    QTest::newRow("no room for the marker") << digits << 3 << QStringLiteral("012");
    QTest::newRow("zero") << digits << 0 << QString();
    QTest::newRow("negative") << digits << -4 << QString();
    // U+1F600 is a surrogate pair: neither half may be left alone.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The front part of three would end in half a pair, so that half is dropped and the result is
    // one shorter than allowed.
    QTest::newRow("pair at the cut") << QStringLiteral("ab") + face + QStringLiteral("cdefgh") << 8
                                     << QStringLiteral("ab...gh");
    QTest::newRow("pair at the tail") << QStringLiteral("abcdefg") + face + QStringLiteral("h") << 7
                                      << QStringLiteral("ab...h");
}

void MStringHandlerTest::csqueeze()
{
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(QString, expected);
    const QString squeezed = MStringHandler::csqueeze(text, maxLength);
    QCOMPARE(squeezed, expected);
    // A negative limit counts as zero.
    QVERIFY(squeezed.size() <= qMax(maxLength, 0) || squeezed == text);
}

QTEST_GUILESS_MAIN(MStringHandlerTest)
#include "mstringhandlertest.moc"
