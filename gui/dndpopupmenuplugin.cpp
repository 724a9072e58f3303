/*
 * Gives the abstract plug-in base its constructor and defaulted destructor.
 */
#include "dndpopupmenuplugin.h"

namespace Tovo {

DndPopupMenuPlugin::DndPopupMenuPlugin(QObject *parent)
    : QObject(parent)
{ }

DndPopupMenuPlugin::~DndPopupMenuPlugin() = default;

} // namespace Tovo
