/*
 * Holds a path and an encryption flag, both taken unchecked from the caller at construction.
 */
#include "storageaccess.h"

namespace Stratum {

StorageAccess::StorageAccess(const QString &filePath, bool encrypted)
    : m_filePath(filePath),
      m_encrypted(encrypted)
{ }

QString StorageAccess::filePath() const
{
    return m_filePath;
}

bool StorageAccess::isEncrypted() const
{
    return m_encrypted;
}

} // namespace Stratum
