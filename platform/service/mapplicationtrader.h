#pragma once
// Which installed applications open a MIME type or URL scheme ("x-scheme-handler/<scheme>"),
// best first. The order follows the "mimeapps.list" files of the configuration folders, then of
// the applications folders, strongest first: their "Default Applications", then "Added
// Associations", then the applications whose "MimeType" lists the type, less every "Removed
// Associations"; aliases count as their type, and the type's ancestors follow it.
#include "mservice.h"
#include "mservice_export.h"

#include <functional>

namespace MApplicationTrader {
using FilterFunc = std::function<bool(const MService::Ptr &)>;

// Every application that passes the filter.
MSERVICE_EXPORT MService::List query(const FilterFunc &filter);
// The best application for the type, or none.
MSERVICE_EXPORT MService::Ptr preferredService(const QString &mimeType);
// The applications for the type, best first, that pass the filter (all when it is empty).
MSERVICE_EXPORT MService::List queryByMimeType(const QString &mimeType, const FilterFunc &filter = FilterFunc());
} // namespace MApplicationTrader
