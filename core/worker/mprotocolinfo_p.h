/*
 * Plain data with one constructor: MProtocolInfoFactory builds a record for each protocol it
 * accepts and hands it out as a shared pointer to const, so threads read its fields without a
 * lock.
 */
#pragma once
// One protocol's record, built once from its plug-in's metadata and never changed afterwards.
#include "mprotocolinfo.h"
#include <QJsonObject>

class MProtocolInfoPrivate
{
public:
    // The factory passes the plug-in's file name as exec and the JSON object declared under this
    // name as json.
    MProtocolInfoPrivate(const QString &name, const QString &exec, const QJsonObject &json);

    QString name;
    QString exec;
    MProtocolInfo::IoType inputType;
    MProtocolInfo::IoType outputType;
    QStringList listing;
    // Bit-fields have no address, so no pointer to member can select one; MProtocolManager reads
    // them through lambdas.
    bool isSourceProtocol : 1;
    bool isHelperProtocol : 1;
    bool supportsListing : 1;
    bool supportsReading : 1;
    bool supportsWriting : 1;
    bool supportsMakeDir : 1;
    bool supportsDeleting : 1;
    bool supportsLinking : 1;
    bool supportsMoving : 1;
    bool supportsOpening : 1;
    bool supportsTruncating : 1;
    bool determineMimetypeFromExtension : 1;
    bool canCopyFromFile : 1;
    bool canCopyToFile : 1;
    bool showPreviews : 1;
    bool canRenameFromFile : 1;
    bool canRenameToFile : 1;
    bool canDeleteRecursive : 1;
    bool supportsPermissions : 1;
    QString defaultMimetype;
    QString icon;
    QString config;
    int maxWorkers;
    QString docPath;
    QString protocolClass;
    QStringList archiveMimetypes;
    MProtocolInfo::ExtraFieldList extraFields;
    MProtocolInfo::CopyNameSource fileNameUsedForCopying;
    QStringList capabilities;
    QString proxyProtocol;
    int maxWorkersPerHost;
};
