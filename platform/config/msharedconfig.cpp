#include "msharedconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <tuple>
#include <vector>

namespace {
struct OpenConfig
{
    QString fileName;
    MConfig::OpenFlags mode;
    QStandardPaths::StandardLocation type;
    MSharedConfig *config;
};

// The live shared configurations. Entries do not hold a reference: an object leaves the list in
// its destructor.
struct Registry
{
    QMutex mutex;
    std::vector<OpenConfig> open;
};

// Never destroyed: shared configurations held by other process-wide objects leave it at exit.
Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

// Takes a reference unless the count already reached zero (the object is on its way out).
bool refUnlessDying(QAtomicInt &ref)
{
    int current = ref.loadRelaxed();
    while (current > 0) {
        if (ref.testAndSetOrdered(current, current + 1, current)) {
            return true;
        }
    }
    return false;
}
} // namespace

MSharedConfig::MSharedConfig(const QString &fileName, OpenFlags mode, QStandardPaths::StandardLocation type)
    : MConfig(fileName, mode, type)
{ }

MSharedConfig::~MSharedConfig()
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    for (auto it = r.open.begin(); it != r.open.end(); ++it) {
        if (it->config == this) {
            r.open.erase(it);
            break;
        }
    }
}

MSharedConfig::Ptr MSharedConfig::openConfig(const QString &fileName, OpenFlags mode,
                                             QStandardPaths::StandardLocation type)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    for (const OpenConfig &entry : r.open) {
        if (entry.fileName == fileName && entry.mode == mode && entry.type == type
            && refUnlessDying(entry.config->ref)) {
            Ptr result(entry.config); // takes a second reference
            entry.config->ref.deref();
            return result;
        }
    }
    auto *config = new MSharedConfig(fileName, mode, type);
    r.open.push_back({fileName, mode, type, config});
    return Ptr(config);
}

MSharedConfig::Ptr MSharedConfig::openStateConfig(const QString &fileName)
{
    QString name = fileName;
    if (name.isEmpty()) {
        name = QCoreApplication::applicationName() + QLatin1String("staterc");
    }
    if (QDir::isAbsolutePath(name)) {
        return openConfig(name, SimpleConfig);
    }
    // This Qt has no standard location for state; follow the XDG rule, and keep tests in their
    // own tree like the other locations of the test mode.
    QString folder;
    if (QStandardPaths::isTestModeEnabled()) {
        folder = QDir::homePath() + QLatin1String("/.qttest/state");
    } else {
        folder = qEnvironmentVariable("XDG_STATE_HOME");
        if (!QDir::isAbsolutePath(folder)) {
            folder = QDir::homePath() + QLatin1String("/.local/state");
        }
    }
    return openConfig(folder + QLatin1Char('/') + name, SimpleConfig);
}

bool MSharedConfig::isShared() const
{
    return true;
}
