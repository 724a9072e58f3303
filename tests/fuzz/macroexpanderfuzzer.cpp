// Shell-quoted macro expansion of a random line with random values: every expansion either fails
// or, split again by MShell::splitArgs, gives back each value where its macro stood.
//
// Input: the line, then up to five values, separated by U+001F. "%a" to "%e" stand for the values.
// The line is expanded twice, once with the values and once with plain placeholders; both results
// are split, and each placeholder word must turn into the value word. Lines holding shell syntax
// (splitArgs stops at it) are skipped: the unit tests run those through /bin/sh. A small reference
// splitter of the plain quoting rules checks splitArgs itself where it knows the line.
#include "mmacroexpanderbase.h"
#include "mshell.h"

#include <QString>
#include <QStringList>

#include <cstdlib>

namespace {

constexpr int MaxValues = 5;

class FuzzExpander : public MMacroExpanderBase
{
public:
    explicit FuzzExpander(const QStringList &values)
        : MMacroExpanderBase(QLatin1Char('%')),
          m_values(values)
    { }

protected:
    int expandEscapedMacro(const QString &str, int pos, QStringList &ret) override
    {
        if (pos + 1 >= str.size()) {
            return 0;
        }
        const int index = str.at(pos + 1).unicode() - 'a';
        if (index < 0 || index >= MaxValues) {
            return -2;
        }
        ret << m_values.at(index);
        return 2;
    }

private:
    QStringList m_values;
};

enum class Split { Ok, Unsupported };

// POSIX word splitting of the quoting subset: blanks, backslashes, '...' and "..."; anything else
// the shell treats specially, outside quotes or as $ or ` inside "...", is unsupported.
Split splitWords(const QString &line, QStringList &words)
{
    words.clear();
    QString word;
    bool inWord = false;
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) {
                words << word;
                word.clear();
                inWord = false;
            }
            ++i;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= size || line.at(i + 1) == QLatin1Char('\n')) {
                return Split::Unsupported;
            }
            word += line.at(i + 1);
            inWord = true;
            i += 2;
        } else if (c == QLatin1Char('\'')) {
            const qsizetype end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                return Split::Unsupported;
            }
            word += QStringView(line).mid(i + 1, end - i - 1);
            inWord = true;
            i = end + 1;
        } else if (c == QLatin1Char('"')) {
            ++i;
            for (;;) {
                if (i >= size) {
                    return Split::Unsupported;
                }
                const QChar q = line.at(i);
                if (q == QLatin1Char('"')) {
                    ++i;
                    break;
                }
                if (q == QLatin1Char('$') || q == QLatin1Char('`')) {
                    return Split::Unsupported;
                }
                if (q == QLatin1Char('\\') && i + 1 < size) {
                    const QChar e = line.at(i + 1);
                    if (e == QLatin1Char('$') || e == QLatin1Char('`') || e == QLatin1Char('"')
                        || e == QLatin1Char('\\')) {
                        word += e;
                        i += 2;
                        continue;
                    }
                    if (e == QLatin1Char('\n')) {
                        return Split::Unsupported;
                    }
                }
                word += q;
                ++i;
            }
            inWord = true;
        } else if (QStringLiteral("$`()|&;<>#\n*?[]~{}!").contains(c)) {
            return Split::Unsupported;
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    if (inWord) {
        words << word;
    }
    return Split::Ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList parts = input.split(QChar(0x1f));
    const QString line = parts.takeFirst();
    const auto holdsMarker = [](const QString &text) { return text.contains(QChar(1)) || text.contains(QChar(2)); };
    if (holdsMarker(line)) {
        return 0; // the placeholders' markers
    }
    QStringList values = parts.mid(0, MaxValues);
    for (const QString &value : std::as_const(values)) {
        if (holdsMarker(value)) {
            return 0;
        }
    }
    QStringList placeholders;
    for (int i = 0; i < MaxValues; ++i) {
        if (values.size() <= i) {
            values << QString();
        }
        // Distinct ends, so that no placeholder is found across two adjacent ones.
        placeholders << QChar(1) + QString::number(i) + QChar(2);
    }

    QString plain = line;
    FuzzExpander(values).expandMacros(plain);

    const MShell::Options options = MShell::AbortOnMeta;
    QString withPlaceholders = line;
    MShell::Errors error = MShell::NoError;
    if (!FuzzExpander(placeholders).expandMacrosShellQuote(withPlaceholders)) {
        return 0;
    }
    const QStringList placeholderWords = MShell::splitArgs(withPlaceholders, options, &error);
    QStringList referenceWords;
    if (splitWords(withPlaceholders, referenceWords) == Split::Ok
        && (error != MShell::NoError || referenceWords != placeholderWords)) {
        std::abort(); // splitArgs reads the plain quoting rules otherwise than the shell
    }
    if (error != MShell::NoError) {
        return 0;
    }
    QString withValues = line;
    if (!FuzzExpander(values).expandMacrosShellQuote(withValues)) {
        // Only a value holding NUL fails where the placeholders passed.
        bool hasNul = false;
        for (const QString &value : std::as_const(values)) {
            hasNul = hasNul || value.contains(QChar(0));
        }
        if (!hasNul) {
            std::abort();
        }
        return 0;
    }
    const QStringList valueWords = MShell::splitArgs(withValues, options, &error);
    if (error != MShell::NoError) {
        std::abort(); // a value let shell syntax through
    }
    QStringList expected = placeholderWords;
    for (QString &word : expected) {
        for (int i = 0; i < MaxValues; ++i) {
            word.replace(placeholders.at(i), values.at(i));
        }
    }
    if (valueWords != expected) {
        std::abort();
    }
    return 0;
}
