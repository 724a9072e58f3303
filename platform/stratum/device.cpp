/*
 * Answers each path lookup with a default Device, whose null m_storage makes isValid() false.
 */
#include "device.h"

namespace Stratum {

Device::Device() = default;

Device Device::storageAccessFromPath(const QString &path)
{
    Q_UNUSED(path)
    return Device();
}

bool Device::isValid() const
{
    return m_storage != nullptr;
}

const StorageAccess *Device::storageAccess() const
{
    return m_storage;
}

} // namespace Stratum
