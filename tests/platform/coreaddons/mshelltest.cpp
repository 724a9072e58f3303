// MShell: word splitting by POSIX sh rules, quoting, and home-folder paths; hostile values must
// come back exactly through splitArgs and through the real /bin/sh.
#include "mshell.h"
#include "mmacroexpanderbase.h"
#include "muser.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// Tests MShell by fixed tables and by random values. The tables give a line, path or argument with
// the exact result, and for splitting also the error code. The random test joins, quotes and
// expands values made of shell syntax, then compares what splitArgs and a real /bin/sh read back
// from the same text. ValueExpander, hostileValue and shellWords serve that test alone. The tilde
// tests rely on initTestCase having fixed HOME before they run.
Q_DECLARE_METATYPE(MShell::Options)
Q_DECLARE_METATYPE(MShell::Errors)

namespace {

// "%v" gives one value, as an Exec line's field code does.
class ValueExpander : public MMacroExpanderBase
{
public:
    explicit ValueExpander(const QString &value)
        : MMacroExpanderBase(QLatin1Char('%')),
          m_value(value)
    { }

protected:
    int expandEscapedMacro(const QString &str, int pos, QStringList &ret) override
    {
        // The length is checked first, so a "%" at the very end of the string does not read past
        // it.
        if (pos + 1 < str.size() && str.at(pos + 1) == QLatin1Char('v')) {
            ret << m_value;
            // Both characters of "%v" are used up by the value.
            return 2;
        }
        return -2;
    }

private:
    QString m_value;
};

// What the shell reads as syntax, mixed at random into values.
QString hostileValue(QRandomGenerator &random)
{
    // The two "touch X" pieces are probes: if a shell ever runs one, it leaves a file that the
    // test looks for.
    static const char *const pieces[] = {" ", "'",  "\"", "$(touch X)", "`touch X`", ";", "|",     "&", "*", "~", "\\",
                                         "%", "\n", "\t", "-",          "a",         "#", "~root", "=", "?", "[", "!"};
    // About one value in four starts with "-", so that it looks like an option.
    QString value = random.bounded(4) == 0 ? QStringLiteral("-") : QString();
    // The upper bound is exclusive, so a value has one to six pieces and is never empty; the test
    // adds an empty value itself.
    const int count = int(random.bounded(1, 7));
    for (int i = 0; i < count; ++i) {
        value += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
    }
    return value;
}

// The words /bin/sh makes of the line, run in folder: printf prints each followed by NUL.
QStringList shellWords(const QString &words, const QString &folder)
{
    QProcess shell;
    // Should a "touch X" piece be run, its file lands in this folder, where the caller checks for
    // it.
    shell.setWorkingDirectory(folder);
    // The words are pasted in unquoted, since the shell's own splitting is what is being measured.
    // printf repeats its format for each word, and NUL cannot occur inside an argument, so it
    // separates them without doubt.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + words});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0) {
        // A marker word makes the caller's comparison fail, where an empty list might be taken for
        // a result.
        return {QStringLiteral("<shell failed>")};
    }
    // Empty parts are kept, so an empty word is not lost.
    QStringList printed = QString::fromUtf8(shell.readAllStandardOutput()).split(QChar(0));
    printed.removeLast(); // after the last NUL
    return printed;
}

} // namespace

class MShellTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void splitArgs_data();
    void splitArgs();
    void tildeExpand_data();
    void tildeExpand();
    void quoteArg_data();
    void quoteArg();
    void hostileValuesComeBack();
    void tildeCollapse_data();
    void tildeCollapse();
};

void MShellTest::initTestCase()
{
    // The expected paths are written out with /home/user, so they do not depend on who runs the
    // tests. QTest calls this function before the others.
    qputenv("HOME", "/home/user");
}

void MShellTest::splitArgs_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<MShell::Options>("options");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<MShell::Errors>("error");

    const MShell::Options none = MShell::NoOptions;
    const MShell::Options meta = MShell::AbortOnMeta;
    const auto ok = MShell::NoError;
    QTest::newRow("blanks") << " a  b\tc " << none << QStringList{"a", "b", "c"} << ok;
    QTest::newRow("single quotes keep all") << "'a \"b\" \\c $d' e" << meta << QStringList{"a \"b\" \\c $d", "e"} << ok;
    // Inside double quotes a backslash is removed only before a quote, backslash, dollar, backtick
    // or newline, so the one before "x" stays.
    QTest::newRow("double quotes") << "\"a\\\"b\\\\c\\$d\\`e\\x 'f'\"" << meta << QStringList{"a\"b\\c$d`e\\x 'f'"}
                                   << ok;
    QTest::newRow("backslash") << "a\\ b \\'c" << meta << QStringList{"a b", "'c"} << ok;
    QTest::newRow("backslash-newline joins") << "a\\\nb \"c\\\nd\"" << meta << QStringList{"ab", "cd"} << ok;
    // Quotes with nothing in them still make a word, but after "x" they add nothing to it.
    QTest::newRow("empty words") << "'' \"\" x''" << meta << QStringList{"", "", "x"} << ok;
    QTest::newRow("one word of pieces") << "a'b'\"c\"\\d" << meta << QStringList{"abcd"} << ok;
    QTest::newRow("quoted meta") << "'|' \"&;<>()\" \\* \\$x '#'" << meta << QStringList{"|", "&;<>()", "*", "$x", "#"}
                                 << ok;
    // "#" starts a comment only at the start of a word; "a #comment" in the list below is the
    // contrary case.
    QTest::newRow("hash inside a word") << "a#b" << meta << QStringList{"a#b"} << ok;
    QTest::newRow("harmless punctuation")
        << "a=b { } ! ] ^ % ~x" << meta << QStringList{"a=b", "{", "}", "!", "]", "^", "%", "~x"} << ok;
    QTest::newRow("meta is plain without the option") << "a|b;c*$x `y`" << none << QStringList{"a|b;c*$x", "`y`"} << ok;
    QTest::newRow("newline is a blank without the option") << "a\nb" << none << QStringList{"a", "b"} << ok;
    QTest::newRow("nothing") << "  \t " << meta << QStringList{} << ok;

    // Each line must give no words at all, not the ones before the meta character. Double quotes
    // do not help "$" and the backtick, since the shell expands both inside them.
    for (const char *line : {"a | b", "a&", "a;b", "a<b", "a>b", "(a)", "a)", "a\nb", "*", "a?", "[a]", "$HOME", "a$",
                             "`a`", "\"$a\"", "\"`a`\"", "#comment", "a #comment"}) {
        // The newline is written out as \n to keep the row's name on one line.
        QTest::addRow("meta %s", QByteArray(line).replace('\n', "\\n").constData())
            << QString::fromLatin1(line) << meta << QStringList{} << MShell::FoundMeta;
    }
    QTest::newRow("open single quote") << "a 'b" << meta << QStringList{} << MShell::BadQuoting;
    // The last quote is escaped, so it does not close the string.
    QTest::newRow("open double quote") << "a \"b\\\"" << meta << QStringList{} << MShell::BadQuoting;
    QTest::newRow("trailing backslash") << "a\\" << none << QStringList{} << MShell::BadQuoting;
    // Reading stops at "|", before the open quote is reached.
    QTest::newRow("first problem wins") << "a | 'b" << meta << QStringList{} << MShell::FoundMeta;
}

void MShellTest::splitArgs()
{
    QFETCH(QString, line);
    QFETCH(MShell::Options, options);
    // The start value is no real error code, so the check also proves that splitArgs sets it on
    // success.
    MShell::Errors error = MShell::Errors(-1);
    QTEST(MShell::splitArgs(line, options, &error), "words");
    QTEST(error, "error");
}

void MShellTest::tildeExpand_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    // Root's home differs between systems, so it is looked up.
    const QString rootHome = MUser(QStringLiteral("root")).homeDir();
    QTest::newRow("home") << "~ ~/x" << QStringList{"/home/user", "/home/user/x"};
    QTest::newRow("another user") << "~root/x" << QStringList{rootHome + "/x"};
    // An unknown user's prefix is left as it was written, without an error.
    QTest::newRow("unknown user") << "~nosuchuser4711/x" << QStringList{"~nosuchuser4711/x"};
    QTest::newRow("quoted") << "'~' \"~\"/x \\~" << QStringList{"~", "~/x", "~"};
    // A quote anywhere in the prefix stops the expansion, though the quotes themselves are
    // removed.
    QTest::newRow("quote in the prefix") << "~\"root\"/x" << QStringList{"~root/x"};
    QTest::newRow("inside a word") << "a~ a=~" << QStringList{"a~", "a=~"};
}

void MShellTest::tildeExpand()
{
    QFETCH(QString, line);
    QTEST(MShell::splitArgs(line, MShell::TildeExpand | MShell::AbortOnMeta), "words");
    // Without TildeExpand the tilde is plain text.
    QCOMPARE(MShell::splitArgs(QStringLiteral("~/x")), QStringList{QStringLiteral("~/x")});
    QCOMPARE(MShell::tildeExpand(QStringLiteral("~/x")), QStringLiteral("/home/user/x"));
    QCOMPARE(MShell::tildeExpand(QStringLiteral("/a/~")), QStringLiteral("/a/~"));
}

void MShellTest::quoteArg_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "/usr/bin/prog-1.2_x,y:z+@%"
                           << "/usr/bin/prog-1.2_x,y:z+@%";
    QTest::newRow("option") << "-x"
                            << "-x";
    // Without the quotes an empty argument would vanish from the command line.
    QTest::newRow("empty") << ""
                           << "''";
    QTest::newRow("blank") << "a b"
                           << "'a b'";
    // No escape works inside single quotes, so the string is closed, an escaped quote is added,
    // and the string is opened again.
    QTest::newRow("quote") << "it's"
                           << "'it'\\''s'";
    // "if" and "A=1" hold no special blanks or quotes, but as the first word of a line the shell
    // would take them for a keyword and an assignment.
    QTest::newRow("reserved word") << "if"
                                   << "'if'";
    QTest::newRow("assignment") << "A=1"
                                << "'A=1'";
    QTest::newRow("tilde") << "~"
                           << "'~'";
    QTest::newRow("not ASCII") << "\u00e9"
                               << "'\u00e9'";
}

void MShellTest::quoteArg()
{
    QFETCH(QString, arg);
    QTEST(MShell::quoteArg(arg), "quoted");
    QCOMPARE(MShell::joinArgs({arg, arg}), MShell::quoteArg(arg) + QLatin1Char(' ') + MShell::quoteArg(arg));
}

// Random values made of shell syntax come back whole from splitArgs and from /bin/sh: joined as
// words, and put by the expander at unquoted, '...' and "..." positions of a line.
void MShellTest::hostileValuesComeBack()
{
    // The variable can raise or lower the number of rounds; unset, zero or not a number, it gives
    // 120.
    const int rounds =
        qEnvironmentVariableIntValue("TOVO_SHELL_ROUNDS") > 0 ? qEnvironmentVariableIntValue("TOVO_SHELL_ROUNDS") : 120;
    // The seed is kept so that a failing run can be repeated from the warning below.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const MShell::Options options = MShell::TildeExpand | MShell::AbortOnMeta;

    for (int round = 0; round < rounds; ++round) {
        const QStringList values{hostileValue(random), hostileValue(random), QString()};
        const QString joined = MShell::joinArgs(values);
        // Set to an error first, so that NoError must come from the call.
        MShell::Errors error = MShell::FoundMeta;
        QCOMPARE(MShell::splitArgs(joined, options, &error), values);
        QCOMPARE(error, MShell::NoError);

        QString line = QStringLiteral("%v '%v' \"%v\" pre%vpost '<%v>' \"<%v>\"");
        // The line is changed in place, and the quoting must suit each of the six positions, bare,
        // in single and in double quotes.
        QVERIFY2(ValueExpander(values.first()).expandMacrosShellQuote(line), qPrintable(values.first()));
        const QString v = values.first();
        const QStringList expected{v, v, v, "pre" + v + "post", "<" + v + ">", "<" + v + ">"};
        const QStringList split = MShell::splitArgs(line, options, &error);
        if (split != expected) {
            qWarning() << "seed" << seed << "value" << v << "line" << line;
        }
        QCOMPARE(split, expected);

        // One shell run checks both texts: three joined values, then the six words of the expanded
        // line.
        QCOMPARE(shellWords(joined + QLatin1Char(' ') + line, dir.path()), values + expected);
        QVERIFY2(!QFile::exists(dir.filePath(QStringLiteral("X"))), qPrintable(line));
    }
}

void MShellTest::tildeCollapse_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("home") << QStringLiteral("/home/user") << QStringLiteral("~");
    QTest::newRow("inside") << QStringLiteral("/home/user/notes") << QStringLiteral("~/notes");
    QTest::newRow("trailing slash") << QStringLiteral("/home/user/") << QStringLiteral("~/");
    // "/home/userx" starts with the home path but is not inside it, so comparing the prefix alone
    // would be wrong.
    QTest::newRow("longer name") << QStringLiteral("/home/userx") << QStringLiteral("/home/userx");
    QTest::newRow("elsewhere") << QStringLiteral("/etc/passwd") << QStringLiteral("/etc/passwd");
    QTest::newRow("empty") << QString() << QString();
}

void MShellTest::tildeCollapse()
{
    QFETCH(QString, path);
    QTEST(MShell::tildeCollapse(path), "expected");
}

QTEST_GUILESS_MAIN(MShellTest)
#include "mshelltest.moc"
