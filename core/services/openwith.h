#pragma once
// What the user chose in an open-with dialog, an application or a typed command line, turned
// into the application that opens the files, and optionally remembered as the MIME type's
// default application in "mimeapps.list", which other desktop programs read too.
#include "mservice.h"
#include "tovocore_export.h"

#include <QString>

namespace Tovo {
namespace OpenWith {

struct AcceptanceResult
{
    // False when the command cannot be used; errorText then says why, for the user.
    bool accepted = false;
    QString errorText;
    // An association was written to the configuration files, and the files were synced.
    bool configsChanged = false;
};

// `service` is the application picked in the list, or null for the command typed in
// `typedExec`; on acceptance it receives the application to run: an installed one whose Exec
// line is the typed command, a new hidden desktop entry (written when `remember` or
// `saveNewApps` is set), or one held in memory only. `remember` makes it the default for
// `mimeType` and turns embedding off for the type; `openInTerminal` and `lingerTerminal` ask
// for a terminal that, with the default terminal, stays open after the program ended.
// Runs synchronously and writes files; on failure nothing is written and `service` is kept.
TOVOCORE_EXPORT AcceptanceResult accept(MService::Ptr &service, const QString &typedExec, bool remember,
                                        const QString &mimeType, bool openInTerminal, bool lingerTerminal,
                                        bool saveNewApps);

} // namespace OpenWith
} // namespace Tovo
