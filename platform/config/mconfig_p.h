#pragma once
#include "mconfig.h"
#include "mconfigparser_p.h"
#include <QMutex>
#include <optional>

class MConfigPrivate
{
public:
    MConfigPrivate(const QString &file, MConfig::OpenFlags flags, QStandardPaths::StandardLocation type);

    // All below are called with the mutex held.
    void load();
    bool syncLocked();
    std::optional<QString> lookup(const QString &group, const QString &key) const;
    void write(const QString &group, const QString &key, const QString &value, bool persistent);
    void remove(const QString &group, const QString &key);
    void removeGroup(const QString &group);
    bool isFileBacked() const { return !writableFile.isEmpty(); }
    // Rebuilds `merged` from the layers below it.
    void rebuildMerged();

    const QString fileName;
    const MConfig::OpenFlags flags;
    const QStandardPaths::StandardLocation type;
    QString mainName; // relative or absolute name of the configuration's own file; empty: memory only
    QString writableFile;

    mutable QMutex mutex;
    MConfigGroupMap base; // globals and system files, never written
    MConfigGroupMap local; // the user's file as last read, or the entries of a memory-only config
    QMap<QString, QMap<QString, std::optional<QString>>> pending; // unsynced writes; nullopt deletes
    MConfigGroupMap transient; // writes without Persistent: read back, never written to a file
    MConfigGroupMap merged; // what reads see: base, then local, then pending, then transient
};
