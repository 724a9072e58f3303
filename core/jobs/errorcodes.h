#pragma once
// Error codes of jobs and workers, and their short messages.
//
// A job or worker reports a failure as one of these codes plus an error text. The error text is
// usually not a sentence but the single argument the message needs (a path, URL, host, protocol
// or a worker's own words); buildErrorString() turns both into the message shown to the user.
#include "tovocore_export.h"
#include "tovoerror.h"
#include <QString>

namespace Tovo {

// The short, translated message for an error code and its text. Plain text: the arguments are
// substituted as they are. A code without a message of its own (0, 120, 500, ...) gives the
// "Unknown error code" message with the number and the text.
TOVOCORE_EXPORT QString buildErrorString(int errorCode, const QString &errorText);

} // namespace Tovo
