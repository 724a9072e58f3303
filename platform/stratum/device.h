#pragma once
// A storage device of the machine, as the device library knows it.
//
// This build has no device database: storageAccessFromPath() finds no device for any path, so
// callers treat every path as lying on storage of unknown kind. Callers that must not mix
// encrypted and unencrypted storage then take the careful road.
#include "stratum_export.h"
#include <QString>

namespace Stratum {
class StorageAccess;

class STRATUM_EXPORT Device
{
public:
    // An invalid device.
    Device();

    // The device holding the storage that the path lies on; invalid when none is known.
    static Device storageAccessFromPath(const QString &path);

    bool isValid() const;
    // The device's storage interface; null for an invalid device.
    const StorageAccess *storageAccess() const;

private:
    const StorageAccess *m_storage = nullptr;
};
} // namespace Stratum
