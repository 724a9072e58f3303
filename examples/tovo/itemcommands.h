// File items as the example client prints them.
#pragma once

#include <QString>
#include <QUrl>

class MFileItem;
namespace Tovo {
class UDSEntry;
}

namespace Example {
// One line of a long listing: permissions, owner, group, size, modification time, `name` and,
// for a link, "-> target".
QString longListingLine(const MFileItem &item, const QString &name);

// Prints the long line of an entry listed in `folder`.
void printLongEntry(const QUrl &folder, const Tovo::UDSEntry &entry);

// Stats the URL into `item`; returns the exit status.
int statItem(const QUrl &url, MFileItem &item);

// Prints the long line of one URL, from a stat job; returns the exit status.
int printLongItem(const QUrl &url);
} // namespace Example
