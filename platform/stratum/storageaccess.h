#pragma once
// The storage interface of a device: where it is mounted and whether it is encrypted.
#include "stratum_export.h"
#include <QString>

namespace Stratum {

class STRATUM_EXPORT StorageAccess
{
public:
    StorageAccess(const QString &filePath, bool encrypted);

    QString filePath() const;
    bool isEncrypted() const;

private:
    QString m_filePath;
    bool m_encrypted;
};
} // namespace Stratum
