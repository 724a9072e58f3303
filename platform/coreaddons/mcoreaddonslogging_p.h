#pragma once
// The core add-ons report skipped plug-ins in the same category as the core library, so one
// logging rule covers every plug-in that did not load.
#include <QLoggingCategory>

const QLoggingCategory &logCategoryCoreAddons();
