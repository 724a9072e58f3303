#pragma once
// The process-wide settings file "tovoslaverc" under its mutex. Both the protocol settings
// (MProtocolManager) and the worker configuration read it; it uses neither, so the protocol
// settings can build on the worker configuration without a circle.
#include "msharedconfig.h"
#include "tovocore_export.h"
#include <QMap>
#include <QMutex>
#include <QString>

// The time-outs of "tovoslaverc" never go below this many seconds, wherever they are read.
constexpr int MinimumTimeout = 2;

class MProtocolManagerPrivate
{
public:
    // Null once destroyed at process exit.
    static MProtocolManagerPrivate *self();
    ~MProtocolManagerPrivate();

    // The "<default>" group of "tovoslaverc", for the worker configuration.
    QMap<QString, QString> defaultSettings();

    QMutex mutex;
    MSharedConfig::Ptr settings; // opened on first need
    QMap<QString, QString> archiveProtocols;

    // Called with the mutex held.
    MConfig *settingsLocked();

private:
    MProtocolManagerPrivate();
};
