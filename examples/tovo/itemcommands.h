// File items as the example client prints them.
#pragma once

#include <QString>

class MFileItem;

namespace Example {
// One line of a long listing: permissions, owner, group, size, modification time, name and, for
// a link, "-> target".
QString longListingLine(const MFileItem &item);
} // namespace Example
