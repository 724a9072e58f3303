#pragma once
// The application database as a whole. It is read from a cache in the generic cache folder while
// every applications folder, desktop file and "mimeapps.list" is as the cache recorded it, and
// rebuilt otherwise. Once read, a watcher in the main thread follows the sources: each burst of
// changes gives one rebuild and then databaseChanged.
//
// Queries (MService, MApplicationTrader, MServiceGroup) may come from any thread; each sees one
// whole snapshot of the database.
#include "mservice_export.h"
#include <QObject>

class MSERVICE_EXPORT MSycoca : public QObject
{
    Q_OBJECT
public:
    // The process's object, living in the main thread.
    static MSycoca *self();

    // Reads the sources now and rebuilds when they changed since the database was read; for a
    // caller that changed them and cannot wait for the watcher. Emits databaseChanged on a change.
    void ensureCacheValid();

    // Builds the database from its sources and writes the cache, whatever the cache says. False
    // when the cache could not be written (the new database is used all the same).
    static bool rebuildCache();

    // The cache file for the current environment.
    static QString absoluteFilePath();

Q_SIGNALS:
    void databaseChanged();

private:
    MSycoca();
    friend class MSycocaPrivate;
};
