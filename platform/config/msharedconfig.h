#pragma once
// A reference-counted configuration. openConfig hands out one object per file name, open mode and
// location while anybody holds it, so every user sees the same unsynced writes.
#include "mconfig.h"
#include <QExplicitlySharedDataPointer>
#include <QSharedData>

class MCONFIGCORE_EXPORT MSharedConfig : public MConfig, public QSharedData
{
public:
    using Ptr = QExplicitlySharedDataPointer<MSharedConfig>;

    // An empty file name is the application's own configuration.
    static Ptr openConfig(const QString &fileName = QString(), OpenFlags mode = FullConfig,
                          QStandardPaths::StandardLocation type = QStandardPaths::GenericConfigLocation);
    // The application's state file (what it remembers between runs, as opposed to what the user
    // set): "<application name>staterc", or `fileName`, in $XDG_STATE_HOME (~/.local/state).
    static Ptr openStateConfig(const QString &fileName = QString());
    ~MSharedConfig() override;

protected:
    bool isShared() const override;

private:
    MSharedConfig(const QString &fileName, OpenFlags mode, QStandardPaths::StandardLocation type);
};

using MSharedConfigPtr = MSharedConfig::Ptr;
