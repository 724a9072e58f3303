#pragma once
// Which details a stat or a listing asks for. The application side passes the mask to the
// worker unchanged as the "details" metadata, in decimal; the worker decides which entry fields
// each bit brings. The values travel on the wire: never renumber.
#include <QFlags>

namespace Tovo {

enum StatDetail {
    StatNoDetails = 0x0,
    StatBasic = 0x1, // name, type, size, access bits
    StatUser = 0x2, // owner and group
    StatTime = 0x4, // modification, access and creation times
    StatResolveSymlink = 0x8, // a link's target
    StatAcl = 0x10, // access control lists
    StatInode = 0x20, // device and inode numbers
    StatRecursiveSize = 0x40, // the size of a folder's whole tree
    StatMimeType = 0x80, // the MIME type
    StatDefaultDetails = StatBasic | StatUser | StatTime | StatAcl | StatResolveSymlink,
};
Q_DECLARE_FLAGS(StatDetails, StatDetail)
Q_DECLARE_OPERATORS_FOR_FLAGS(StatDetails)

} // namespace Tovo
