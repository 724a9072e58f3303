/*
 * Each function hands out its own static category, built on the first call, so even code running
 * during static initialisation gets a finished object. The level passed is the lowest one enabled
 * by default; Qt's logging rules can change it.
 */
#include "tovocorelogging.h"

const QLoggingCategory &logCategoryCore()
{
    static const QLoggingCategory category("wv.tovo.core", QtInfoMsg);
    return category;
}

const QLoggingCategory &logCategoryConnection()
{
    static const QLoggingCategory category("wv.tovo.core.connection", QtWarningMsg);
    return category;
}

const QLoggingCategory &logCategoryCopyJob()
{
    static const QLoggingCategory category("wv.tovo.core.copyjob", QtWarningMsg);
    return category;
}

const QLoggingCategory &logCategoryDirLister()
{
    static const QLoggingCategory category("wv.tovo.core.dirlister", QtWarningMsg);
    return category;
}

const QLoggingCategory &logCategorySambaShare()
{
    static const QLoggingCategory category("wv.tovo.core.sambashare", QtWarningMsg);
    return category;
}
