#include "tovoguilogging_p.h"

const QLoggingCategory &logCategoryGui()
{
    static const QLoggingCategory category("wv.tovo.gui", QtInfoMsg);
    return category;
}
