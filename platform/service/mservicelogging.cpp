/*
 * Defines the application database's logging category, silent below info level.
 */
#include "mservicelogging_p.h"

const QLoggingCategory &logCategoryService()
{
    static const QLoggingCategory category("wv.tovo.core", QtInfoMsg);
    return category;
}
