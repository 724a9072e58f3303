#pragma once
// What a plug-in says about itself in its embedded JSON, read without loading the plug-in.
#include "mcoreaddons_export.h"
#include <QJsonObject>
#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <functional>

class MPluginMetaDataPrivate;

class MCOREADDONS_EXPORT MPluginMetaData
{
public:
    enum MPluginMetaDataOption {
        // Also return plug-ins whose metadata object is empty.
        AllowEmptyMetaData = 0x1,
    };
    Q_DECLARE_FLAGS(MPluginMetaDataOptions, MPluginMetaDataOption)

    MPluginMetaData();
    // Reads the metadata of the plug-in file; invalid when it is not a Qt plug-in.
    explicit MPluginMetaData(const QString &fileName);
    MPluginMetaData(const QJsonObject &metaData, const QString &fileName);
    MPluginMetaData(const MPluginMetaData &other);
    MPluginMetaData &operator=(const MPluginMetaData &other);
    ~MPluginMetaData();

    // Every plug-in in the folder `directory` below each of QCoreApplication::libraryPaths() (or in
    // `directory` itself when absolute), in the order of those paths and, within one folder, by file
    // name. A plug-in id found in an earlier path hides the same id later. Files that are not
    // plug-ins are skipped with a log line.
    static QList<MPluginMetaData> findPlugins(const QString &directory,
                                              std::function<bool(const MPluginMetaData &)> filter = {},
                                              MPluginMetaDataOptions options = {});

    // The plug-ins of `directory` on Qt's plug-in path as findPlugins gives them, then those in
    // `installedPluginFolder` + "/" + `directory` whose ids the path does not already hold: how a
    // library finds the plug-ins installed with it, with no set-up by the application.
    static QList<MPluginMetaData> findInstalledPlugins(const QString &directory, const QString &installedPluginFolder);

    bool isValid() const;
    // The plug-in file's absolute path.
    QString fileName() const;
    // The file's base name without its suffix.
    QString pluginId() const;
    // The plug-in's own JSON object (what its metadata file held).
    QJsonObject rawData() const;

    // The "Name" text; the plug-in id when there is none.
    QString name() const;
    // The "MimeTypes" list.
    QStringList mimeTypes() const;

    // A top-level key of the metadata, or the default when it is absent or of another kind.
    // Desktop-file converters write every value as text, so "true"/"false" and a text holding one
    // list item are read as well.
    QString value(const QString &key, const QString &defaultValue = QString()) const;
    QString value(const QString &key, const char *defaultValue) const;
    bool value(const QString &key, bool defaultValue) const;
    QStringList value(const QString &key, const QStringList &defaultValue) const;

private:
    QSharedDataPointer<MPluginMetaDataPrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MPluginMetaData::MPluginMetaDataOptions)
