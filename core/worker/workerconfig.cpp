/*
 * Builds the settings map for a protocol and host by laying string maps over one another, the
 * later one winning. The first use of a protocol opens its file and the first use of a host reads
 * the groups for it; both stay cached until reset(). Values set at run time go into the same
 * cached maps, so later lookups see them without going back to the file. configData() returns a
 * merged copy and raises low time-outs only in that copy.
 */
#include "workerconfig.h"
#include "mprotocolinfo.h"
#include "mprotocolmanager_p.h"

#include "mconfig.h"
#include "mconfiggroup.h"
#include "msharedconfig.h"

#include <QHash>
#include <QThreadStorage>

namespace {
// A key present in both maps takes the value of from: {a=1, b=2} merged with {b=3} gives {a=1,
// b=3}. The order of the calls is therefore the order of precedence.
void merge(Tovo::MetaData &into, const QMap<QString, QString> &from)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        into.insert(it.key(), it.value());
    }
}

// The time-outs reach the worker no lower than the protocol settings give them.
void applyTimeoutMinimum(Tovo::MetaData &config)
{
    static const char *const keys[] = {"ReadTimeout", "ConnectTimeout", "ProxyConnectTimeout", "ResponseTimeout"};
    for (const char *key : keys) {
        const auto it = config.find(QLatin1String(key));
        if (it == config.end()) {
            continue;
        }
        // Text that is not a number stays as it is; a negative number counts as too low and is
        // raised.
        bool ok = false;
        const int seconds = it->trimmed().toInt(&ok);
        if (ok && seconds < MinimumTimeout) {
            *it = QString::number(MinimumTimeout);
        }
    }
}
} // namespace

namespace Tovo {

class WorkerConfigProtocol
{
public:
    MetaData global;
    // A key here marks the host as read, even when its map is empty. The maps hold host values
    // only; configData() adds the global layers.
    QHash<QString, MetaData> hosts;
    std::unique_ptr<MConfig> configFile;

    void readHost(const QString &host);
};

void WorkerConfigProtocol::readHost(const QString &host)
{
    MetaData map;
    // Enter the host before any group is looked up: when none matches, the empty entry still stops
    // configData() from reading and asking again.
    hosts.insert(host, map);
    if (!host.contains(QLatin1Char('.')) && configFile->hasGroup(QStringLiteral("<local>"))) {
        merge(map, configFile->entryMap(QStringLiteral("<local>")));
        hosts.insert(host, map);
    }
    // Shortest domain suffix first, so longer ones override it; the whole host comes last.
    qsizetype dot = host.size();
    while (true) {
        // For "a.b.c" the passes look up "c", "b.c" and "a.b.c". A dot at index 0 must end the
        // search, because lastIndexOf() takes -1 as the last character and the loop would start
        // over.
        dot = dot > 0 ? host.lastIndexOf(QLatin1Char('.'), dot - 1) : -1;
        const QString suffix = dot < 0 ? host : host.mid(dot + 1);
        // An empty suffix ("a..b", "a.") would name the "<default>" group, which is read already.
        if (!suffix.isEmpty() && configFile->hasGroup(suffix)) {
            merge(map, configFile->entryMap(suffix.toLower()));
            hosts.insert(host, map);
        }
        if (dot < 0) {
            break;
        }
    }
}

class WorkerConfigPrivate
{
public:
    ~WorkerConfigPrivate() { qDeleteAll(protocols); }

    void readGlobalConfig();
    WorkerConfigProtocol *findProtocol(const QString &protocol);

    MetaData global;
    QHash<QString, WorkerConfigProtocol *> protocols;
};

void WorkerConfigPrivate::readGlobalConfig()
{
    global.clear();
    merge(global, MSharedConfig::openConfig()->entryMap(QStringLiteral("Socks")));
    if (MProtocolManagerPrivate *settings = MProtocolManagerPrivate::self()) {
        merge(global, settings->defaultSettings());
    }
}

// Never returns null: an unknown protocol gets an entry too. The pointer is owned by protocols and
// is valid until reset().
WorkerConfigProtocol *WorkerConfigPrivate::findProtocol(const QString &protocol)
{
    WorkerConfigProtocol *entry = protocols.value(protocol);
    if (entry) {
        return entry;
    }
    entry = new WorkerConfigProtocol;
    const QString file = MProtocolInfo::config(protocol);
    // A protocol no plug-in declares has no file; an empty name would open the application's own.
    entry->configFile = file.isEmpty() ? std::make_unique<MConfig>(QString(), MConfig::SimpleConfig)
                                       : std::make_unique<MConfig>(file, MConfig::NoGlobals);
    protocols.insert(protocol, entry);
    merge(entry->global, entry->configFile->entryMap(QString()));
    return entry;
}

WorkerConfig *WorkerConfig::self()
{
    static QThreadStorage<WorkerConfig *> instances;
    if (!instances.hasLocalData()) {
        instances.setLocalData(new WorkerConfig);
    }
    return instances.localData();
}

WorkerConfig::WorkerConfig()
    : d_ptr(new WorkerConfigPrivate)
{
    d_ptr->readGlobalConfig();
}

WorkerConfig::~WorkerConfig() = default;

void WorkerConfig::setConfigData(const QString &protocol, const QString &host, const QString &key, const QString &value)
{
    MetaData config;
    config.insert(key, value);
    setConfigData(protocol, host, config);
}

void WorkerConfig::setConfigData(const QString &protocol, const QString &host, const MetaData &config)
{
    Q_D(WorkerConfig);
    if (protocol.isEmpty()) {
        merge(d->global, config);
        return;
    }
    WorkerConfigProtocol *entry = d->findProtocol(protocol);
    if (host.isEmpty()) {
        merge(entry->global, config);
        return;
    }
    // Read the file's groups first. hosts[host] below creates a missing entry, which would then
    // count as read and hide those groups until reset().
    if (!entry->hosts.contains(host)) {
        entry->readHost(host);
    }
    merge(entry->hosts[host], config);
}

MetaData WorkerConfig::configData(const QString &protocol, const QString &host)
{
    Q_D(WorkerConfig);
    MetaData config = d->global;
    WorkerConfigProtocol *entry = d->findProtocol(protocol);
    merge(config, entry->global);
    if (!host.isEmpty()) {
        if (!entry->hosts.contains(host)) {
            // Read before the signal, so that values a receiver sets lie over the file's, and a
            // nested configData() call for this host finds the entry and does not emit again.
            entry->readHost(host);
            Q_EMIT configNeeded(protocol, host);
            // A receiver may have reset the configuration.
            entry = d->findProtocol(protocol);
            if (!entry->hosts.contains(host)) {
                entry->readHost(host);
            }
        }
        merge(config, entry->hosts.value(host));
    }
    applyTimeoutMinimum(config);
    return config;
}

QString WorkerConfig::configData(const QString &protocol, const QString &host, const QString &key)
{
    return configData(protocol, host).value(key);
}

void WorkerConfig::reset()
{
    Q_D(WorkerConfig);
    qDeleteAll(d->protocols);
    d->protocols.clear();
    d->readGlobalConfig();
}
} // namespace Tovo
