#include "msandbox.h"
#include "msandbox_p.h"

#include <QFileInfo>

bool msandbox_force_inside_for_testing = false;

namespace MSandbox {
bool isInside()
{
    if (msandbox_force_inside_for_testing) {
        return true;
    }
    // A sandbox is set up before the process starts and never left, so one look is enough.
    static const bool inside =
        QFileInfo::exists(QStringLiteral("/.flatpak-info")) || !qEnvironmentVariableIsEmpty("SNAP");
    return inside;
}
} // namespace MSandbox
