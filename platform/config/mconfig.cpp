/*
 * Layers settings from files and memory into one merged map that answers the reads. load() fills
 * base from the global and system files and local from the user's file. rebuildMerged() then lays
 * base, local, pending and transient over each other, strongest last. Persistent writes to a
 * file-backed object wait in pending until syncLocked() applies them to a fresh read of the user's
 * file. The MConfigPrivate methods take no lock, so their callers must hold the mutex, as the
 * MConfig methods here do.
 */
#include "mconfig.h"
#include "mconfig_p.h"
#include "mconfiggroup.h"
#include "mconfiglogging_p.h"
#include "mfileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Far above any real settings or desktop file.
constexpr qint64 MaxConfigFileSize = 8 << 20;

const QString &globalsName()
{
    static const QString name = QStringLiteral("mirevglobals");
    return name;
}

// Only adds or replaces entries; a key missing from `from` stays in `into`. Removals therefore
// cannot travel this way and are kept in pending as empty optionals.
void mergeInto(MConfigGroupMap &into, const MConfigGroupMap &from)
{
    for (auto g = from.cbegin(); g != from.cend(); ++g) {
        MConfigEntryMap &target = into[g.key()];
        for (auto e = g->cbegin(); e != g->cend(); ++e) {
            target.insert(e.key(), e.value());
        }
    }
}

// Reads one file into `into`, later files overriding earlier ones. A missing file is normal;
// anything else that stops the read is logged and skipped.
bool readFile(const QString &path, MConfigGroupMap &into)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        // Success, so that syncLocked() can go on to create the file; after false it refuses to
        // write.
        return true;
    }
    // Only regular files of bounded size: a FIFO or device in place of a configuration file
    // must neither block the reader nor feed it without end.
    QByteArray data;
    QString error;
    if (!MFileUtils::readRegularFile(path, MaxConfigFileSize, &data, &error)) {
        qCWarning(logCategoryConfig) << "Skipping configuration file" << path << ":" << error;
        return false;
    }
    mergeInto(into, MConfigParser::parse(data, path));
    return true;
}

// The files for a name, weakest first; the last one is the user's.
QStringList filesFor(const QString &name, bool cascade, QStandardPaths::StandardLocation type)
{
    if (QDir::isAbsolutePath(name)) {
        return {name};
    }
    const QString user = QStandardPaths::writableLocation(type) + QLatin1Char('/') + name;
    QStringList files;
    if (cascade) {
        const QStringList folders = QStandardPaths::standardLocations(type);
        // Qt lists the folder of highest priority first, so walking backwards puts the weakest
        // first, as the merging needs.
        for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
            const QString path = *it + QLatin1Char('/') + name;
            // The user's file is left out here and added once at the end: load() relies on it
            // being the last entry.
            if (path != user) {
                files << path;
            }
        }
    }
    files << user;
    return files;
}

} // namespace

MConfigPrivate::MConfigPrivate(const QString &file, MConfig::OpenFlags flags, QStandardPaths::StandardLocation type)
    : fileName(file),
      flags(flags),
      type(type)
{
    mainName = file;
    // For an application named "editor" the main name becomes "editorrc". With no application name
    // it stays empty, and so does the writable path.
    if (mainName.isEmpty() && flags != MConfig::SimpleConfig) {
        const QString application = QCoreApplication::applicationName();
        if (!application.isEmpty()) {
            mainName = application + QLatin1String("rc");
        }
    }
    if (!mainName.isEmpty()) {
        writableFile = QDir::isAbsolutePath(mainName)
                           ? mainName
                           : QStandardPaths::writableLocation(type) + QLatin1Char('/') + mainName;
    }
}

void MConfigPrivate::load()
{
    if (!isFileBacked() && !(flags & MConfig::IncludeGlobals)) {
        rebuildMerged(); // memory only: nothing to read
        return;
    }
    base.clear();
    const bool cascade = flags & MConfig::CascadeConfig;
    // The globals file opened as the main file must not also land in base, or a key removed from
    // it would show through again.
    if ((flags & MConfig::IncludeGlobals) && mainName != globalsName()) {
        for (const QString &path : filesFor(globalsName(), cascade, QStandardPaths::GenericConfigLocation)) {
            readFile(path, base);
        }
    }
    if (isFileBacked()) {
        QStringList files = filesFor(mainName, cascade, type);
        files.removeLast(); // the user's file is read into `local`
        for (const QString &path : std::as_const(files)) {
            readFile(path, base);
        }
        local.clear();
        readFile(writableFile, local);
    }
    // load() leaves pending and transient alone, so unsaved writes are laid over the freshly read
    // values.
    rebuildMerged();
}

void MConfigPrivate::rebuildMerged()
{
    merged = base;
    mergeInto(merged, local);
    for (auto g = pending.cbegin(); g != pending.cend(); ++g) {
        for (auto e = g->cbegin(); e != g->cend(); ++e) {
            if (e.value()) {
                merged[g.key()].insert(e.key(), *e.value());
            } else if (base.value(g.key()).contains(e.key())) {
                // The user's value is already merged in and must give way to the system one: with
                // 10 in base, 20 in local and a pending removal, merged goes from 20 back to 10.
                merged[g.key()].insert(e.key(), base.value(g.key()).value(e.key()));
            } else {
                merged[g.key()].remove(e.key());
            }
        }
    }
    mergeInto(merged, transient);
}

// An entry holding an empty string is returned as such; nullopt means that no layer has the key.
std::optional<QString> MConfigPrivate::lookup(const QString &group, const QString &key) const
{
    const auto g = merged.constFind(group);
    if (g == merged.cend()) {
        return std::nullopt;
    }
    const auto e = g->constFind(key);
    if (e == g->cend()) {
        return std::nullopt;
    }
    return *e;
}

void MConfigPrivate::write(const QString &group, const QString &key, const QString &value, bool persistent)
{
    if (!persistent) {
        // Kept out of pending, so it is never saved. Since transient is the strongest layer,
        // merged can be updated directly without a rebuild.
        transient[group].insert(key, value);
        merged[group].insert(key, value);
        return;
    }
    // A persistent write drops a transient value of the same key, which would otherwise hide the
    // new value after the next rebuild.
    const auto shadow = transient.find(group);
    if (shadow != transient.end() && shadow->remove(key) > 0) {
        // The value below the transient one decides whether this write changes anything.
        if (shadow->isEmpty()) {
            transient.erase(shadow);
        }
        // With 5 stored and 7 transient, writing 5 persistently must compare against 5, not 7;
        // after the rebuild it does, and nothing is queued.
        rebuildMerged();
    }
    const std::optional<QString> current = lookup(group, key);
    if (current && *current == value) {
        // The comparison covers the system layers too, so a value they already supply is not
        // copied into the user's file.
        return; // unchanged: nothing to write
    }
    merged[group].insert(key, value);
    if (isFileBacked()) {
        pending[group].insert(key, value);
    } else {
        local[group].insert(key, value);
    }
}

void MConfigPrivate::remove(const QString &group, const QString &key)
{
    const auto shadow = transient.find(group);
    if (shadow != transient.end()) {
        shadow->remove(key);
        if (shadow->isEmpty()) {
            transient.erase(shadow);
        }
    }
    if (isFileBacked()) {
        // The empty optional replaces any unsaved write of this key and tells syncLocked() to
        // delete it from the file.
        pending[group].insert(key, std::nullopt);
    } else {
        local[group].remove(key);
    }
    // A value of the system files shows through again.
    const auto baseGroup = base.constFind(group);
    if (baseGroup != base.cend() && baseGroup->contains(key)) {
        merged[group].insert(key, baseGroup->value(key));
        return;
    }
    const auto g = merged.find(group);
    if (g != merged.end()) {
        g->remove(key);
    }
}

void MConfigPrivate::removeGroup(const QString &group)
{
    // Taken as a copy because remove() changes merged during the loop. Entries that base also
    // holds reappear with their system values, so the group may still exist afterwards.
    const MConfigEntryMap entries = merged.value(group);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        remove(group, it.key());
    }
    if (!isFileBacked()) {
        local.remove(group);
    }
}

bool MConfigPrivate::syncLocked()
{
    if (pending.isEmpty() || !isFileBacked()) {
        return true;
    }
    // Re-read the file so changes made by others since we read it are kept.
    MConfigGroupMap current;
    // Writing after a failed read would replace the whole file with the pending entries alone. A
    // file that does not exist passes and leaves current empty.
    if (!readFile(writableFile, current)) {
        qCWarning(logCategoryConfig) << "Not writing configuration file" << writableFile
                                     << ": its current content cannot be read";
        return false;
    }
    // Touches only the keys changed here. If another process changed the same key, the pending
    // value wins; its other changes survive.
    for (auto g = pending.cbegin(); g != pending.cend(); ++g) {
        for (auto e = g->cbegin(); e != g->cend(); ++e) {
            if (e.value()) {
                current[g.key()].insert(e.key(), *e.value());
            } else if (current.contains(g.key())) {
                current[g.key()].remove(e.key());
            }
        }
    }
    const QFileInfo info(writableFile);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(logCategoryConfig) << "Cannot create the folder of configuration file" << writableFile;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failure part
    // way leaves the old content in place.
    QSaveFile file(writableFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(MConfigParser::serialize(current)) < 0 || !file.commit()) {
        qCWarning(logCategoryConfig) << "Cannot write configuration file" << writableFile << ":" << file.errorString();
        // pending is still full on every failed path, so a later sync tries the same changes
        // again.
        return false;
    }
    // Also takes over what others wrote to the file in the meantime. The system files in base are
    // not read again; only load() does that.
    local = current;
    pending.clear();
    rebuildMerged();
    return true;
}

MConfig::MConfig(const QString &file, OpenFlags mode, QStandardPaths::StandardLocation type)
    : d(new MConfigPrivate(file, mode, type))
{
    QMutexLocker locker(&d->mutex);
    d->load();
}

MConfig::~MConfig()
{
    // The last chance to save pending changes. The result is dropped, so a caller that must know
    // whether saving worked calls sync() beforehand.
    QMutexLocker locker(&d->mutex);
    d->syncLocked();
}

QString MConfig::name() const
{
    return d->fileName;
}

MConfig::OpenFlags MConfig::openFlags() const
{
    return d->flags;
}

QStandardPaths::StandardLocation MConfig::locationType() const
{
    return d->type;
}

QString MConfig::filePath() const
{
    return d->writableFile;
}

MConfigGroup MConfig::group(const QString &name)
{
    return MConfigGroup(this, name);
}

const MConfigGroup MConfig::group(const QString &name) const
{
    return MConfigGroup(this, name);
}

QStringList MConfig::groupList() const
{
    QMutexLocker locker(&d->mutex);
    QStringList groups;
    for (auto it = d->merged.cbegin(); it != d->merged.cend(); ++it) {
        // Removing the last key leaves an empty map behind in merged; such groups are not
        // reported.
        if (!it->isEmpty()) {
            groups << it.key();
        }
    }
    return groups;
}

bool MConfig::hasGroup(const QString &name) const
{
    QMutexLocker locker(&d->mutex);
    // A group exists while it holds entries.
    const auto it = d->merged.constFind(MConfigParser::normalizedGroupName(name));
    return it != d->merged.cend() && !it->isEmpty();
}

void MConfig::deleteGroup(const QString &name)
{
    QMutexLocker locker(&d->mutex);
    // The maps are searched by normalized name, and the private methods do not normalize, so it
    // has to happen before the call.
    d->removeGroup(MConfigParser::normalizedGroupName(name));
}

QMap<QString, QString> MConfig::entryMap(const QString &group) const
{
    QMutexLocker locker(&d->mutex);
    // A snapshot of all layers together, empty for an unknown group; later writes do not change
    // it.
    return d->merged.value(MConfigParser::normalizedGroupName(group));
}

bool MConfig::sync()
{
    QMutexLocker locker(&d->mutex);
    return d->syncLocked();
}

bool MConfig::isDirty() const
{
    QMutexLocker locker(&d->mutex);
    // Transient values and writes to an object without a file do not count, since neither enters
    // pending.
    return !d->pending.isEmpty();
}

void MConfig::reparseConfiguration()
{
    QMutexLocker locker(&d->mutex);
    // Saving first lets load() read these changes back along with those of others. If saving
    // fails, pending survives the load and still overrides what was read.
    d->syncLocked();
    d->load();
}

bool MConfig::isShared() const
{
    return false;
}
