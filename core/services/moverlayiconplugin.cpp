/*
 * Hands the parent to QObject; choosing overlays is left to subclasses.
 */
#include "moverlayiconplugin.h"

MOverlayIconPlugin::MOverlayIconPlugin(QObject *parent)
    : QObject(parent)
{ }

MOverlayIconPlugin::~MOverlayIconPlugin() = default;
