#pragma once
// The configuration library reports broken files in the same category as the core library, so one
// logging rule covers every skipped input.
#include <QLoggingCategory>

const QLoggingCategory &logCategoryConfig();
