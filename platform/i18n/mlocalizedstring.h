#pragma once
// Translated texts.
//
// The one rule, used everywhere:
// 1. The text is looked up in the gettext domain (glibc's dgettext/dngettext, the context
//    joined to the text with "\004" as gettext does); with no catalogue the text stays as written.
// 2. For plural texts the first integer argument chooses the form.
// 3. Markup texts (the mx… forms) are rendered to plain text before substitution: every
//    element tag ("<filename>", "<b>", "</para>", …) is dropped, "<br/>" becomes a line break,
//    and the entities &lt; &gt; &amp; &quot; &apos; are decoded.
// 4. %1 … %9 are then replaced plainly by the arguments, in one pass, so an argument that
//    itself contains "%2" is never substituted again. Numbers are written in the C locale.

#include "mi18n_export.h"
#include <QString>
#include <QStringList>

class MI18N_EXPORT MLocalizedString
{
public:
    MLocalizedString();
    MLocalizedString(const char *domain, const char *context, const char *singular, const char *plural, bool markup);

    MLocalizedString subs(int a) const;
    MLocalizedString subs(uint a) const;
    MLocalizedString subs(long a) const;
    MLocalizedString subs(ulong a) const;
    MLocalizedString subs(qlonglong a) const;
    MLocalizedString subs(qulonglong a) const;
    MLocalizedString subs(double a, int precision = -1) const;
    MLocalizedString subs(QChar a) const;
    MLocalizedString subs(const QString &a) const;
    MLocalizedString subs(const char *a) const;
    MLocalizedString subs(const MLocalizedString &a) const;

    QString toString() const;
    bool isEmpty() const;

    // The plain-text form of a markup text (rule 3 above), also used for markup built elsewhere.
    static QString renderMarkup(const QString &markup);

private:
    MLocalizedString withArgument(const QString &text, bool isNumber, qulonglong number) const;

    const char *m_domain = nullptr;
    const char *m_context = nullptr;
    const char *m_singular = nullptr;
    const char *m_plural = nullptr;
    bool m_markup = false;
    bool m_hasNumber = false;
    qulonglong m_number = 0;
    QStringList m_arguments;
};

MI18N_EXPORT MLocalizedString mi18nd(const char *domain, const char *text);
MI18N_EXPORT MLocalizedString mi18ndc(const char *domain, const char *context, const char *text);
MI18N_EXPORT MLocalizedString mi18ndp(const char *domain, const char *singular, const char *plural);
MI18N_EXPORT MLocalizedString mi18ndcp(const char *domain, const char *context, const char *singular,
                                       const char *plural);
MI18N_EXPORT MLocalizedString mxi18nd(const char *domain, const char *text);
MI18N_EXPORT MLocalizedString mxi18ndc(const char *domain, const char *context, const char *text);
MI18N_EXPORT MLocalizedString mxi18ndp(const char *domain, const char *singular, const char *plural);
MI18N_EXPORT MLocalizedString mxi18ndcp(const char *domain, const char *context, const char *singular,
                                        const char *plural);

// Short forms for code that defines TRANSLATION_DOMAIN (every Tovo library uses "tovo6"):
// i18n("text", args...), i18nc("context", "text", args...), i18np("one", "%1 many", n, args...),
// i18ncp(...), xi18n(...), xi18nc(...), and mi18n/mi18nc/mi18np/mi18ncp/mxi18nc returning the
// MLocalizedString for later substitution.
#ifdef TRANSLATION_DOMAIN
namespace MI18nDetail {
inline MLocalizedString apply(MLocalizedString s)
{
    return s;
}
template<typename A, typename... Rest>
inline MLocalizedString apply(const MLocalizedString &s, const A &a, const Rest &...rest)
{
    return apply(s.subs(a), rest...);
}
} // namespace MI18nDetail

inline MLocalizedString mi18n(const char *text)
{
    return mi18nd(TRANSLATION_DOMAIN, text);
}
inline MLocalizedString mi18nc(const char *context, const char *text)
{
    return mi18ndc(TRANSLATION_DOMAIN, context, text);
}
inline MLocalizedString mi18np(const char *singular, const char *plural)
{
    return mi18ndp(TRANSLATION_DOMAIN, singular, plural);
}
inline MLocalizedString mi18ncp(const char *context, const char *singular, const char *plural)
{
    return mi18ndcp(TRANSLATION_DOMAIN, context, singular, plural);
}
inline MLocalizedString mxi18n(const char *text)
{
    return mxi18nd(TRANSLATION_DOMAIN, text);
}
inline MLocalizedString mxi18nc(const char *context, const char *text)
{
    return mxi18ndc(TRANSLATION_DOMAIN, context, text);
}
inline MLocalizedString mxi18ncp(const char *context, const char *singular, const char *plural)
{
    return mxi18ndcp(TRANSLATION_DOMAIN, context, singular, plural);
}

template<typename... Args>
inline QString i18n(const char *text, const Args &...args)
{
    return MI18nDetail::apply(mi18n(text), args...).toString();
}
template<typename... Args>
inline QString i18nc(const char *context, const char *text, const Args &...args)
{
    return MI18nDetail::apply(mi18nc(context, text), args...).toString();
}
template<typename... Args>
inline QString i18np(const char *singular, const char *plural, const Args &...args)
{
    return MI18nDetail::apply(mi18np(singular, plural), args...).toString();
}
template<typename... Args>
inline QString i18ncp(const char *context, const char *singular, const char *plural, const Args &...args)
{
    return MI18nDetail::apply(mi18ncp(context, singular, plural), args...).toString();
}
template<typename... Args>
inline QString xi18n(const char *text, const Args &...args)
{
    return MI18nDetail::apply(mxi18n(text), args...).toString();
}
template<typename... Args>
inline QString xi18nc(const char *context, const char *text, const Args &...args)
{
    return MI18nDetail::apply(mxi18nc(context, text), args...).toString();
}
template<typename... Args>
inline QString xi18ncp(const char *context, const char *singular, const char *plural, const Args &...args)
{
    return MI18nDetail::apply(mxi18ncp(context, singular, plural), args...).toString();
}
#endif
