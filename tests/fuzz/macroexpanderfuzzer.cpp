// Shell-quoted macro expansion of a random line with random values: every expansion either fails
// or, split again by MShell::splitArgs, gives back each value where its macro stood.
//
// Input: the line, then up to five values, separated by U+001F. "%a" to "%e" stand for the values.
// The line is expanded twice, once with the values and once with plain placeholders; both results
// are split, and each placeholder word must turn into the value word. Lines holding shell syntax
// (splitArgs stops at it) are skipped: the unit tests run those, and splitArgs itself, against
// the real /bin/sh.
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
