#pragma once
// What the worker plug-ins say about the protocols they serve, read from their metadata.
//
// Every function may be called from any thread. A protocol is named by its scheme as QUrl reports
// it. Unless noted, a lookup of a protocol that no plug-in declares rescans the plug-ins, at most
// once in a short interval.
#include "tovocore_export.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class TOVOCORE_EXPORT MProtocolInfo
{
public:
    enum IoType {
        IoStream = 0, // "stream"
        IoFilesystem = 1, // "filesystem"
        IoNone = 2,
    };

    // How a copy from the protocol names the destination file.
    enum CopyNameSource {
        CopyNameFromName = 0, // the entry's name
        CopyNameFromUrl = 1, // the source URL's file name
        CopyNameFromDisplayName = 2, // the entry's display name
    };

    // An extra column of the protocol's listings.
    struct ExtraField
    {
        QString name; // translated
        int type = 0; // Qt meta-type id, 0 when the metadata named an unknown type
    };
    using ExtraFieldList = QList<ExtraField>;

    // Every protocol any plug-in declares (in no particular order); never rescans for a miss.
    static QStringList protocols();
    static bool isKnownProtocol(const QUrl &url);
    // Rescans for a miss only when `updateCacheIfNotfound` is set.
    static bool isKnownProtocol(const QString &protocol, bool updateCacheIfNotfound = true);
    // The plug-in file that serves the protocol.
    static QString exec(const QString &protocol);
    static bool isFilterProtocol(const QString &protocol);
    static bool isFilterProtocol(const QUrl &url);
    static bool isHelperProtocol(const QString &protocol);
    static bool isHelperProtocol(const QUrl &url);
    // For an unknown protocol, the icon of the application preferred for "x-scheme-handler/<protocol>".
    static QString icon(const QString &protocol);
    // The name of the protocol's configuration file, "tovo_<config>rc".
    static QString config(const QString &protocol);
    static int maxWorkers(const QString &protocol);
    static int maxWorkersPerHost(const QString &protocol);
    static bool determineMimetypeFromExtension(const QString &protocol);
    static ExtraFieldList extraFields(const QUrl &url);
    static QString defaultMimetype(const QString &protocol);
    static QString docPath(const QString &protocol);
    // Such as ":local" or ":internet".
    static QString protocolClass(const QString &protocol);
    // The user's choice in the "PreviewSettings" group of the application's configuration.
    static bool showFilePreview(const QString &protocol);
    static QStringList capabilities(const QString &protocol);
    static QStringList archiveMimetypes(const QString &protocol);
    static QString proxiedBy(const QString &protocol);

private:
    MProtocolInfo() = delete;
};

Q_DECLARE_TYPEINFO(MProtocolInfo::ExtraField, Q_RELOCATABLE_TYPE);
