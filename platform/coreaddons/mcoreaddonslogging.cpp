/*
 * Creates the logging category on first use, with debug messages off by default.
 */
#include "mcoreaddonslogging_p.h"

const QLoggingCategory &logCategoryCoreAddons()
{
    static const QLoggingCategory category("wv.tovo.core", QtInfoMsg);
    return category;
}
