#pragma once
// The process-wide cache of protocol records, filled from the worker plug-ins' metadata.
//
// Lookups are the hot path (capability queries per URL, worker limits per job), so a thread reads
// the cache through its own reference to the current snapshot and takes the mutex only when the
// cache was rebuilt since its last look. A snapshot, and every record in it, lives as long as any
// thread still refers to it, so a rebuild never frees a record another thread is reading.
#include "mprotocolinfo_p.h"
#include <QHash>
#include <QMutex>
#include <atomic>
#include <chrono>
#include <memory>

class TOVOCORE_TESTS_EXPORT MProtocolInfoFactory
{
public:
    using Record = std::shared_ptr<const MProtocolInfoPrivate>;

    struct Snapshot
    {
        QHash<QString, Record> records;
    };

    static MProtocolInfoFactory *self();
    ~MProtocolInfoFactory();

    // The protocol's record, or none; with `updateCacheIfNotfound` a miss rescans the plug-ins when
    // the last scan is older than the refill guard.
    Record findProtocol(const QString &protocol, bool updateCacheIfNotfound = true);

    // Calls `read` with the record (or null) and returns its result, without copying the record.
    template<typename Read>
    auto withProtocol(const QString &protocol, bool updateCacheIfNotfound, Read read)
    {
        const Snapshot &snapshot = currentSnapshot();
        const auto it = snapshot.records.constFind(protocol);
        if (it != snapshot.records.cend()) {
            return read(it->get());
        }
        if (!updateCacheIfNotfound) {
            return read(static_cast<const MProtocolInfoPrivate *>(nullptr));
        }
        const Record record = refillForMiss(protocol);
        return read(record.get());
    }

    QStringList protocols();
    QList<Record> allProtocols();

    // How long after a scan a miss does not rescan. Tests shorten it.
    void setRefillGuard(std::chrono::milliseconds guard);
    // How many times the plug-ins were scanned; for tests.
    int scanCount() const;

private:
    MProtocolInfoFactory();
    // The calling thread's view of the cache, brought up to date first.
    const Snapshot &currentSnapshot();
    Record refillForMiss(const QString &protocol);
    // Called with the mutex held; rebuilds when dirty and returns whether it did.
    bool fillCache();

    QMutex m_mutex;
    std::shared_ptr<const Snapshot> m_snapshot;
    bool m_cacheDirty = true;
    std::chrono::steady_clock::time_point m_lastFill;
    std::chrono::milliseconds m_refillGuard;
    std::atomic<int> m_scanCount{0};
    // Bumped by every rebuild; threads compare it with the generation of their snapshot. Kept on a
    // cache line of its own, away from the mutex that writers touch.
    alignas(64) std::atomic<quint64> m_generation{0};
};
