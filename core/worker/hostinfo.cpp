/*
 * Answers host-name lookups from a small in-memory cache and, on a miss, from Qt's resolver, in a
 * blocking and a signal-delivering form. The blocking form hands a shared request to a lookup
 * thread and waits on its semaphore until the deadline. The asynchronous form keeps one running
 * query per name, which later callers join. Successful results of both forms end in the same
 * cache. One mutex guards the cache and the table of running queries, and it is released before
 * any receiver is called.
 */
#include "hostinfo_p.h"

#include "namelookupthread_p.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>
#include <QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace Tovo {
namespace {
// Ages are compared with a strict less-than: an entry 299999 ms old is still served, one of 300000
// ms is not.
constexpr qint64 FreshForMsecs = 300 * 1000;
constexpr int MaxCachedNames = 100;

QHostInfo notFound()
{
    // The empty host name matters as much as the error: the blocking lookup tests both to tell a
    // miss from a hit.
    QHostInfo info(-1);
    info.setError(QHostInfo::HostNotFound);
    return info;
}
} // namespace

HostInfoAgentPrivate::HostInfoAgentPrivate()
    : m_cache(MaxCachedNames),
      m_resolverConfigPath(QStringLiteral("/etc/resolv.conf"))
{
    // Receivers may live in another thread, and a queued delivery can only carry a registered
    // type.
    qRegisterMetaType<QHostInfo>();
    m_clock.start();
}

HostInfoAgentPrivate *HostInfoAgentPrivate::self()
{
    static HostInfoAgentPrivate agent;
    return &agent;
}

qint64 HostInfoAgentPrivate::now() const
{
    return m_clock.elapsed() + m_clockOffset;
}

void HostInfoAgentPrivate::store(const QHostInfo &info)
{
    // Failures are not remembered, so the next request for that name asks the resolver again.
    // Callers must hold m_mutex.
    if (info.hostName().isEmpty() || info.error() != QHostInfo::NoError)
        return;
    // The cache owns the entry and replaces an older one of the same name. Each entry costs 1, so
    // the cache limit is a number of names.
    m_cache.insert(info.hostName(), new CacheEntry{QSharedPointer<const QHostInfo>::create(info), now()}, 1);
}

void HostInfoAgentPrivate::cacheLookup(const QHostInfo &info)
{
    QMutexLocker locker(&m_mutex);
    store(info);
}

QHostInfo HostInfoAgentPrivate::lookupCachedHostInfoFor(const QString &hostName)
{
    // An entry stored between this reading and the lock gets a negative age, which still counts as
    // fresh.
    const qint64 time = now(); // read the clock outside the lock
    QSharedPointer<const QHostInfo> fresh;
    {
        // Needed even for reading, since object() updates the cache's order of use and another
        // thread's insertion could delete the entry.
        QMutexLocker locker(&m_mutex);
        const CacheEntry *entry = m_cache.object(hostName);
        if (entry && time - entry->storedAt < FreshForMsecs)
            fresh = entry->info;
    }
    return fresh ? *fresh : notFound();
}

void HostInfoAgentPrivate::checkResolverConfig()
{
    const QFileInfo config(m_resolverConfigPath);
    if (!config.exists())
        return;
    const QDateTime modified = config.lastModified();
    // The stored time starts out null, so the first check that finds the file normally empties the
    // cache too.
    if (modified != m_resolverConfigTime) {
        m_resolverConfigTime = modified;
        m_cache.clear();
    }
}

void HostInfoAgentPrivate::lookupHost(const QString &hostName, QObject *receiver, const char *member)
{
    QMutexLocker locker(&m_mutex);
    // Has to precede the lookup below, because clearing the cache deletes the entries that
    // object() points to.
    checkResolverConfig();

    if (const CacheEntry *entry = m_cache.object(hostName)) {
        if (now() - entry->storedAt < FreshForMsecs) {
            // Copied while still locked: after the unlock another thread may evict the entry.
            const QHostInfo info = *entry->info;
            // Never call out while holding the lock: the receiver may look up again.
            locker.unlock();
            if (receiver) {
                Result result;
                connect(&result, SIGNAL(result(QHostInfo)), receiver, member);
                Q_EMIT result.result(info);
            }
            return;
        }
        m_cache.remove(hostName);
    }

    // A query is removed from this hash, under the lock, before it emits: whoever finds it here
    // is connected in time for its result.
    if (Query *running = m_openQueries.value(hostName)) {
        if (receiver)
            connect(running, SIGNAL(result(QHostInfo)), receiver, member);
        return;
    }

    auto *query = new Query(this);
    // Registered, connected and started under one lock, so a second caller for the name either
    // sees no query or one it can join. Starting here cannot deadlock, as the watcher reports
    // completion through the event loop and not from within start().
    m_openQueries.insert(hostName, query);
    if (receiver)
        connect(query, SIGNAL(result(QHostInfo)), receiver, member);
    query->start(hostName);
}

void HostInfoAgentPrivate::queryFinished(const QHostInfo &info, Query *sender)
{
    {
        // Removing the query and storing its result form one locked step. Otherwise a caller in
        // between could find neither and start a second lookup of the name.
        QMutexLocker locker(&m_mutex);
        const auto it = m_openQueries.constFind(sender->hostName());
        if (it != m_openQueries.constEnd() && it.value() == sender)
            m_openQueries.erase(it);
        store(info);
    }
    // Deletion waits for the event loop, so the query survives to emit its result after this
    // returns.
    sender->deleteLater();
}

void HostInfoAgentPrivate::setResolverConfigPath(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    m_resolverConfigPath = path;
}

void HostInfoAgentPrivate::addClockOffset(qint64 msecs)
{
    m_clockOffset += msecs;
}

int HostInfoAgentPrivate::openQueryCount()
{
    QMutexLocker locker(&m_mutex);
    return int(m_openQueries.size());
}

HostInfoAgentPrivate::Query::Query(HostInfoAgentPrivate *agent)
    : m_agent(agent)
{
    // Connected before a future is set, so that even a lookup that finishes at once is noticed.
    connect(&m_watcher, &QFutureWatcher<QHostInfo>::finished, this, &Query::relayFinished);
}

void HostInfoAgentPrivate::Query::start(const QString &hostName)
{
    m_hostName = hostName;
    m_watcher.setFuture(QtConcurrent::run(&QHostInfo::fromName, hostName));
}

void HostInfoAgentPrivate::Query::relayFinished()
{
    const QHostInfo info = m_watcher.result();
    m_agent->queryFinished(info, this);
    Q_EMIT result(info);
}

namespace HostInfo {
QHostInfo lookupHost(const QString &hostName, unsigned long timeout)
{
    QHostAddress address;
    // The answer for a literal address carries no host name, so store() would ignore it.
    if (address.setAddress(hostName)) {
        QHostInfo info(-1);
        info.setAddresses({address});
        return info;
    }

    QHostInfo cached = HostInfoAgentPrivate::self()->lookupCachedHostInfoFor(hostName);
    if (!cached.hostName().isEmpty() && cached.error() == QHostInfo::NoError)
        return cached;

    NameLookUpThread *thread = NameLookUpThread::self();
    NameLookUpThreadWorker *worker = thread->worker();
    if (!worker)
        return cached;
    // Shared ownership keeps the request alive for the lookup thread when this caller gives up
    // first.
    auto request = QSharedPointer<NameLookupThreadRequest>::create(hostName);
    QMetaObject::invokeMethod(
        worker, [worker, request] { worker->lookupHost(request); }, Qt::QueuedConnection);

    const QDeadlineTimer deadline = timeout > quint64(std::numeric_limits<qint64>::max() / 2)
                                        ? QDeadlineTimer(QDeadlineTimer::Forever)
                                        : QDeadlineTimer(qint64(timeout));
    // QSemaphore takes its time-out as an int of milliseconds; wait in slices for longer ones.
    bool acquired = false;
    // The body runs at least once, so a timeout of 0 still makes one attempt without waiting. With
    // 3000000000 ms the first slice is 2147483647 ms and the second at most 852516353 ms.
    do {
        const qint64 remaining = deadline.isForever() ? std::numeric_limits<int>::max() : deadline.remainingTime();
        acquired = request->semaphore.tryAcquire(1, int(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
    } while (!acquired && !deadline.hasExpired());
    if (acquired) {
        const QHostInfo result = request->result;
        HostInfoAgentPrivate::self()->cacheLookup(result);
        return result;
    }
    // Timed out: the late result must not reach the cache, so only the lookup thread sees it.
    QMetaObject::invokeMethod(
        worker, [worker, request] { worker->abortLookup(request); }, Qt::QueuedConnection);
    // At this point cached is the not-found answer, since a hit returned earlier.
    return cached;
}

QHostInfo lookupCachedHostInfoFor(const QString &hostName)
{
    return HostInfoAgentPrivate::self()->lookupCachedHostInfoFor(hostName);
}

void cacheLookup(const QHostInfo &info)
{
    HostInfoAgentPrivate::self()->cacheLookup(info);
}

void lookupHost(const QString &hostName, QObject *receiver, const char *member)
{
    HostInfoAgentPrivate::self()->lookupHost(hostName, receiver, member);
}
} // namespace HostInfo
} // namespace Tovo
