/*
 * Holds the one category object, enabled from info level up.
 */
#include "mconfiglogging_p.h"

const QLoggingCategory &logCategoryConfig()
{
    static const QLoggingCategory category("wv.tovo.core", QtInfoMsg);
    return category;
}
