/*
 * Creates each category at the first call, in a function-local static whose initialization C++
 * makes thread-safe.
 */
#include "tovoguilogging_p.h"

const QLoggingCategory &logCategoryGui()
{
    static const QLoggingCategory category("wv.tovo.gui", QtInfoMsg);
    return category;
}

const QLoggingCategory &logCategoryFavIcons()
{
    static const QLoggingCategory category("wv.tovo.gui.favicons", QtInfoMsg);
    return category;
}
