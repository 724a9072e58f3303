#pragma once
// Reads the multi-status answer of a PROPFIND into entries. The server's word is checked: hrefs
// outside the collection and names that decode to "/", NUL, "." or ".." are skipped and logged.
#include "udsentry.h"
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Tovo {

struct DavListing
{
    // The entry of the URL itself (Depth 0 or the collection of a Depth 1 answer); empty when
    // the answer holds none.
    UDSEntry self;
    // The members of the collection, for a listing.
    UDSEntryList children;
    // How many responses were skipped as unsafe or outside the collection.
    int skipped = 0;
};

// False with a reason in error when the answer is not well-formed multi-status XML.
bool parseDavMultiStatus(const QByteArray &xml, const QUrl &url, DavListing *listing, QString *error);
} // namespace Tovo
