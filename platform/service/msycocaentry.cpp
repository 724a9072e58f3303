/*
 * Defines the destructor and a copy whose reference count starts at zero.
 */
#include "msycocaentry.h"

MSycocaEntry::~MSycocaEntry() = default;

MSycocaEntry::MSycocaEntry(const MSycocaEntry &other)
    : QSharedData(other)
{ }
