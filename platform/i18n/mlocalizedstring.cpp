/*
 * Collects a message and its arguments first and translates only when toString() is called. The
 * free functions at the end build the message, each subs() returns a copy with one more argument,
 * and toString() looks the text up with gettext, renders markup if asked and fills the
 * placeholders, in that order. The first integer argument also selects the plural form.
 */
#include "mlocalizedstring.h"

#include <QByteArray>
#include <QLocale>
#include <libintl.h>

namespace {

QString lookUp(const char *domain, const char *context, const char *singular, const char *plural, bool hasNumber,
               qulonglong number)
{
    if (!singular) {
        return QString();
    }
    // With a null domain gettext would use whatever textdomain() has set for the whole process.
    if (!domain) {
        domain = "tovo6";
    }
    // gettext keeps the context in the message id, separated by EOT.
    QByteArray id = context ? QByteArray(context) + '\004' + singular : QByteArray(singular);
    const char *found = nullptr;
    if (plural) {
        // With no integer argument there is nothing to count, so the form for 1 is taken.
        const unsigned long n = hasNumber ? static_cast<unsigned long>(number) : 1;
        found = dngettext(domain, id.constData(), plural, n);
        // When there is no translation gettext returns the very pointer it was given, so these
        // tests compare addresses, not text. The fallback is `singular` because `id` may carry the
        // context and the separator in front.
        if (found == id.constData()) {
            return QString::fromUtf8(singular);
        }
        // Without a translation dngettext follows the English rule: `id` for 1, `plural` for other
        // numbers.
        if (found == plural) {
            return QString::fromUtf8(plural);
        }
    } else {
        found = dgettext(domain, id.constData());
        if (found == id.constData()) {
            return QString::fromUtf8(singular);
        }
    }
    // The bytes are taken as UTF-8, so gettext's output codeset for the domain has to be UTF-8.
    return QString::fromUtf8(found);
}

QString decodeEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    QString out = text;
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    out.replace(QLatin1String("&nbsp;"), QString(QChar(0xa0)));
    // This one has to be last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand
    // first would turn it into "<".
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// Replaces %1..%9 in one pass, so placeholders inside arguments stay untouched.
QString substitute(const QString &text, const QStringList &arguments)
{
    QString out;
    out.reserve(text.size() + 16 * arguments.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar d = text.at(i + 1);
            if (d >= QLatin1Char('1') && d <= QLatin1Char('9')) {
                const int index = d.digitValue() - 1;
                // A placeholder without an argument stays as written. Only one digit is read, so
                // with one argument given "%12" is that argument followed by a 2.
                if (index < arguments.size()) {
                    out += arguments.at(index);
                    ++i;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

} // namespace

MLocalizedString::MLocalizedString() = default;

MLocalizedString::MLocalizedString(const char *domain, const char *context, const char *singular, const char *plural,
                                   bool markup)
    : m_domain(domain),
      m_context(context),
      m_singular(singular),
      m_plural(plural),
      m_markup(markup)
{ }

// Every subs() ends here. It changes a copy, so one message can be reused with different
// arguments. Only the first integer sets the number for the plural: after subs(3).subs(7) the form
// is that for 3.
MLocalizedString MLocalizedString::withArgument(const QString &text, bool isNumber, qulonglong number) const
{
    MLocalizedString copy(*this);
    copy.m_arguments.append(text);
    if (isNumber && !copy.m_hasNumber) {
        copy.m_hasNumber = true;
        copy.m_number = number;
    }
    return copy;
}

MLocalizedString MLocalizedString::subs(int a) const
{
    // The plural goes by magnitude, so -1 takes the same form as 1. Widening before the negation
    // keeps the smallest int from overflowing.
    return withArgument(QString::number(a), true, a < 0 ? qulonglong(-qlonglong(a)) : qulonglong(a));
}
MLocalizedString MLocalizedString::subs(uint a) const
{
    return withArgument(QString::number(a), true, a);
}
MLocalizedString MLocalizedString::subs(long a) const
{
    // Negating the smallest long would overflow, while subtracting from an unsigned zero is
    // defined for each value: -5 gives 5.
    return withArgument(QString::number(a), true, a < 0 ? qulonglong(0) - qulonglong(a) : qulonglong(a));
}
MLocalizedString MLocalizedString::subs(ulong a) const
{
    return withArgument(QString::number(a), true, a);
}
MLocalizedString MLocalizedString::subs(qlonglong a) const
{
    return withArgument(QString::number(a), true, a < 0 ? qulonglong(0) - qulonglong(a) : qulonglong(a));
}
MLocalizedString MLocalizedString::subs(qulonglong a) const
{
    return withArgument(QString::number(a), true, a);
}
MLocalizedString MLocalizedString::subs(double a, int precision) const
{
    // A double never selects the plural form, even when it is whole. A negative precision means
    // QString's default format with six significant digits.
    return withArgument(precision < 0 ? QString::number(a) : QString::number(a, 'f', precision), false, 0);
}
MLocalizedString MLocalizedString::subs(QChar a) const
{
    return withArgument(QString(a), false, 0);
}
MLocalizedString MLocalizedString::subs(const QString &a) const
{
    return withArgument(a, false, 0);
}
MLocalizedString MLocalizedString::subs(const char *a) const
{
    return withArgument(QString::fromUtf8(a), false, 0);
}
MLocalizedString MLocalizedString::subs(const MLocalizedString &a) const
{
    // The inner message is translated now and enters as finished text, so a later change of
    // language does not reach it.
    return withArgument(a.toString(), false, 0);
}

QString MLocalizedString::toString() const
{
    QString text = lookUp(m_domain, m_context, m_singular, m_plural, m_hasNumber, m_number);
    // Markup is rendered before the arguments go in, so a '<' or '&' in an argument, such as a
    // file name, is shown as it is.
    if (m_markup) {
        text = renderMarkup(text);
    }
    return substitute(text, m_arguments);
}

bool MLocalizedString::isEmpty() const
{
    // Judges the source text alone: nothing is translated and arguments do not count.
    return !m_singular || !*m_singular;
}

// Reduces markup to plain text: a br tag becomes a line break, other tags go while the text
// between them stays. Entities are decoded after the tag scan, so "&lt;b&gt;" comes out as "<b>"
// instead of being dropped as a tag.
QString MLocalizedString::renderMarkup(const QString &markup)
{
    QString out;
    out.reserve(markup.size());
    qsizetype i = 0;
    while (i < markup.size()) {
        const QChar c = markup.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype end = markup.indexOf(QLatin1Char('>'), i + 1);
            if (end < 0) {
                out += markup.mid(i); // not a tag: keep the rest as written
                break;
            }
            const QString tag = markup.mid(i + 1, end - i - 1).trimmed().toLower();
            // The first non-blank after '<' decides. In "1 < 2 > 0" it is a digit, so the '<' is
            // kept and the scan goes on right behind it.
            const bool looksLikeTag = !tag.isEmpty() && (tag.at(0).isLetter() || tag.at(0) == QLatin1Char('/'));
            if (!looksLikeTag) {
                out += c;
                ++i;
                continue;
            }
            if (tag == QLatin1String("br") || tag == QLatin1String("br/") || tag == QLatin1String("br /")) {
                out += QLatin1Char('\n');
            }
            i = end + 1;
            continue;
        }
        out += c;
        ++i;
    }
    return decodeEntities(out);
}

// This function and those below differ only in whether they pass a context and a plural and in the
// markup flag; none of them looks anything up.
MLocalizedString mi18nd(const char *domain, const char *text)
{
    return MLocalizedString(domain, nullptr, text, nullptr, false);
}
MLocalizedString mi18ndc(const char *domain, const char *context, const char *text)
{
    return MLocalizedString(domain, context, text, nullptr, false);
}
MLocalizedString mi18ndp(const char *domain, const char *singular, const char *plural)
{
    return MLocalizedString(domain, nullptr, singular, plural, false);
}
MLocalizedString mi18ndcp(const char *domain, const char *context, const char *singular, const char *plural)
{
    return MLocalizedString(domain, context, singular, plural, false);
}
// From here on the flag is true and tags and entities are rendered; the functions above leave them
// in the text as written.
MLocalizedString mxi18nd(const char *domain, const char *text)
{
    return MLocalizedString(domain, nullptr, text, nullptr, true);
}
MLocalizedString mxi18ndc(const char *domain, const char *context, const char *text)
{
    return MLocalizedString(domain, context, text, nullptr, true);
}
MLocalizedString mxi18ndp(const char *domain, const char *singular, const char *plural)
{
    return MLocalizedString(domain, nullptr, singular, plural, true);
}
MLocalizedString mxi18ndcp(const char *domain, const char *context, const char *singular, const char *plural)
{
    return MLocalizedString(domain, context, singular, plural, true);
}
