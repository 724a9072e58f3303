/*
 * Answers by filtering the lists that the application database hands out, keeping their order.
 */
#include "mapplicationtrader.h"
#include "msycoca_p.h"

namespace MApplicationTrader {

MService::List query(const FilterFunc &filter)
{
    MService::List result;
    for (const MService::Ptr &service : MSycocaPrivate::database()->allServices()) {
        // Calling an empty std::function throws, so the filter is tested first; without one, every
        // application passes.
        if (service->isApplication() && (!filter || filter(service))) {
            result << service;
        }
    }
    return result;
}

MService::Ptr preferredService(const QString &mimeType)
{
    const MService::List offers = MSycocaPrivate::database()->servicesForMimeType(mimeType);
    return offers.isEmpty() ? MService::Ptr() : offers.constFirst();
}

MService::List queryByMimeType(const QString &mimeType, const FilterFunc &filter)
{
    MService::List offers = MSycocaPrivate::database()->servicesForMimeType(mimeType);
    if (filter) {
        // removeIf keeps the order of what remains, so the best offer still comes first.
        offers.removeIf([&filter](const MService::Ptr &service) { return !filter(service); });
    }
    return offers;
}
} // namespace MApplicationTrader
