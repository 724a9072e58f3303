// MFileFilter: the text form in both directions and filters from MIME types.
#include "mfilefilter.h"

#include <QMimeDatabase>
#include <QTest>

// Parses filter text of the form "patterns|label" or a blank-separated list of MIME types into
// filters, then turns filters back into text and compares. Each _data function fills a table, and
// Qt Test runs the function of the same name once per row, fetching columns by name. Calls
// expected to print a warning are preceded by ignoreMessage, which swallows the message and fails
// the test if it never comes.
class MFileFilterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fromFilterString_data();
    void fromFilterString();
    void roundTrips_data();
    void roundTrips();
    void fromMimeType();
    void toFilterString();
    void equality();
};

using Filters = QList<MFileFilter>;

void MFileFilterTest::fromFilterString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Filters>("filters");
    QTest::newRow("patterns and label") << "*.cpp *.h|Source files"
                                        << Filters{MFileFilter("Source files", {"*.cpp", "*.h"}, {})};
    // The C++ literal stands for A\/B. The backslash keeps the slash from turning the line into a
    // MIME list and is dropped from the label.
    QTest::newRow("escaped slash in the label") << "*.ab|A\\/B" << Filters{MFileFilter("A/B", {"*.ab"}, {})};
    // Without a bar the whole text doubles as the label.
    QTest::newRow("no label") << "*.txt *.md" << Filters{MFileFilter("*.txt *.md", {"*.txt", "*.md"}, {})};
    // The split is at each single blank, so two in a row leave an empty pattern between them.
    QTest::newRow("two blanks keep an empty pattern")
        << "*.a  *.b|L" << Filters{MFileFilter("L", {"*.a", "", "*.b"}, {})};
    // Splitting at newlines gives "*.a|A", "", "*.b|B" and ""; the empty pieces make no filter.
    QTest::newRow("lines") << "*.a|A\n\n*.b|B\n"
                           << Filters{MFileFilter("A", {"*.a"}, {}), MFileFilter("B", {"*.b"}, {})};
    // The part before the bar is empty, which yields one empty pattern, not an empty list.
    QTest::newRow("label only") << "|Nothing" << Filters{MFileFilter("Nothing", {""}, {})};
    QTest::newRow("empty") << "" << Filters{};
    // Three backslashes with no slash after them stay as they are.
    QTest::newRow("lone backslashes") << "\\\\\\" << Filters{MFileFilter("\\\\\\", {"\\\\\\"}, {})};
    // The first bar separates; the two after it belong to the label.
    QTest::newRow("bare separators") << "|||" << Filters{MFileFilter("||", {""}, {})};
    QTest::newRow("newlines only") << "\n\n" << Filters{};
    QTest::newRow("leading slash is no MIME list") << "/x|L" << Filters{MFileFilter("L", {"/x"}, {})};
}

void MFileFilterTest::fromFilterString()
{
    QFETCH(QString, text);
    QFETCH(Filters, filters);
    const Filters parsed = MFileFilter::fromFilterString(text);
    QCOMPARE(parsed, filters);
    for (const MFileFilter &filter : parsed) {
        QVERIFY(filter.isValid());
        QVERIFY(filter.mimePatterns().isEmpty());
    }
}

void MFileFilterTest::roundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("back");
    QTest::newRow("patterns and label") << "*.cpp *.h|Source files"
                                        << "*.cpp *.h|Source files";
    QTest::newRow("escaped slash") << "*.ab|A\\/B"
                                   << "*.ab|A\\/B";
    QTest::newRow("label equal to the patterns") << "*.txt *.md"
                                                 << "*.txt *.md";
    // The text parses into two filters and roundTrips() writes back the first, so one type is
    // expected.
    QTest::newRow("mime types") << "text/plain image/png"
                                << "text/plain";
}

void MFileFilterTest::roundTrips()
{
    QFETCH(QString, text);
    const Filters parsed = MFileFilter::fromFilterString(text);
    // first() must not be called on an empty list.
    QVERIFY(!parsed.isEmpty());
    QTEST(parsed.first().toFilterString(), "back");
}

void MFileFilterTest::fromMimeType()
{
    QMimeDatabase db;
    // Here two blanks add no empty type, unlike in a list of file patterns.
    const Filters filters = MFileFilter::fromFilterString(QStringLiteral("text/plain  image/png"));
    QCOMPARE(filters.size(), 2);
    QCOMPARE(filters.at(0).label(), db.mimeTypeForName(QStringLiteral("text/plain")).comment());
    QCOMPARE(filters.at(1).mimePatterns(), QStringList{QStringLiteral("image/png")});
    QVERIFY(filters.at(1).filePatterns().isEmpty());

    // An unescaped slash in a label makes the line a MIME list, of one unknown type.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("called with unknown MIME type"));
    const Filters unescaped = MFileFilter::fromFilterString(QStringLiteral("*.ab|A/B"));
    // The text has no blank, so "*.ab|A/B" as a whole is taken for one type name.
    QCOMPARE(unescaped.size(), 1);
    QVERIFY(!unescaped.first().isValid());
    QVERIFY(unescaped.first().isEmpty());

    QTest::ignoreMessage(QtWarningMsg, "MFileFilter::fromMimeType() called with empty input");
    QVERIFY(!MFileFilter::fromMimeType(QString()).isValid());
    const MFileFilter wildcard = MFileFilter::fromMimeType(QStringLiteral("image/*"));
    QVERIFY(wildcard.isValid());
    QCOMPARE(wildcard.label(), db.mimeTypeForName(QStringLiteral("image/*")).comment());
    QCOMPARE(wildcard.mimePatterns(), QStringList{QStringLiteral("image/*")});

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("called with unknown MIME type"));
    const Filters many = MFileFilter::fromMimeTypes({QStringLiteral("text/plain"), QStringLiteral("no/such")});
    // An unknown type keeps its place in the list as an invalid filter instead of being left out.
    QCOMPARE(many.size(), 2);
    QVERIFY(many.at(0).isValid());
    QVERIFY(!many.at(1).isValid());
}

void MFileFilterTest::toFilterString()
{
    QCOMPARE(MFileFilter(QStringLiteral("Label"), {}, {}).toFilterString(), QStringLiteral("|Label"));
    QCOMPARE(MFileFilter(QString(), {}, {}).toFilterString(), QString());
    // A filter of MIME types loses its label "x" in the text form.
    QCOMPARE(MFileFilter(QStringLiteral("x"), {}, {QStringLiteral("a/b"), QStringLiteral("c/d")}).toFilterString(),
             QStringLiteral("a/b c/d"));
    // A mixed filter has no text form: the result is a warning and an empty string.
    QTest::ignoreMessage(QtWarningMsg,
                         "MFileFilters with both mime and file patterns cannot be converted to filter strings");
    QCOMPARE(MFileFilter(QStringLiteral("x"), {QStringLiteral("*.a")}, {QStringLiteral("a/b")}).toFilterString(),
             QString());
}

void MFileFilterTest::equality()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("called with empty input"));
    const MFileFilter invalid = MFileFilter::fromMimeType(QString());
    QVERIFY(invalid == MFileFilter());
    // A label alone is enough to differ from a default filter.
    QVERIFY(!(MFileFilter(QStringLiteral("a"), {}, {}) == MFileFilter()));
    const MFileFilter copy = invalid;
    QVERIFY(!copy.isValid());
    // Given as a plain string, the message must match in full, so this pins the exact debug
    // output.
    QTest::ignoreMessage(QtDebugMsg,
                         "MFileFilter( MIME patterns: QList() File patterns: QList(\"*.a\") label: \"L\" )");
    qDebug() << MFileFilter(QStringLiteral("L"), {QStringLiteral("*.a")}, {});
}

QTEST_GUILESS_MAIN(MFileFilterTest)
#include "mfilefiltertest.moc"
