/*
 * Turns a command line into words and back, and converts between home folder paths and their ~
 * form. splitArgs walks the text once with an index and gathers the pieces of a word, quoted or
 * not, until an unquoted separator ends it. joinArgs goes the other way by running quoteArg on
 * each argument. splitArgs and tildeExpand share expandTildeAt, which asks the user database
 * through MUser when a name follows the tilde. No state is kept between calls.
 */
#include "mshell.h"
#include "muser.h"

#include <QDir>

namespace MShell {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Characters that end the shell's reading of a plain list of words (see AbortOnMeta); '#', '$'
// and '`' are handled where their meaning depends on the position.
bool isMeta(QChar c)
{
    switch (c.unicode()) {
    case '|':
    case '&':
    case ';':
    case '<':
    case '>':
    case '(':
    case ')':
    case '\n':
    case '*':
    case '?':
    case '[':
    // Unquoted $ and ` are caught through this list; splitArgs tests for them separately inside
    // double quotes.
    case '$':
    case '`':
        return true;
    default:
        return false;
    }
}

// The characters of a login name in a tilde prefix (the portable file name set).
bool isUserNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('_')
           || c == QLatin1Char('-');
}

// The home folder of "~name" ("~" alone: this process's); empty when there is none.
QString homeOf(QStringView name)
{
    if (name.isEmpty()) {
        const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
        return home.isEmpty() ? QDir::homePath() : home;
    }
    const MUser user(name.toString());
    return user.isValid() ? user.homeDir() : QString();
}

// The tilde prefix at pos, unquoted up to a '/' or the end of the word: its home folder, and in
// `length` the characters it takes. Empty when the prefix names no home or has quotes in it.
QString expandTildeAt(const QString &text, qsizetype pos, qsizetype *length)
{
    qsizetype end = pos + 1;
    while (end < text.size() && isUserNameChar(text.at(end))) {
        ++end;
    }
    // A quote, a backslash or another character outside the name set makes this no tilde prefix,
    // so ~"bob" keeps its tilde. `length` is left untouched in that case.
    if (end < text.size() && text.at(end) != QLatin1Char('/') && !isBlank(text.at(end))
        && text.at(end) != QLatin1Char('\n')) {
        return QString();
    }
    *length = end - pos;
    // For "~bob/x" at 0 the scan stops at 4: the length is 4, the name is "bob", and the '/' is
    // left to the caller.
    return homeOf(QStringView(text).mid(pos + 1, end - pos - 1));
}

// '~', '=' and '#' are missing on purpose: at the start of a bare word the shell would expand the
// first and take the last for a comment, and NAME=value before a command is an assignment.
bool isSafeChar(QChar c)
{
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
        return true;
    }
    switch (c.unicode()) {
    case '_':
    case '-':
    case '.':
    case '/':
    case ',':
    case ':':
    case '+':
    case '@':
    case '%':
        return true;
    default:
        return false;
    }
}

// Words the shell reads as syntax in a command's first position.
bool isReservedWord(const QString &word)
{
    // The test does not know where the word will stand, so these are quoted as later arguments
    // too, where it does no harm.
    static const char *const reserved[] = {"case", "do", "done", "elif",  "else",  "esac",     "fi",     "for",
                                           "if",   "in", "then", "until", "while", "function", "select", "time"};
    for (const char *candidate : reserved) {
        if (word == QLatin1String(candidate)) {
            return true;
        }
    }
    return false;
}

} // namespace

QStringList splitArgs(const QString &cmd, Options flags, Errors *err)
{
    const bool abortOnMeta = flags & AbortOnMeta;
    QStringList words;
    QString word;
    bool inWord = false; // a word has begun, even an empty one ('' is a word)
    const auto fail = [&](Errors error) {
        if (err) {
            *err = error;
        }
        return QStringList();
    };
    const qsizetype size = cmd.size();

    for (qsizetype i = 0; i < size;) {
        const QChar c = cmd.at(i);
        // With AbortOnMeta a newline is no separator but goes on to the isMeta() test, because the
        // shell would begin another command there.
        if (isBlank(c) || (c == QLatin1Char('\n') && !abortOnMeta)) {
            if (inWord) {
                words << word;
                word.clear();
                inWord = false;
            }
            ++i;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= size) {
                return fail(BadQuoting);
            }
            if (cmd.at(i + 1) != QLatin1Char('\n')) { // a backslash-newline joins the lines
                word += cmd.at(i + 1);
                inWord = true;
            }
            i += 2;
        } else if (c == QLatin1Char('\'')) {
            // Not even a backslash is special in here, so the next single quote closes the piece.
            // The word itself stays open: a'b c'd gives the one word "ab cd".
            const qsizetype end = cmd.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                return fail(BadQuoting);
            }
            word += QStringView(cmd).mid(i + 1, end - i - 1);
            inWord = true;
            i = end + 1;
        } else if (c == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i >= size) {
                    return fail(BadQuoting);
                }
                const QChar q = cmd.at(i);
                if (q == QLatin1Char('"')) {
                    ++i;
                    break;
                }
                // An escaped $ or ` is consumed here and so never reaches the FoundMeta test.
                // Before other characters the backslash is kept and the next pass takes the
                // character: "\$5" gives $5, but "\d" gives \d.
                if (q == QLatin1Char('\\') && i + 1 < size) {
                    const QChar e = cmd.at(i + 1);
                    if (e == QLatin1Char('$') || e == QLatin1Char('`') || e == QLatin1Char('"')
                        || e == QLatin1Char('\\')) {
                        word += e;
                        ++i;
                        continue;
                    }
                    if (e == QLatin1Char('\n')) {
                        ++i;
                        continue;
                    }
                } else if (abortOnMeta && (q == QLatin1Char('$') || q == QLatin1Char('`'))) {
                    return fail(FoundMeta);
                }
                word += q;
            }
            inWord = true;
        } else if (abortOnMeta && (isMeta(c) || (c == QLatin1Char('#') && !inWord))) {
            // The branches for quotes and backslashes come first, so only bare characters get
            // here. A '#' within a word, as in a#b, is ordinary.
            return fail(FoundMeta);
        } else if (c == QLatin1Char('~') && !inWord && (flags & TildeExpand)) {
            // The home folder is appended as literal text, so blanks in its path do not split the
            // word. With /home/u as home, ~/x adds /home/u here and the following passes add /x.
            qsizetype length = 1;
            const QString home = expandTildeAt(cmd, i, &length);
            if (home.isEmpty()) {
                // Only the tilde is taken; the rest of an unknown name follows as ordinary
                // characters.
                word += c;
                ++i;
            } else {
                word += home;
                i += length;
            }
            inWord = true;
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    if (inWord) {
        words << word;
    }
    if (err) {
        *err = NoError;
    }
    return words;
}

QString quoteArg(const QString &arg)
{
    // An empty argument has to become '' or it would vanish from the joined line.
    bool plain = !arg.isEmpty() && !isReservedWord(arg);
    for (qsizetype i = 0; plain && i < arg.size(); ++i) {
        plain = isSafeChar(arg.at(i));
    }
    if (plain) {
        return arg;
    }
    QString quoted = arg;
    // Nothing can be escaped within '...', so each single quote closes the quotes, adds an escaped
    // quote and opens them again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString joinArgs(const QStringList &args)
{
    QStringList quoted;
    quoted.reserve(args.size());
    for (const QString &arg : args) {
        quoted << quoteArg(arg);
    }
    return quoted.join(QLatin1Char(' '));
}

QString tildeExpand(const QString &path)
{
    if (!path.startsWith(QLatin1Char('~'))) {
        return path;
    }
    qsizetype length = 1;
    const QString home = expandTildeAt(path, 0, &length);
    return home.isEmpty() ? path : home + path.mid(length);
}

QString tildeCollapse(const QString &path)
{
    QString home = QDir::homePath();
    // Without its trailing slashes, home.size() is the index where a path inside the folder must
    // have its '/'.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) {
        home.chop(1);
    }
    // A home of "/" is left out, as the path "/" would otherwise turn into "~".
    if (path.isEmpty() || home.isEmpty() || home == QLatin1String("/") || !path.startsWith(home)) {
        return path;
    }
    if (path.size() == home.size() || path.at(home.size()) == QLatin1Char('/')) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

} // namespace MShell
