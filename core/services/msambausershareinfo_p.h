#pragma once
// The output of "net usershare info": one "[name]" section a share, then "key=value" lines
// ("path", "comment", "usershare_acl", "guest_ok").
#include "tovocore_export.h"
#include <QByteArray>
#include <QList>
#include <QString>

namespace MSambaUsershareInfo {

struct Share
{
    QString name;
    QString path; // without a trailing '/'
    QString comment;
    QString acl;
    QString guest; // "y", "n", or empty when the output had none
};

// The shares in the order their sections first appear; a repeated section adds to the share of
// that name. Reading stops at the first line that is neither a section, a key line nor empty, and
// keeps what came before. Unknown keys are logged and skipped.
TOVOCORE_TESTS_EXPORT QList<Share> parse(const QByteArray &output);

} // namespace MSambaUsershareInfo
