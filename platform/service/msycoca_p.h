#pragma once
#include "msycoca.h"
#include "msycocadatabase_p.h"

#include <memory>

class QTimer;

class MSERVICE_TESTS_EXPORT MSycocaPrivate
{
public:
    // The current snapshot, read or built on first use; never null.
    static std::shared_ptr<const MSycocaDatabase> database();
    // Replaces the snapshot when its sources changed; true when a snapshot with other content
    // came in.
    static bool refresh();
};
