/*
 * Answers lookups by scheme from an immutable snapshot of the plug-in metadata, which fillCache()
 * builds aside and then publishes. Each thread keeps a reference to the snapshot it last saw and
 * compares generation numbers, so a hit in an unchanged cache takes no lock. A miss may go on to
 * refillForMiss(), which decides whether to scan again. The mutex covers the factory's own
 * snapshot, dirty flag, fill time and guard.
 */
#include "mprotocolinfofactory_p.h"
#include "tovocorelogging.h"

#include "mlibexec.h"
#include "mpluginmetadata.h"

#include <QJsonObject>

namespace {
// A plug-in installed while the application runs shows up at the first miss after this.
constexpr std::chrono::milliseconds DefaultRefillGuard{2000};

struct ThreadView
{
    std::shared_ptr<const MProtocolInfoFactory::Snapshot> snapshot;
    quint64 generation = 0;
};
thread_local ThreadView t_view;

constexpr QLatin1String PluginNamespace("wv6/tovo");

// The worker plug-ins on Qt's plug-in path, then those installed with this library that the path
// does not already hold: an application that links the library needs no set-up to find them.
QList<MPluginMetaData> workerPlugins()
{
    return MPluginMetaData::findInstalledPlugins(
        PluginNamespace, MLibexec::pathFromAddress(QStringLiteral(TOVO_PLUGINDIR_FROM_LIBDIR),
                                                   reinterpret_cast<const void *>(&workerPlugins)));
}
} // namespace

MProtocolInfoFactory *MProtocolInfoFactory::self()
{
    static MProtocolInfoFactory factory;
    return &factory;
}

MProtocolInfoFactory::MProtocolInfoFactory()
    : m_snapshot(std::make_shared<Snapshot>()),
      m_refillGuard(DefaultRefillGuard)
{ }

MProtocolInfoFactory::~MProtocolInfoFactory()
{
    QMutexLocker locker(&m_mutex);
    m_snapshot.reset();
}

const MProtocolInfoFactory::Snapshot &MProtocolInfoFactory::currentSnapshot()
{
    ThreadView &view = t_view;
    // A new view and an unfilled factory both have generation 0, so only the null test sends the
    // very first lookup to the scan.
    if (!view.snapshot || view.generation != m_generation.load(std::memory_order_acquire)) {
        QMutexLocker locker(&m_mutex);
        // Returns at once when another thread has already rebuilt, so waiting threads do not scan
        // again.
        fillCache();
        view.snapshot = m_snapshot;
        view.generation = m_generation.load(std::memory_order_relaxed);
    }
    // The reference holds until this thread's view is next replaced, here or in refillForMiss().
    return *view.snapshot;
}

MProtocolInfoFactory::Record MProtocolInfoFactory::findProtocol(const QString &protocol, bool updateCacheIfNotfound)
{
    Record record = currentSnapshot().records.value(protocol);
    if (!record && updateCacheIfNotfound) {
        record = refillForMiss(protocol);
    }
    return record;
}

MProtocolInfoFactory::Record MProtocolInfoFactory::refillForMiss(const QString &protocol)
{
    QMutexLocker locker(&m_mutex);
    // A scan made just now already covers this miss, so a rebuild here rules out a second one.
    // With a guard of 2000 ms, a miss 500 ms after the last scan returns null, and one after 2000
    // ms scans again.
    const bool rebuilt = fillCache();
    Record record = m_snapshot->records.value(protocol);
    // Without the guard every query for a scheme no plug-in declares would rescan every plug-in.
    if (!record && !rebuilt && std::chrono::steady_clock::now() - m_lastFill >= m_refillGuard) {
        qCDebug(logCategoryCore) << "Refilling MProtocolInfoFactory cache in the hope to find" << protocol;
        m_cacheDirty = true;
        fillCache();
        record = m_snapshot->records.value(protocol);
    }
    // Without this the next lookup after a rebuild would find its generation stale and take the
    // mutex again.
    ThreadView &view = t_view;
    view.snapshot = m_snapshot;
    view.generation = m_generation.load(std::memory_order_relaxed);
    return record;
}

QStringList MProtocolInfoFactory::protocols()
{
    return currentSnapshot().records.keys();
}

QList<MProtocolInfoFactory::Record> MProtocolInfoFactory::allProtocols()
{
    return currentSnapshot().records.values();
}

void MProtocolInfoFactory::setRefillGuard(std::chrono::milliseconds guard)
{
    QMutexLocker locker(&m_mutex);
    m_refillGuard = guard;
}

int MProtocolInfoFactory::scanCount() const
{
    return m_scanCount.load();
}

bool MProtocolInfoFactory::fillCache()
{
    if (!m_cacheDirty) {
        return false;
    }
    auto snapshot = std::make_shared<Snapshot>();
    const QList<MPluginMetaData> plugins = workerPlugins();
    for (const MPluginMetaData &plugin : plugins) {
        const QString fileName = plugin.fileName();
        const QJsonValue protocolsValue = plugin.rawData().value(QLatin1String("Mirev-Tovo-Protocols"));
        // A missing key passes silently; a value of another type is logged, and toObject() then
        // yields no protocols.
        if (!protocolsValue.isUndefined() && !protocolsValue.isObject()) {
            qCDebug(logCategoryCore) << fileName << "has malformed \"Mirev-Tovo-Protocols\" metadata";
        }
        const QJsonObject protocols = protocolsValue.toObject();
        qCDebug(logCategoryCore) << fileName << "supports protocols" << protocols.keys();
        for (auto it = protocols.constBegin(); it != protocols.constEnd(); ++it) {
            const QJsonObject protocol = it.value().toObject();
            // Covers a non-object value too, since toObject() makes it empty. Testing this first
            // keeps an empty declaration from claiming the name ahead of a later plug-in.
            if (protocol.isEmpty()) {
                qCDebug(logCategoryCore) << fileName << "declares protocol" << it.key() << "without an object";
                continue;
            }
            // The first plug-in to declare a protocol keeps it.
            if (snapshot->records.contains(it.key())) {
                continue;
            }
            snapshot->records.insert(it.key(),
                                     std::make_shared<const MProtocolInfoPrivate>(it.key(), fileName, protocol));
        }
    }
    m_snapshot = std::move(snapshot);
    m_cacheDirty = false;
    // Taken after the scan, so a slow scan does not use up the guard.
    m_lastFill = std::chrono::steady_clock::now();
    m_scanCount.fetch_add(1);
    // Comes last: a thread that sees the new number waits for the mutex and then finds the
    // finished snapshot.
    m_generation.fetch_add(1, std::memory_order_release);
    return true;
}
