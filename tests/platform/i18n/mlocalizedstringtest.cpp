/*
 * Checks the i18n calls that fill placeholders and choose plural forms, and the renderer that
 * turns message markup into plain text. Substitution is tested with direct calls. Plurals and
 * markup are table driven: Qt Test runs the test once for each row its _data function adds, and
 * QFETCH reads the row's columns by name.
 */
#include "mlocalizedstring.h"

#include <QTest>

class MLocalizedStringTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void plainSubstitution();
    void plural_data();
    void plural();
    void markup_data();
    void markup();
};

void MLocalizedStringTest::plainSubstitution()
{
    QCOMPARE(i18n("The file %1 does not exist.", QStringLiteral("/a")), QStringLiteral("The file /a does not exist."));
    // Placeholders are matched by number, not by position: %1 takes the 1 and %2 the x, so a
    // translation may reorder them.
    QCOMPARE(i18nc("@info", "%2 before %1", 1, QStringLiteral("x")), QStringLiteral("x before 1"));
    // An argument holding a placeholder is never expanded again.
    QCOMPARE(i18n("%1 and %2", QStringLiteral("%2"), QStringLiteral("b")), QStringLiteral("%2 and b"));
    // A placeholder without an argument stays as written.
    QCOMPARE(i18n("100%1 %3", QStringLiteral("%")), QStringLiteral("100% %3"));
    // The value exceeds 32 bits, so narrowing it to int on the way would change the digits.
    QCOMPARE(mi18n("Size %1").subs(qint64(5000000000LL)).toString(), QStringLiteral("Size 5000000000"));
    QVERIFY(MLocalizedString().isEmpty());
    QCOMPARE(MLocalizedString().toString(), QString());
}

void MLocalizedStringTest::plural_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << 1 << QStringLiteral("1 item");
    QTest::newRow("many") << 3 << QStringLiteral("3 items");
    QTest::newRow("zero") << 0 << QStringLiteral("0 items");
}

void MLocalizedStringTest::plural()
{
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(i18np("%1 item", "%1 items", count), expected);
    QCOMPARE(i18ncp("@info", "%1 item", "%1 items", count), expected);
}

void MLocalizedStringTest::markup_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("plain");
    QTest::newRow("filename") << QStringLiteral("Could not open <filename>%1</filename>.")
                              << QStringLiteral("Could not open %1.");
    QTest::newRow("break") << QStringLiteral("one<br/>two") << QStringLiteral("one\ntwo");
    // Entities are decoded once only: &amp;amp; gives &amp; and must not go on to a bare
    // ampersand.
    QTest::newRow("entities") << QStringLiteral("a &lt;b&gt; &amp;amp;") << QStringLiteral("a <b> &amp;");
    // A less-than sign that opens no complete tag stays ordinary text.
    QTest::newRow("not a tag") << QStringLiteral("1 < 2 and 3 > 2") << QStringLiteral("1 < 2 and 3 > 2");
    QTest::newRow("unclosed") << QStringLiteral("a <b") << QStringLiteral("a <b");
}

void MLocalizedStringTest::markup()
{
    QFETCH(QString, markup);
    QFETCH(QString, plain);
    QCOMPARE(MLocalizedString::renderMarkup(markup), plain);
}

QTEST_GUILESS_MAIN(MLocalizedStringTest)
#include "mlocalizedstringtest.moc"
