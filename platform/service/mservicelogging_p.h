#pragma once
// The application database reports skipped inputs in the core library's category, so one logging
// rule covers every skipped file.
#include <QLoggingCategory>

const QLoggingCategory &logCategoryService();
