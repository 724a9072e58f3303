#include "mmacroexpanderbase.h"

#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

// Where the shell stands at a point of the command line.
enum class Context {
    Top, // unquoted, at the top level
    CommandSubstitution, // unquoted, inside $(...)
    Subshell, // unquoted, inside (...)
    DoubleQuote,
    SingleQuote,
    Backtick,
    Comment,
};

bool isCode(Context context)
{
    return context == Context::Top || context == Context::CommandSubstitution || context == Context::Subshell;
}

// Characters after which an unquoted '#' starts a comment.
bool endsWord(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case '\n':
    case ';':
    case '&':
    case '|':
    case '<':
    case '>':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

// The shell quoting of values. Every value is single-quoted, even when it needs no quotes: the
// line stays easy to check, and a general quoting helper can take this one's place.
QString escapedForSingleQuotes(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('\''), QLatin1String("'\\''"));
}

QString singleQuotedWord(const QString &value)
{
    return QLatin1Char('\'') + escapedForSingleQuotes(value) + QLatin1Char('\'');
}

QString escapedForDoubleQuotes(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    return escaped;
}

} // namespace

class MMacroExpanderBasePrivate
{
public:
    // What the hook says about position pos of str: the macro's length, 0 or -n.
    int offer(MMacroExpanderBase *q, const QString &str, int pos, QStringList &values) const
    {
        values.clear();
        if (escapeChar.isNull()) {
            return q->expandPlainMacro(str, pos, values);
        }
        if (str.at(pos) != escapeChar) {
            return 0;
        }
        return q->expandEscapedMacro(str, pos, values);
    }

    QChar escapeChar;
};

MMacroExpanderBase::MMacroExpanderBase(QChar escapeChar)
    : d(new MMacroExpanderBasePrivate)
{
    d->escapeChar = escapeChar;
}

MMacroExpanderBase::~MMacroExpanderBase() = default;

void MMacroExpanderBase::setEscapeChar(QChar escapeChar)
{
    d->escapeChar = escapeChar;
}

QChar MMacroExpanderBase::escapeChar() const
{
    return d->escapeChar;
}

int MMacroExpanderBase::expandPlainMacro(const QString &, int, QStringList &)
{
    return 0;
}

int MMacroExpanderBase::expandEscapedMacro(const QString &, int, QStringList &)
{
    return 0;
}

void MMacroExpanderBase::expandMacros(QString &str)
{
    QString out;
    out.reserve(str.size());
    QStringList values;
    const int size = int(str.size());
    for (int pos = 0; pos < size;) {
        const int length = d->offer(this, str, pos, values);
        if (length > 0) {
            out += values.join(QLatin1Char(' '));
            pos += std::min(length, size - pos);
        } else {
            const int kept = length < 0 ? std::min(-length, size - pos) : 1;
            out += QStringView(str).mid(pos, kept);
            pos += kept;
        }
    }
    str = out;
}

bool MMacroExpanderBase::expandMacrosShellQuote(QString &str)
{
    QString out;
    out.reserve(str.size());
    QStringList values;
    std::vector<Context> contexts{Context::Top};
    // Set once the line holds syntax whose extent this parser does not follow (here-documents,
    // ${...}, $'...', "case" patterns inside a substitution): a value after it could land where the
    // shell reads it as code, so none is put in.
    bool untracked = false;
    bool afterDollar = false; // the last character was an unquoted, unescaped '$'
    bool atWordStart = true;
    int offerFrom = 0; // characters a hook asked to keep are not offered again
    const int size = int(str.size());

    for (int pos = 0; pos < size;) {
        const Context context = contexts.back();
        if (pos >= offerFrom) {
            const int length = d->offer(this, str, pos, values);
            if (length > 0) {
                if (untracked || afterDollar || context == Context::Backtick || context == Context::Comment) {
                    return false;
                }
                for (const QString &value : std::as_const(values)) {
                    if (value.contains(QChar(0))) {
                        return false;
                    }
                }
                if (context == Context::DoubleQuote) {
                    out += escapedForDoubleQuotes(values.join(QLatin1Char(' ')));
                } else if (context == Context::SingleQuote) {
                    out += escapedForSingleQuotes(values.join(QLatin1Char(' ')));
                } else {
                    for (int i = 0; i < values.size(); ++i) {
                        if (i > 0) {
                            out += QLatin1Char(' ');
                        }
                        out += singleQuotedWord(values.at(i));
                    }
                }
                pos += std::min(length, size - pos);
                atWordStart = false;
                continue;
            }
            offerFrom = pos + (length < 0 ? std::min(-length, size - pos) : 1);
        }

        // Not a macro: follow the shell through this character (a backslash and the character it
        // escapes go as one).
        const QChar c = str.at(pos);
        const QChar next = pos + 1 < size ? str.at(pos + 1) : QChar();
        int taken = 1;
        bool dollar = false;
        const auto dollarSign = [&] {
            if (next == QLatin1Char('(')) {
                contexts.push_back(Context::CommandSubstitution);
                taken = 2;
                atWordStart = true;
            } else if (next == QLatin1Char('{') || next == QLatin1Char('\'') || next == QLatin1Char('"')) {
                untracked = true;
            } else {
                dollar = true;
            }
        };
        switch (context) {
        case Context::SingleQuote:
            if (c == QLatin1Char('\'')) {
                contexts.pop_back();
            }
            break;
        case Context::Comment:
            if (c == QLatin1Char('\n')) {
                contexts.pop_back();
                atWordStart = true;
            }
            break;
        case Context::Backtick:
            // The first backtick without a backslash before it ends the substitution.
            if (c == QLatin1Char('\\')) {
                taken = 2;
            } else if (c == QLatin1Char('`')) {
                contexts.pop_back();
            }
            break;
        case Context::DoubleQuote:
            if (c == QLatin1Char('\\')) {
                taken = 2;
            } else if (c == QLatin1Char('"')) {
                contexts.pop_back();
            } else if (c == QLatin1Char('`')) {
                contexts.push_back(Context::Backtick);
            } else if (c == QLatin1Char('$')) {
                dollarSign();
            }
            break;
        case Context::Top:
        case Context::CommandSubstitution:
        case Context::Subshell: {
            const bool wordStart = atWordStart;
            atWordStart = false;
            if (c == QLatin1Char('\\')) {
                taken = 2;
            } else if (c == QLatin1Char('\'')) {
                contexts.push_back(Context::SingleQuote);
            } else if (c == QLatin1Char('"')) {
                contexts.push_back(Context::DoubleQuote);
            } else if (c == QLatin1Char('`')) {
                contexts.push_back(Context::Backtick);
            } else if (c == QLatin1Char('$')) {
                dollarSign();
            } else if (c == QLatin1Char('(')) {
                contexts.push_back(Context::Subshell);
                atWordStart = true;
            } else if (c == QLatin1Char(')')) {
                if (context != Context::Top) {
                    contexts.pop_back();
                }
                atWordStart = true;
            } else if (c == QLatin1Char('#') && wordStart) {
                contexts.push_back(Context::Comment);
            } else if (c == QLatin1Char('<') && next == QLatin1Char('<')) {
                untracked = true; // a here-document: its body is read like "..." but unquoted
                taken = 2;
                atWordStart = true;
            } else if (endsWord(c)) {
                atWordStart = true;
            } else if (wordStart && context != Context::Top && QStringView(str).mid(pos, 4) == QLatin1String("case")
                       && (pos + 4 == size || endsWord(str.at(pos + 4)))) {
                untracked = true; // its patterns end in ')' that close no substitution
            }
            break;
        }
        }
        taken = std::min(taken, size - pos);
        out += QStringView(str).mid(pos, taken);
        pos += taken;
        afterDollar = dollar;
    }

    if (contexts.back() == Context::Comment) {
        contexts.pop_back();
    }
    if (contexts.size() != 1 || !isCode(contexts.back())) {
        return false; // an open quote or substitution
    }
    str = out;
    return true;
}
