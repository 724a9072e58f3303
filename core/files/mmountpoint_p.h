#pragma once
#include "mmountpoint.h"
#include "mmounttable.h"

// Mount points from parsed mount-table entries; what currentMountPoints() builds from the real table.
TOVOCORE_TESTS_EXPORT MMountPoint::List mountPointsFromTable(const QList<MMountTableEntry> &table,
                                                             MMountPoint::DetailsNeededFlags details);
