// The share readers: "net usershare info" output, exports files and access lists. Any input parses
// without crashing, and what they keep has the shape the registries rely on.
#include "mnfsexports_p.h"
#include "msambasharedata.h"
#include "msambausershareinfo_p.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.core.warning=false\nwv.tovo.core.sambashare.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QRegularExpression forbidden(QStringLiteral("[%<>*?|/+=;:\",]"));

    const QList<MSambaUsershareInfo::Share> shares = MSambaUsershareInfo::parse(input);
    if (shares.size() > input.count('\n') + 1) {
        abort();
    }
    for (const MSambaUsershareInfo::Share &share : shares) {
        if (share.name.isEmpty() || share.name.contains(forbidden)) {
            abort();
        }
    }

    const QStringList folders = MNFSExports::exportedFolders(input);
    for (const QString &folder : folders) {
        if (!folder.endsWith(QLatin1Char('/'))) {
            abort();
        }
    }

    // Access lists are short; longer input only spends the fuzzer's time.
    if (size <= 256) {
        MSambaShareData share;
        const QString acl = QString::fromUtf8(input);
        if (share.setAcl(acl) == MSambaShareData::ShareAclOk && share.acl() != acl) {
            abort();
        }
    }
    return 0;
}
