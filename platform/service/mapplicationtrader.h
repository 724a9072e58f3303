#pragma once
// Queries of the application database.
#include "mservice.h"
#include "mservice_export.h"

namespace MApplicationTrader {
// The application preferred for a MIME type, or none. This build has no application database,
// so the answer is always none.
MSERVICE_EXPORT MService::Ptr preferredService(const QString &mimeType);
} // namespace MApplicationTrader
