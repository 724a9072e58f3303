#pragma once
// The process-wide agent behind Tovo::HostInfo: the result cache and the running asynchronous
// lookups. Exported for the worker handle and for tests.
#include "hostinfo.h"

#include <QCache>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <atomic>

namespace Tovo {
namespace HostInfo {
// Asynchronous: member (a slot taking a QHostInfo, in SLOT() form) of receiver gets the result,
// before this returns when the cache holds it. Concurrent requests for one name share one lookup.
// A null receiver only starts or joins the lookup. The caller's thread needs an event loop.
TOVOCORE_TESTS_EXPORT void lookupHost(const QString &hostName, QObject *receiver, const char *member);
} // namespace HostInfo

class TOVOCORE_TESTS_EXPORT HostInfoAgentPrivate : public QObject
{
    Q_OBJECT
public:
    class Query;
    class Result;

    static HostInfoAgentPrivate *self();

    void lookupHost(const QString &hostName, QObject *receiver, const char *member);
    QHostInfo lookupCachedHostInfoFor(const QString &hostName);
    void cacheLookup(const QHostInfo &info);
    // Called by a query in its own thread, before its receivers hear of the result.
    void queryFinished(const QHostInfo &info, Query *sender);

    // For tests: the file whose modification empties the cache, the age added to every cache entry,
    // and the number of running asynchronous lookups.
    void setResolverConfigPath(const QString &path);
    void addClockOffset(qint64 msecs);
    int openQueryCount();

private:
    HostInfoAgentPrivate();
    qint64 now() const;
    void checkResolverConfig();
    void store(const QHostInfo &info);

    // The result is shared so that a reader copies it after releasing the lock.
    struct CacheEntry
    {
        QSharedPointer<const QHostInfo> info;
        qint64 storedAt;
    };

    // Guards everything below but the clock: in-process workers look up from their own threads.
    QMutex m_mutex;
    QHash<QString, Query *> m_openQueries;
    QCache<QString, CacheEntry> m_cache;
    QDateTime m_resolverConfigTime;
    QString m_resolverConfigPath;
    QElapsedTimer m_clock;
    std::atomic<qint64> m_clockOffset{0};
};

// One running asynchronous lookup.
class HostInfoAgentPrivate::Query : public QObject
{
    Q_OBJECT
public:
    explicit Query(HostInfoAgentPrivate *agent);
    void start(const QString &hostName);
    QString hostName() const { return m_hostName; }

Q_SIGNALS:
    void result(const QHostInfo &info);

private Q_SLOTS:
    void relayFinished();

private:
    HostInfoAgentPrivate *const m_agent;
    QFutureWatcher<QHostInfo> m_watcher;
    QString m_hostName;
};

// Delivers a cached answer the way a live one arrives.
class HostInfoAgentPrivate::Result : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void result(const QHostInfo &info);
};
} // namespace Tovo
