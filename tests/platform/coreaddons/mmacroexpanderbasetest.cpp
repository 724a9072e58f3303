// MMacroExpanderBase: plain and shell-quoted expansion, the hook's results, syntax errors, and
// hostile values that must come back byte for byte through the real /bin/sh.
#include "mmacroexpanderbase.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "%v" gives the values set, "%%" is kept for a later pass (-2, as a first pass of two does), any
// other letter is no code here (-2 too).
class TestExpander : public MMacroExpanderBase
{
public:
    // Giving '%' as the escape character makes the base class offer only positions holding a '%'
    // to expandEscapedMacro().
    TestExpander()
        : MMacroExpanderBase(QLatin1Char('%'))
    { }
    QStringList values;

protected:
    // The result tells the base class how far to go: 2 replaces two characters with ret, -2 keeps
    // two characters and moves past both, and 0 means there is nothing to expand here. The length
    // check must come first, since the next character is read afterwards.
    int expandEscapedMacro(const QString &str, int pos, QStringList &ret) override
    {
        if (pos + 1 >= str.size()) {
            return 0; // a '%' at the end
        }
        if (str.at(pos + 1) == QLatin1Char('v')) {
            // An empty list is allowed and makes the code vanish: "a%vb" becomes "ab".
            ret = values;
            return 2;
        }
        return -2;
    }
};

// Without an escape character every position is offered: "$NAME" gives "value".
class PlainExpander : public MMacroExpanderBase
{
protected:
    int expandPlainMacro(const QString &str, int pos, QStringList &ret) override
    {
        // Only the beginning is compared, with no check for the end of a word, so "$NAMES" matches
        // too and becomes "valueS".
        if (QStringView(str).mid(pos).startsWith(QLatin1String("$NAME"))) {
            ret << QStringLiteral("value");
            // The length of "$NAME", which is the part to be replaced.
            return 5;
        }
        return 0;
    }
};

} // namespace

class MMacroExpanderBaseTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void expandMacros_data();
    void expandMacros();
    void plainMacros();
    void shellQuote_data();
    void shellQuote();
    void hostileValuesThroughShell();
};

void MMacroExpanderBaseTest::expandMacros_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    // Without shell quoting, the blank inside "y z" looks the same as the one that joins two
    // values.
    QTest::newRow("values joined by blanks") << "a %v b" << QStringList{"x", "y z"} << "a x y z b";
    QTest::newRow("no value") << "a%vb" << QStringList{} << "ab";
    // Covers both ways of keeping text: "%%" and "%x" are kept by -2, the final '%' by 0.
    QTest::newRow("kept codes") << "%%v %x %" << QStringList{"no"} << "%%v %x %";
    // The value is a lone single quote and goes in as it is, even between quotes, where a shell
    // would then see unbalanced text.
    QTest::newRow("quotes mean nothing") << "'%v' \"%v\"" << QStringList{"'"} << "''' \"'\"";
}

void MMacroExpanderBaseTest::expandMacros()
{
    QFETCH(QString, line);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    TestExpander expander;
    expander.values = values;
    expander.expandMacros(line);
    QCOMPARE(line, expected);
}

void MMacroExpanderBaseTest::plainMacros()
{
    PlainExpander expander;
    QVERIFY(expander.escapeChar().isNull());
    QString plain = QStringLiteral("a$NAME $NAMES");
    expander.expandMacros(plain);
    QCOMPARE(plain, QStringLiteral("avalue valueS"));
    // Characters the hook passes over are still read for quoting.
    QString shell = QStringLiteral("echo $NAME \"$NAME\" '$NAME'");
    // The quoting depends on the place: the bare word gets quotes of its own, while the two
    // already quoted ones get none, as "value" holds nothing to escape.
    QVERIFY(expander.expandMacrosShellQuote(shell));
    QCOMPARE(shell, QStringLiteral("echo 'value' \"value\" 'value'"));
}

void MMacroExpanderBaseTest::shellQuote_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected"); // on failure the line stays as it was

    const QStringList semicolon{"a;b"};
    QTest::newRow("unquoted") << "prog %v" << QStringList{"a b"} << true << "prog 'a b'";
    // Each value gets its own quotes and so stays one argument, even with a blank inside.
    QTest::newRow("unquoted, several") << "prog %v" << QStringList{"a", "b c"} << true << "prog 'a' 'b c'";
    // No value leaves no argument, just the two blanks around it. The next row differs: one empty
    // value must still arrive as an argument and is written as ''.
    QTest::newRow("unquoted, none") << "prog %v end" << QStringList{} << true << "prog  end";
    QTest::newRow("unquoted, empty") << "prog %v" << QStringList{""} << true << "prog ''";
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped ' is added
    // and the quote is opened again.
    QTest::newRow("unquoted, quote") << "prog %v" << QStringList{"it's"} << true << "prog 'it'\\''s'";
    QTest::newRow("inside a word") << "--file=%v" << QStringList{"x y"} << true << "--file='x y'";
    // Within existing quotes all values join the one word, separated by blanks, and a ' in a value
    // closes and reopens the surrounding quotes.
    QTest::newRow("single quotes") << "prog '<%v>'" << QStringList{"a'b", "c"} << true << "prog '<a'\\''b c>'";
    // Only characters that stay special between double quotes get a backslash: $, the backtick,
    // the double quote and the backslash. The single quotes pass unchanged.
    QTest::newRow("double quotes") << "prog \"%v\"" << QStringList{"$(x) `y` \"z\" \\ 'q'"} << true
                                   << "prog \"\\$(x) \\`y\\` \\\"z\\\" \\\\ 'q'\"";
    QTest::newRow("double quotes, several") << "prog \"%v\"" << QStringList{"a", "b"} << true << "prog \"a b\"";
    QTest::newRow("command substitution") << "prog $(echo %v)" << semicolon << true << "prog $(echo 'a;b')";
    // A substitution starts quoting afresh, so the value gets single quotes although the whole
    // stands between double quotes.
    QTest::newRow("substitution in double quotes") << "\"$(echo %v)\"" << semicolon << true << "\"$(echo 'a;b')\"";
    QTest::newRow("quotes in a substitution in quotes")
        << "\"$(echo \"%v\")\"" << QStringList{"$x"} << true << "\"$(echo \"\\$x\")\"";
    // The ')' after true closes the inner subshell. Taking it for the end of the substitution
    // would misjudge where %v stands.
    QTest::newRow("subshell in a substitution")
        << "$( (true) ; echo %v)" << semicolon << true << "$( (true) ; echo 'a;b')";
    // A backslash in the line shields the '%' from expansion, between double quotes as well.
    QTest::newRow("escaped code") << "prog \\%v \"\\%v\"" << semicolon << true << "prog \\%v \"\\%v\"";
    QTest::newRow("comment ends at the newline") << "# c\nprog %v" << semicolon << true << "# c\nprog 'a;b'";
    // '#' starts a comment only at the beginning of a word, so here the code is still expanded.
    QTest::newRow("hash inside a word") << "a#%v" << semicolon << true << "a#'a;b'";
    QTest::newRow("case outside a substitution")
        << "case x in x) echo %v;; esac" << semicolon << true << "case x in x) echo 'a;b';; esac";
    // A code the hook keeps keeps its second character too: "%%v" is no %v.
    QTest::newRow("kept code") << "%%v %x" << semicolon << true << "%%v %x";
    // ... and what it keeps is read for quoting: the quote after "%" opens a quoted word.
    QTest::newRow("kept quote") << "prog %' %v '" << semicolon << true << "prog %' a;b '";
    QTest::newRow("trailing escape") << "prog %" << semicolon << true << "prog %";
    // Inserted text is not scanned again, so codes inside a value stay literal.
    QTest::newRow("percent in a value") << "%v" << QStringList{"%v%%"} << true << "'%v%%'";

    // The rows from here on expect a refusal. Their last column is unused, because shellQuote()
    // then compares with the original line.
    QTest::newRow("backticks") << "prog `echo %v`" << semicolon << false << "";
    QTest::newRow("backticks in double quotes") << "\"`%v`\"" << semicolon << false << "";
    QTest::newRow("after a dollar") << "prog $%v" << semicolon << false << "";
    QTest::newRow("after a dollar in quotes") << "prog \"$%v\"" << semicolon << false << "";
    QTest::newRow("parameter braces") << "prog ${x:-%v}" << semicolon << false << "";
    // The braces are closed before %v, yet the line is still refused.
    QTest::newRow("after parameter braces") << "prog \"${x}\" %v" << semicolon << false << "";
    QTest::newRow("ANSI quotes") << "prog $'%v'" << semicolon << false << "";
    QTest::newRow("comment") << "prog # %v" << semicolon << false << "";
    QTest::newRow("here-document") << "cat <<E %v" << semicolon << false << "";
    // The ')' of the pattern looks like the end of the substitution. The same case statement
    // outside a substitution is accepted above.
    QTest::newRow("case in a substitution") << "\"$(case x in x) echo %v;; esac)\"" << semicolon << false << "";
    // A command-line argument ends at its first NUL, so no quoting could carry this value.
    QTest::newRow("NUL in a value") << "prog %v" << QStringList{QString(QChar(0))} << false << "";
    QTest::newRow("open single quote") << "prog '%v" << semicolon << false << "";
    // This line holds no code at all: an unfinished quote is enough for a refusal.
    QTest::newRow("open double quote") << "prog \"x" << semicolon << false << "";
    QTest::newRow("open substitution") << "prog $(echo %v" << semicolon << false << "";
    QTest::newRow("open backtick") << "prog `x" << semicolon << false << "";
    QTest::newRow("comment swallows the closing parenthesis") << "$(echo # )" << semicolon << false << "";
}

void MMacroExpanderBaseTest::shellQuote()
{
    QFETCH(QString, line);
    QFETCH(QStringList, values);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    TestExpander expander;
    expander.values = values;
    // The expansion works in place, so a copy is needed to prove that a refusal changed nothing.
    const QString original = line;
    QCOMPARE(expander.expandMacrosShellQuote(line), ok);
    QCOMPARE(line, ok ? expected : original);
}

// Random values made of what shells treat specially, put at every kind of position, come back
// from /bin/sh exactly, and none of them runs anything.
void MMacroExpanderBaseTest::hostileValuesThroughShell()
{
    // The two touch commands leave a file X behind if a shell ever runs them, which is checked
    // after each round.
    static const char *const pieces[] = {" ",  "'", "\"", "$(touch X)", "`touch X`", ";",     "|",
                                         "&",  "*", "~",  "\\",         "%",         "%v",    "\n",
                                         "\t", "-", "a",  "\u00e9",     "$HOME",     "'\\''", "#"};
    // An unset, non-numeric, zero or negative variable gives 150 rounds.
    const int rounds =
        qEnvironmentVariableIntValue("TOVO_MACRO_ROUNDS") > 0 ? qEnvironmentVariableIntValue("TOVO_MACRO_ROUNDS") : 150;
    // All random choices follow from this one seed, which is printed on a mismatch so that the
    // same values can be produced again.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each position prints its word followed by NUL; the substitution adds '|' so that trailing
    // newlines, which a substitution strips, still show.
    const QString line = QStringLiteral("printf '%s\\0' %v \"%v\" '%v' pre%vpost \"pre%vpost\" 'pre%vpost' "
                                        "\"$(printf '%s|' %v)\" \"$(printf '%s|' \"%v\")\" -- %v");

    for (int round = 0; round < rounds; ++round) {
        QString value;
        // About one value in four is given a leading '-', so that option-like words come up often.
        if (random.bounded(4) == 0) {
            value = QStringLiteral("-");
        }
        // The upper bound is excluded, giving 1 to 7 pieces, so the value is never empty.
        const int count = int(random.bounded(1, 8));
        for (int i = 0; i < count; ++i) {
            value += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        }
        TestExpander expander;
        expander.values = {value};
        QString command = line;
        QVERIFY2(expander.expandMacrosShellQuote(command), qPrintable(value));

        QProcess shell;
        // A touch that did run would create its file here, where the last check looks for it.
        shell.setWorkingDirectory(dir.path());
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        const QString pipe = QStringLiteral("|");
        // One entry for each word the line prints, in the same order; adding a position to the
        // line needs an entry here.
        const QStringList expected{value,
                                   value,
                                   value,
                                   "pre" + value + "post",
                                   "pre" + value + "post",
                                   "pre" + value + "post",
                                   value + pipe,
                                   value + pipe,
                                   QStringLiteral("--"),
                                   value};
        QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split(QChar(0));
        QCOMPARE(words.takeLast(), QString()); // after the last NUL
        if (words != expected) {
            // Printed before the comparison, since a failing QCOMPARE leaves the function at once.
            qWarning() << "seed" << seed << "value" << value << "command" << command;
        }
        QCOMPARE(words, expected);
        QVERIFY2(!QFile::exists(dir.filePath(QStringLiteral("X"))), qPrintable(command));
    }
}

QTEST_GUILESS_MAIN(MMacroExpanderBaseTest)
#include "mmacroexpanderbasetest.moc"
