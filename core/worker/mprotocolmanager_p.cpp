/*
 * Holds one lazily opened settings object and guards its lifetime: self() turns null once the
 * static instance is destroyed, and pending changes are written when the application object goes.
 */
#include "mprotocolmanager_p.h"

#include "mconfig.h"

#include <QCoreApplication>
#include <atomic>

namespace {
// Kept outside the instance so that self() can still read it after the destructor has run.
std::atomic<bool> s_managerDestroyed{false};

void flushSettings()
{
    MProtocolManagerPrivate *d = MProtocolManagerPrivate::self();
    if (!d) {
        return;
    }
    QMutexLocker locker(&d->mutex);
    if (d->settings) {
        d->settings->sync();
    }
}
} // namespace

MProtocolManagerPrivate *MProtocolManagerPrivate::self()
{
    static MProtocolManagerPrivate instance;
    return s_managerDestroyed.load() ? nullptr : &instance;
}

MProtocolManagerPrivate::MProtocolManagerPrivate()
{
    // Post routines run while QCoreApplication is being destroyed, normally before static objects
    // go.
    qAddPostRoutine(flushSettings);
}

MProtocolManagerPrivate::~MProtocolManagerPrivate()
{
    s_managerDestroyed.store(true);
}

MConfig *MProtocolManagerPrivate::settingsLocked()
{
    if (!settings) {
        settings = MSharedConfig::openConfig(QStringLiteral("tovoslaverc"), MConfig::NoGlobals);
    }
    return settings.data();
}

QMap<QString, QString> MProtocolManagerPrivate::defaultSettings()
{
    QMutexLocker locker(&mutex);
    return settingsLocked()->entryMap(QString());
}
