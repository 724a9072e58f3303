/*
 * Turns a plug-in's JSON metadata into a protocol record and answers static queries from such
 * records. The record's constructor applies the defaults and normalises values once, so the
 * queries mostly return a field as it is. Most of them go through readRecord(), which asks the
 * factory to run a small function on the record and supplies a fixed answer when there is none.
 * The icon and preview queries also consult the preferred application or the user's configuration.
 */
#include "mprotocolinfo.h"
#include "mprotocolinfofactory_p.h"
#include "tovocorelogging.h"

#include "mapplicationtrader.h"
#include "mconfiggroup.h"
#include "mjsonutils.h"
#include "msharedconfig.h"

#include <QJsonArray>
#include <QMetaType>

namespace {
// An array of strings gives its elements, a single string a list of one.
QStringList toStringList(const QJsonValue &value)
{
    // A missing key converts to an empty list, so callers need no separate check for it.
    return value.toVariant().toStringList();
}

MProtocolInfo::IoType toIoType(const QJsonValue &value)
{
    const QString text = value.toString();
    if (text == QLatin1String("stream")) {
        return MProtocolInfo::IoStream;
    }
    if (text == QLatin1String("filesystem")) {
        return MProtocolInfo::IoFilesystem;
    }
    // Reached for a missing value, one that is not a string, and any other spelling: the
    // comparison is case-sensitive, so "Stream" ends here as well.
    return MProtocolInfo::IoNone;
}

// T is deduced from the fallback value, and what read returns is converted to it. The result is
// returned by value, so callers keep no reference into the record. The true passed on asks for a
// rescan when the protocol is not found.
template<typename T, typename Read>
T readRecord(const QString &protocol, T unknown, Read read)
{
    return MProtocolInfoFactory::self()->withProtocol(
        protocol, true, [&](const MProtocolInfoPrivate *record) -> T { return record ? read(*record) : unknown; });
}
} // namespace

MProtocolInfoPrivate::MProtocolInfoPrivate(const QString &name, const QString &exec, const QJsonObject &json)
    : name(name),
      exec(exec)
{
    listing = toStringList(json.value(QLatin1String("listing")));
    // Some plug-ins say "no listing" with a list of the one word "false".
    if (listing.size() == 1 && listing.constFirst() == QLatin1String("false")) {
        // Must happen before supportsListing is derived: ["false"] gives an empty list and no
        // listing support, while ["Name", "Size"] gives two columns and support.
        listing.clear();
    }
    supportsListing = !listing.isEmpty();
    // toBool() falls back to its argument both for a missing key and for a value that is not a
    // JSON boolean, so the string "false" here still yields true. The same holds for the flags
    // below, each with its own default.
    isSourceProtocol = json.value(QLatin1String("source")).toBool(true);
    isHelperProtocol = json.value(QLatin1String("helper")).toBool(false);
    supportsReading = json.value(QLatin1String("reading")).toBool(false);
    supportsWriting = json.value(QLatin1String("writing")).toBool(false);
    supportsMakeDir = json.value(QLatin1String("makedir")).toBool(false);
    supportsDeleting = json.value(QLatin1String("deleting")).toBool(false);
    supportsLinking = json.value(QLatin1String("linking")).toBool(false);
    supportsMoving = json.value(QLatin1String("moving")).toBool(false);
    supportsOpening = json.value(QLatin1String("opening")).toBool(false);
    supportsTruncating = json.value(QLatin1String("truncating")).toBool(false);
    determineMimetypeFromExtension = json.value(QLatin1String("determineMimetypeFromExtension")).toBool(true);
    canCopyFromFile = json.value(QLatin1String("copyFromFile")).toBool(false);
    canCopyToFile = json.value(QLatin1String("copyToFile")).toBool(false);
    canRenameFromFile = json.value(QLatin1String("renameFromFile")).toBool(false);
    canRenameToFile = json.value(QLatin1String("renameToFile")).toBool(false);
    canDeleteRecursive = json.value(QLatin1String("deleteRecursive")).toBool(false);
    supportsPermissions = json.value(QLatin1String("permissions")).toBool(true);
    defaultMimetype = json.value(QLatin1String("defaultMimetype")).toString();
    icon = json.value(QLatin1String("Icon")).toString();
    // Without an entry of its own a protocol uses its name, so "abc" leads to the configuration
    // file "tovo_abcrc".
    config = json.value(QLatin1String("config")).toString(name);
    // Anything that is not an integer also gives the default: one worker in total, and 0 for the
    // limit per host.
    maxWorkers = json.value(QLatin1String("maxInstances")).toInt(1);
    maxWorkersPerHost = json.value(QLatin1String("maxInstancesPerHost")).toInt(0);
    docPath = json.value(QLatin1String("X-DocPath")).toString();
    // "DocPath" is only a fallback, so a non-empty "X-DocPath" wins when both are present.
    if (docPath.isEmpty()) {
        docPath = json.value(QLatin1String("DocPath")).toString();
    }
    // Normalised to lower case with a leading colon: "Internet" and ":internet" both become
    // ":internet". A missing class becomes a lone ":", not an empty string.
    protocolClass = json.value(QLatin1String("Class")).toString().toLower();
    if (!protocolClass.startsWith(QLatin1Char(':'))) {
        protocolClass.prepend(QLatin1Char(':'));
    }
    // Depends on the normalised class above: without an explicit boolean, previews are on for
    // ":local" and off for other classes.
    showPreviews = json.value(QLatin1String("ShowPreviews")).toBool(protocolClass == QLatin1String(":local"));
    archiveMimetypes = toStringList(json.value(QLatin1String("archiveMimetype")));
    capabilities = toStringList(json.value(QLatin1String("Capabilities")));
    proxyProtocol = json.value(QLatin1String("ProxiedBy")).toString();

    const QString copyName = json.value(QLatin1String("fileNameUsedForCopying")).toString();
    if (copyName == QLatin1String("Name")) {
        fileNameUsedForCopying = MProtocolInfo::CopyNameFromName;
    } else if (copyName == QLatin1String("DisplayName")) {
        fileNameUsedForCopying = MProtocolInfo::CopyNameFromDisplayName;
    } else {
        // Also the choice for a missing or unrecognised value.
        fileNameUsedForCopying = MProtocolInfo::CopyNameFromUrl;
    }
    inputType = toIoType(json.value(QLatin1String("input")));
    outputType = toIoType(json.value(QLatin1String("output")));

    const QStringList extraNames = toStringList(MJsonUtils::readTranslatedValue(json, QStringLiteral("ExtraNames")));
    const QStringList extraTypes = toStringList(json.value(QLatin1String("ExtraTypes")));
    // Names and types are paired by position, so with three names and two types no pairing can be
    // relied on. All extra fields are then dropped, while the rest of the record stays usable.
    if (extraNames.size() != extraTypes.size()) {
        qCWarning(logCategoryCore) << "Malformed JSON protocol file for protocol:" << name
                                   << ", number of the ExtraNames fields should match the number of ExtraTypes fields";
    } else {
        for (qsizetype i = 0; i < extraNames.size(); ++i) {
            // id() registers a known type that was not registered yet; an unknown name gives 0.
            const QMetaType type = QMetaType::fromName(extraTypes.at(i).toLatin1());
            // A field with an unknown type is kept with type 0, so its name still reaches the
            // caller.
            extraFields.append({extraNames.at(i), type.isValid() ? type.id() : 0});
        }
    }
}

QStringList MProtocolInfo::protocols()
{
    return MProtocolInfoFactory::self()->protocols();
}

bool MProtocolInfo::isKnownProtocol(const QUrl &url)
{
    return isKnownProtocol(url.scheme());
}

bool MProtocolInfo::isKnownProtocol(const QString &protocol, bool updateCacheIfNotfound)
{
    // Calls the factory directly instead of readRecord(), because here the caller decides about
    // the rescan and a null record is itself the answer.
    return MProtocolInfoFactory::self()->withProtocol(
        protocol, updateCacheIfNotfound, [](const MProtocolInfoPrivate *record) { return record != nullptr; });
}

QString MProtocolInfo::exec(const QString &protocol)
{
    return readRecord(protocol, QString(), [](const MProtocolInfoPrivate &r) { return r.exec; });
}

bool MProtocolInfo::isFilterProtocol(const QString &protocol)
{
    // A filter is a protocol whose metadata sets "source" to false. An unknown protocol is
    // reported as no filter, like one that leaves the key out.
    return readRecord(protocol, false, [](const MProtocolInfoPrivate &r) { return !r.isSourceProtocol; });
}

bool MProtocolInfo::isFilterProtocol(const QUrl &url)
{
    return isFilterProtocol(url.scheme());
}

bool MProtocolInfo::isHelperProtocol(const QString &protocol)
{
    return readRecord(protocol, false, [](const MProtocolInfoPrivate &r) { return bool(r.isHelperProtocol); });
}

bool MProtocolInfo::isHelperProtocol(const QUrl &url)
{
    return isHelperProtocol(url.scheme());
}

QString MProtocolInfo::icon(const QString &protocol)
{
    // Fetches the record itself, since a miss leads to a second lookup and not to a fixed value. A
    // known protocol without an icon returns an empty string and does not reach the application
    // lookup.
    const MProtocolInfoFactory::Record record = MProtocolInfoFactory::self()->findProtocol(protocol);
    if (record) {
        return record->icon;
    }
    const MService::Ptr service = MApplicationTrader::preferredService(QLatin1String("x-scheme-handler/") + protocol);
    return service ? service->icon() : QString();
}

QString MProtocolInfo::config(const QString &protocol)
{
    // The name is built only for a known protocol; an unknown one gives an empty string, not a
    // file name with an empty middle.
    return readRecord(protocol, QString(),
                      [](const MProtocolInfoPrivate &r) { return QStringLiteral("tovo_%1rc").arg(r.config); });
}

int MProtocolInfo::maxWorkers(const QString &protocol)
{
    // The fallbacks for unknown protocols, 1 here and 0 per host, equal the defaults the
    // constructor uses for absent keys.
    return readRecord(protocol, 1, [](const MProtocolInfoPrivate &r) { return r.maxWorkers; });
}

int MProtocolInfo::maxWorkersPerHost(const QString &protocol)
{
    return readRecord(protocol, 0, [](const MProtocolInfoPrivate &r) { return r.maxWorkersPerHost; });
}

bool MProtocolInfo::determineMimetypeFromExtension(const QString &protocol)
{
    // True for unknown protocols too, matching the default for metadata without the key.
    return readRecord(protocol, true,
                      [](const MProtocolInfoPrivate &r) { return bool(r.determineMimetypeFromExtension); });
}

MProtocolInfo::ExtraFieldList MProtocolInfo::extraFields(const QUrl &url)
{
    return readRecord(url.scheme(), ExtraFieldList(), [](const MProtocolInfoPrivate &r) { return r.extraFields; });
}

QString MProtocolInfo::defaultMimetype(const QString &protocol)
{
    return readRecord(protocol, QString(), [](const MProtocolInfoPrivate &r) { return r.defaultMimetype; });
}

QString MProtocolInfo::docPath(const QString &protocol)
{
    return readRecord(protocol, QString(), [](const MProtocolInfoPrivate &r) { return r.docPath; });
}

QString MProtocolInfo::protocolClass(const QString &protocol)
{
    // Empty means the protocol is unknown, since a known one has at least the colon.
    return readRecord(protocol, QString(), [](const MProtocolInfoPrivate &r) { return r.protocolClass; });
}

bool MProtocolInfo::showFilePreview(const QString &protocol)
{
    // The plug-in's setting, or false for an unknown protocol, serves only as the default: an
    // entry under the protocol's name in the configuration overrides it in either direction.
    const bool defaultSetting =
        readRecord(protocol, false, [](const MProtocolInfoPrivate &r) { return bool(r.showPreviews); });
    const MSharedConfig::Ptr config = MSharedConfig::openConfig();
    return config->group(QStringLiteral("PreviewSettings")).readEntry(protocol, defaultSetting);
}

QStringList MProtocolInfo::capabilities(const QString &protocol)
{
    return readRecord(protocol, QStringList(), [](const MProtocolInfoPrivate &r) { return r.capabilities; });
}

QStringList MProtocolInfo::archiveMimetypes(const QString &protocol)
{
    return readRecord(protocol, QStringList(), [](const MProtocolInfoPrivate &r) { return r.archiveMimetypes; });
}

QString MProtocolInfo::proxiedBy(const QString &protocol)
{
    return readRecord(protocol, QString(), [](const MProtocolInfoPrivate &r) { return r.proxyProtocol; });
}
