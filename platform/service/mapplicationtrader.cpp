#include "mapplicationtrader.h"

namespace MApplicationTrader {

MService::Ptr preferredService(const QString &mimeType)
{
    Q_UNUSED(mimeType)
    return MService::Ptr();
}
} // namespace MApplicationTrader
