#pragma once
// A configuration: groups of key=value entries, held in memory only or backed by files in a
// standard location.
//
// File-backed configurations read, weakest first: the global settings ("mirevglobals", with
// IncludeGlobals), the system folders of the location (with CascadeConfig, last folder first), then
// the user's file, which is also the one file written. An absolute file name is read and written
// alone. A configuration with an empty file name opened as SimpleConfig lives in memory only; with
// other flags it is the application's own file, "<application name>rc".
//
// Every member may be called from any thread.
#include "mconfigcore_export.h"
#include <QMap>
#include <QScopedPointer>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class MConfigGroup;
class MConfigPrivate;

class MCONFIGCORE_EXPORT MConfig
{
public:
    enum OpenFlag {
        IncludeGlobals = 0x01,
        CascadeConfig = 0x02,
        SimpleConfig = 0x00,
        NoCascade = IncludeGlobals,
        NoGlobals = CascadeConfig,
        FullConfig = IncludeGlobals | CascadeConfig,
    };
    Q_DECLARE_FLAGS(OpenFlags, OpenFlag)

    // How an entry is written. A write without Persistent changes what this object reads but is
    // never written to a file. Localized writes the entry under "key[locale]" for the current
    // locale (the plain key in the C locale).
    enum WriteConfigFlag {
        Persistent = 0x01,
        Localized = 0x04,
        Normal = Persistent,
    };
    Q_DECLARE_FLAGS(WriteConfigFlags, WriteConfigFlag)

    explicit MConfig(const QString &file = QString(), OpenFlags mode = FullConfig,
                     QStandardPaths::StandardLocation type = QStandardPaths::GenericConfigLocation);
    // Writes pending changes.
    virtual ~MConfig();

    QString name() const;
    OpenFlags openFlags() const;
    QStandardPaths::StandardLocation locationType() const;
    // The file that writes go to; empty for a configuration held in memory.
    QString filePath() const;

    // An empty name selects the "<default>" group.
    MConfigGroup group(const QString &name);
    const MConfigGroup group(const QString &name) const;
    QStringList groupList() const;
    // Exact, case-sensitive.
    bool hasGroup(const QString &name) const;
    void deleteGroup(const QString &name);
    QMap<QString, QString> entryMap(const QString &group = QString()) const;

    // Writes pending changes to the user's file; false when that failed (the changes stay pending).
    bool sync();
    bool isDirty() const;
    // Writes pending changes, then reads every file again.
    void reparseConfiguration();

protected:
    // Shared configurations keep themselves alive through the groups made from them.
    virtual bool isShared() const;

private:
    friend class MConfigGroup;
    Q_DISABLE_COPY(MConfig)
    QScopedPointer<MConfigPrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MConfig::OpenFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(MConfig::WriteConfigFlags)

// The name callers of the configuration library use for the common base of configurations.
using MConfigBase = MConfig;
