#pragma once
// Helpers for plug-in metadata.
#include "mcoreaddons_export.h"
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace MJsonUtils {
// The value of `key` in the user's language: "key[de_DE]" for the locale and each UI language,
// then "key[de]" for their languages, then "key" itself, then `defaultValue`.
MCOREADDONS_EXPORT QJsonValue readTranslatedValue(const QJsonObject &object, const QString &key,
                                                  const QJsonValue &defaultValue = QJsonValue());
} // namespace MJsonUtils
