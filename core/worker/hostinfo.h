#pragma once
// Host-name lookup with a small process-wide cache of successful results (fresh for 300 s).
#include "tovocore_export.h"
#include <QHostInfo>
#include <QString>

namespace Tovo {
namespace HostInfo {
// Synchronous: waits at most timeout milliseconds. A literal address is answered without a lookup;
// a time-out gives QHostInfo(-1) with the error HostNotFound. Safe to call from any thread.
TOVOCORE_EXPORT QHostInfo lookupHost(const QString &hostName, unsigned long timeout);
// A fresh cached result, or QHostInfo(-1) with the error HostNotFound.
TOVOCORE_EXPORT QHostInfo lookupCachedHostInfoFor(const QString &hostName);
// Stores a successful result (a host name and no error); anything else is ignored.
TOVOCORE_EXPORT void cacheLookup(const QHostInfo &info);
} // namespace HostInfo
} // namespace Tovo
