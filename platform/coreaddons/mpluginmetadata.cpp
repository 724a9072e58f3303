/*
 * Reads the JSON embedded in Qt plug-in files and gathers the plug-ins of a set of folders, one
 * for each id. findPlugins() builds an object from each library file it meets and keeps those that
 * pass its checks; findInstalledPlugins() runs it a second time for a further folder where needed.
 * The value() overloads turn JSON values into the asked type, and name() and mimeTypes() rest on
 * them. Copies share one private object, which nothing here changes after construction.
 */
#include "mpluginmetadata.h"

#include "mcanonicalpath_p.h"
#include "mcoreaddonslogging_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QLibrary>
#include <QPluginLoader>
#include <QSet>

class MPluginMetaDataPrivate : public QSharedData
{
public:
    QString fileName;
    QString pluginId;
    QJsonObject rawData;
    // Kept apart from `rawData`, because a plug-in without metadata of its own is valid with an
    // empty object.
    bool valid = false;
};

// The private object exists even here, so the getters need no null check; the result is invalid
// and has an empty file name and id.
MPluginMetaData::MPluginMetaData()
    : d(new MPluginMetaDataPrivate)
{ }

MPluginMetaData::MPluginMetaData(const QString &fileName)
    : d(new MPluginMetaDataPrivate)
{
    const QFileInfo info(fileName);
    // Path and id are set before the file is read, so an invalid object can still name its file.
    // Only the last suffix is cut: "a.b.so" has the id "a.b".
    d->fileName = info.absoluteFilePath();
    d->pluginId = info.completeBaseName();
    // QPluginLoader reads the metadata section of the file; the library is not loaded.
    const QJsonObject metaData = QPluginLoader(d->fileName).metaData();
    // Qt's outer object also holds entries such as the IID, so it is empty only when no plug-in
    // metadata could be read. A missing "MetaData" key below just gives an empty object.
    if (metaData.isEmpty()) {
        return;
    }
    d->valid = true;
    d->rawData = metaData.value(QLatin1String("MetaData")).toObject();
}

MPluginMetaData::MPluginMetaData(const QJsonObject &metaData, const QString &fileName)
    : d(new MPluginMetaDataPrivate)
{
    const QFileInfo info(fileName);
    d->fileName = info.absoluteFilePath();
    d->pluginId = info.completeBaseName();
    d->rawData = metaData;
    // Valid without looking at the file: a wrong path shows up only when the plug-in is loaded.
    d->valid = true;
}

// Defaulted here because copying and destroying the shared pointer need the complete private
// class.
MPluginMetaData::MPluginMetaData(const MPluginMetaData &other) = default;
MPluginMetaData &MPluginMetaData::operator=(const MPluginMetaData &other) = default;
MPluginMetaData::~MPluginMetaData() = default;

QList<MPluginMetaData> MPluginMetaData::findPlugins(const QString &directory,
                                                    std::function<bool(const MPluginMetaData &)> filter,
                                                    MPluginMetaDataOptions options)
{
    QStringList folders;
    if (QDir::isAbsolutePath(directory)) {
        folders << directory;
    } else {
        const QStringList libraryPaths = QCoreApplication::libraryPaths();
        for (const QString &path : libraryPaths) {
            folders << path + QLatin1Char('/') + directory;
        }
    }

    QList<MPluginMetaData> plugins;
    QSet<QString> seenFolders;
    QSet<QString> seenIds;
    for (const QString &folder : std::as_const(folders)) {
        const QString canonical = MCoreAddonsPrivate::canonicalFilePath(folder);
        // Canonical paths make two library paths that lead to one folder count once.
        if (canonical.isEmpty() || seenFolders.contains(canonical)) {
            continue;
        }
        seenFolders.insert(canonical);
        const QFileInfoList files = QDir(canonical).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo &file : files) {
            // Goes by the file name alone, which spares opening files that cannot be libraries.
            if (!QLibrary::isLibrary(file.fileName())) {
                continue;
            }
            MPluginMetaData plugin(file.absoluteFilePath());
            if (!plugin.isValid()) {
                qCInfo(logCategoryCoreAddons) << "Skipping" << file.absoluteFilePath() << ": not a plug-in";
                continue;
            }
            if (plugin.rawData().isEmpty() && !(options & AllowEmptyMetaData)) {
                qCDebug(logCategoryCoreAddons) << "Skipping" << file.absoluteFilePath() << ": no metadata";
                continue;
            }
            // The id is noted only after the filter has accepted the plug-in, so a refused one
            // does not hide the same id in a later folder. The filter is not asked about ids
            // already taken.
            if (seenIds.contains(plugin.pluginId()) || (filter && !filter(plugin))) {
                continue;
            }
            seenIds.insert(plugin.pluginId());
            plugins << plugin;
        }
    }
    return plugins;
}

QList<MPluginMetaData> MPluginMetaData::findInstalledPlugins(const QString &directory,
                                                             const QString &installedPluginFolder)
{
    QList<MPluginMetaData> plugins = findPlugins(directory);
    if (installedPluginFolder.isEmpty()) {
        return plugins;
    }
    const QString canonical =
        MCoreAddonsPrivate::canonicalFilePath(installedPluginFolder + QLatin1Char('/') + directory);
    if (canonical.isEmpty()) {
        return plugins;
    }
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    for (const QString &path : libraryPaths) {
        // The folder is already on Qt's plug-in path, so the search above has covered it and a
        // second one would add nothing.
        if (MCoreAddonsPrivate::canonicalFilePath(path + QLatin1Char('/') + directory) == canonical) {
            return plugins;
        }
    }
    QSet<QString> ids;
    for (const MPluginMetaData &plugin : std::as_const(plugins)) {
        ids.insert(plugin.pluginId());
    }
    // An absolute path makes findPlugins() look in this folder alone. It returns each id once, so
    // `ids` need not grow in the loop below.
    const QList<MPluginMetaData> installed = findPlugins(canonical);
    for (const MPluginMetaData &plugin : installed) {
        if (!ids.contains(plugin.pluginId())) {
            plugins << plugin;
        }
    }
    return plugins;
}

bool MPluginMetaData::isValid() const
{
    return d->valid;
}

QString MPluginMetaData::fileName() const
{
    return d->fileName;
}

QString MPluginMetaData::pluginId() const
{
    return d->pluginId;
}

QJsonObject MPluginMetaData::rawData() const
{
    return d->rawData;
}

QString MPluginMetaData::name() const
{
    const QString name = value(QStringLiteral("Name"));
    // An empty "Name" counts as none.
    return name.isEmpty() ? d->pluginId : name;
}

QStringList MPluginMetaData::mimeTypes() const
{
    // A single text such as "text/plain" becomes a list of one.
    return value(QStringLiteral("MimeTypes"), QStringList());
}

QString MPluginMetaData::value(const QString &key, const QString &defaultValue) const
{
    // The number 2 reads as "2" and a boolean as "true" or "false"; arrays, objects and null give
    // the default.
    const QJsonValue value = d->rawData.value(key);
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble());
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return defaultValue;
}

// Without this overload a string literal as default would pick the bool one, since C++ prefers the
// built-in conversion from pointer to bool over making a QString.
QString MPluginMetaData::value(const QString &key, const char *defaultValue) const
{
    return value(key, QString::fromUtf8(defaultValue));
}

bool MPluginMetaData::value(const QString &key, bool defaultValue) const
{
    const QJsonValue value = d->rawData.value(key);
    if (value.isBool()) {
        return value.toBool();
    }
    // " True " and "1" read as true, "FALSE" and "0" as false. Other text, such as "yes", gives
    // the default, and so does a JSON number.
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1")) {
            return true;
        }
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")) {
            return false;
        }
    }
    return defaultValue;
}

QStringList MPluginMetaData::value(const QString &key, const QStringList &defaultValue) const
{
    const QJsonValue value = d->rawData.value(key);
    // Items that are not text are dropped: ["a", 1, "b"] gives a and b. An empty array gives an
    // empty list, not the default, so a plug-in can state that it has none.
    if (value.isArray()) {
        QStringList list;
        const QJsonArray array = value.toArray();
        for (const QJsonValue &item : array) {
            if (item.isString()) {
                list << item.toString();
            }
        }
        return list;
    }
    if (value.isString()) {
        // The text is taken whole, as one item; separators in it are not split.
        return {value.toString()};
    }
    return defaultValue;
}
