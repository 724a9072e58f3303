/*
 * Looks up a metadata value under language-tagged keys and falls back to the untagged one.
 */
#include "mjsonutils.h"

#include <QLocale>

namespace MJsonUtils {

// With locale de_DE and de-Latn-DE as the only UI language, the keys tried are key[de_DE],
// key[de_Latn_DE], key[de] and then key.
QJsonValue readTranslatedValue(const QJsonObject &object, const QString &key, const QJsonValue &defaultValue)
{
    // Every full locale name first ("de_DE", also from "de-Latn-DE"), then the bare languages.
    QStringList names{QLocale().name()};
    const QStringList languages = QLocale().uiLanguages();
    for (QString language : languages) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        const QStringList parts = language.split(QLatin1Char('_'));
        names << language;
        if (parts.size() == 3) {
            names << parts.at(0) + QLatin1Char('_') + parts.at(2);
        }
    }
    QStringList bareLanguages;
    for (const QString &name : std::as_const(names)) {
        bareLanguages << name.section(QLatin1Char('_'), 0, 0);
    }
    names << bareLanguages;
    // Keeps the first of equal names, so the order of preference survives.
    names.removeDuplicates();
    for (const QString &name : std::as_const(names)) {
        const auto it = object.constFind(key + QLatin1Char('[') + name + QLatin1Char(']'));
        if (it != object.constEnd()) {
            // A key that is present wins, even if its value is null or empty.
            return *it;
        }
    }
    const auto plain = object.constFind(key);
    return plain != object.constEnd() ? *plain : defaultValue;
}
} // namespace MJsonUtils
