#pragma once
// The long explanation of an error, for error dialogs.
#include "tovocore_export.h"
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Tovo {
// The detailed description of an error code and its text for the request URL (null when
// there is none): a QDataStream of the error's name (QString), a technical reason (QString,
// usually empty), a rich-text description (QString) and the possible causes and solutions
// (QStringList each). The names are plain text; in the rich texts every substituted argument
// is HTML-escaped. method is accepted and ignored.
TOVOCORE_EXPORT QByteArray rawErrorDetail(int errorCode, const QString &errorText, const QUrl *requestUrl = nullptr,
                                          int method = -1);
} // namespace Tovo
