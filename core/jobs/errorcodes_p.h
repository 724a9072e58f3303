#pragma once
#include <QString>

namespace Tovo {
// The error text as it may be shown: a text that is a URL with a password loses the password
// (error texts reach dialogs and logs). Any other text is returned unchanged.
QString displayableErrorText(const QString &errorText);
} // namespace Tovo
