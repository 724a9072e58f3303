#include "msycoca.h"
#include "mdirwatch.h"
#include "mfileutils.h"
#include "mservicelogging_p.h"
#include "msycoca_p.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {
// A cache is a few megabytes for thousands of applications; far larger is no cache of ours.
constexpr qint64 MaxCacheSize = 256 << 20;
// Reports closer than this belong to one burst; a burst rebuilds at the latest after the maximum.
constexpr int BurstQuietMs = 100;
constexpr int BurstMaximumMs = 1000;

struct State
{
    QMutex mutex; // guards `current`
    std::shared_ptr<const MSycocaDatabase> current;
    QMutex buildMutex; // one reader or builder of the sources at a time
};

// Never destroyed: queries during process exit still find it.
State &state()
{
    static State *instance = new State;
    return *instance;
}

std::shared_ptr<MSycocaDatabase> readCache(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        return nullptr;
    }
    QByteArray data;
    QString error;
    if (!MFileUtils::readRegularFile(path, MaxCacheSize, &data, &error)) {
        qCInfo(logCategoryService) << "Cannot read the application cache" << path << ":" << error << "; rebuilding";
        return nullptr;
    }
    auto db = MSycocaDatabase::fromCache(data, &error);
    if (!db) {
        qCInfo(logCategoryService) << "Ignoring the application cache" << path << ":" << error << "; rebuilding";
    }
    return db;
}

bool writeCache(const MSycocaDatabase &db, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Not synced to disk: a cache that a crash cut short fails its checks and is rebuilt. It
    // names the user's applications and files, so a new one is the user's alone.
    QString error;
    if (!MFileUtils::replaceFile(path, db.toCache(), MFileUtils::ReplaceFlag::NoFlags, &error)) {
        qCWarning(logCategoryService) << "Cannot write the application cache" << path << ":" << error;
        return false;
    }
    return true;
}

QString cachePathFor(const MSycocaDatabase::Locations &locations)
{
    // One cache per set of folders, so programs with other XDG folders do not take turns
    // rebuilding one file.
    const QByteArray hash = QCryptographicHash::hash(locations.key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/msycoca6_")
           + QString::fromLatin1(hash.left(16));
}

// Called with the build mutex held: a valid cache, else a new build written to the cache.
std::shared_ptr<const MSycocaDatabase> loadOrBuild(const MSycocaDatabase::Locations &locations, bool force,
                                                   bool *written = nullptr)
{
    const QString path = cachePathFor(locations);
    if (!force) {
        auto cached = readCache(path);
        if (cached && cached->isCurrent(locations)) {
            return cached;
        }
    }
    auto built = MSycocaDatabase::build(locations);
    const bool ok = writeCache(*built, path);
    if (written) {
        *written = ok;
    }
    return built;
}

void setCurrent(const std::shared_ptr<const MSycocaDatabase> &db)
{
    std::shared_ptr<const MSycocaDatabase> old;
    {
        QMutexLocker locker(&state().mutex);
        old = std::exchange(state().current, db);
    }
    // Freeing thousands of services takes a while: not with the readers' mutex held.
    old.reset();
    // Follow the new snapshot's sources, from the main thread that owns the watcher.
    MSycoca *sycoca = MSycoca::self();
    QMetaObject::invokeMethod(
        sycoca,
        [sycoca, folders = db->watchedFolders(), files = db->watchedFiles()] {
            static QSet<QString> watchedFolders;
            static QSet<QString> watchedFiles;
            MDirWatch *watch = MDirWatch::self();
            static bool connected = false;
            if (!connected) {
                connected = true;
                auto *timer = new QTimer(sycoca);
                static QElapsedTimer burst;
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, sycoca, [sycoca] {
                    burst.invalidate();
                    sycoca->ensureCacheValid();
                });
                const auto report = [timer] {
                    if (!burst.isValid()) {
                        burst.start();
                    }
                    timer->start(int(std::clamp<qint64>(BurstMaximumMs - burst.elapsed(), 0, BurstQuietMs)));
                };
                QObject::connect(watch, &MDirWatch::created, sycoca, report);
                QObject::connect(watch, &MDirWatch::deleted, sycoca, report);
                QObject::connect(watch, &MDirWatch::dirty, sycoca, report);
            }
            const QSet<QString> newFolders(folders.cbegin(), folders.cend());
            const QSet<QString> newFiles(files.cbegin(), files.cend());
            for (const QString &folder : watchedFolders - newFolders) {
                watch->removeDir(folder);
            }
            for (const QString &folder : newFolders - watchedFolders) {
                watch->addDir(folder);
            }
            for (const QString &file : watchedFiles - newFiles) {
                watch->removeFile(file);
            }
            for (const QString &file : newFiles - watchedFiles) {
                watch->addFile(file);
            }
            watchedFolders = newFolders;
            watchedFiles = newFiles;
        },
        Qt::QueuedConnection);
}
} // namespace

std::shared_ptr<const MSycocaDatabase> MSycocaPrivate::database()
{
    State &s = state();
    {
        QMutexLocker locker(&s.mutex);
        if (s.current) {
            return s.current;
        }
    }
    QMutexLocker building(&s.buildMutex);
    {
        QMutexLocker locker(&s.mutex);
        if (s.current) {
            return s.current;
        }
    }
    const auto db = loadOrBuild(MSycocaDatabase::currentLocations(), false);
    setCurrent(db);
    return db;
}

bool MSycocaPrivate::refresh()
{
    State &s = state();
    QMutexLocker building(&s.buildMutex);
    std::shared_ptr<const MSycocaDatabase> old;
    {
        QMutexLocker locker(&s.mutex);
        old = s.current;
    }
    const MSycocaDatabase::Locations locations = MSycocaDatabase::currentLocations();
    if (old && old->isCurrent(locations)) {
        return false;
    }
    const auto db = loadOrBuild(locations, false);
    setCurrent(db);
    // Nobody read the old one: nothing changed for anyone.
    return old && !old->hasSameContent(*db);
}

MSycoca::MSycoca() = default;

MSycoca *MSycoca::self()
{
    static MSycoca *instance = [] {
        auto *sycoca = new MSycoca;
        // The watcher belongs to a thread that lives as long as the process.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            sycoca->moveToThread(app->thread());
        }
        return sycoca;
    }();
    return instance;
}

void MSycoca::ensureCacheValid()
{
    if (MSycocaPrivate::refresh()) {
        Q_EMIT databaseChanged();
    }
}

bool MSycoca::rebuildCache()
{
    State &s = state();
    QMutexLocker building(&s.buildMutex);
    const MSycocaDatabase::Locations locations = MSycocaDatabase::currentLocations();
    bool written = false;
    const auto db = loadOrBuild(locations, true, &written);
    building.unlock();
    setCurrent(db);
    return written;
}

QString MSycoca::absoluteFilePath()
{
    return cachePathFor(MSycocaDatabase::currentLocations());
}
