/*
 * Checks host name lookup and the cache in front of it: literal addresses, blocking lookups with a
 * time limit, and lookups that report to a slot. The agent behind HostInfo is one object for the
 * whole process, so its cache, clock offset and resolver config path carry over from one test to
 * the next, and init() has to make old entries stale before each of them. Tests store made-up
 * results with cacheLookup() and move the agent's clock instead of waiting. A cached answer
 * reaches the slot during the call, any other one through the event loop, and the tests for
 * localhost need a working resolver.
 */
#include "hostinfo.h"
#include "hostinfo_p.h"
#include "namelookupthread_p.h"

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using Tovo::HostInfoAgentPrivate;
namespace HostInfo = Tovo::HostInfo;

namespace {
// One second more than the 300 seconds for which an entry stays fresh.
constexpr qint64 StaleMsecs = 301 * 1000;

// Builds a successful answer without asking a resolver. A new QHostInfo has no error set, so
// callers that want a failure set it themselves.
QHostInfo resolved(const QString &name, const QString &address)
{
    QHostInfo info;
    info.setHostName(name);
    info.setAddresses({QHostAddress(address)});
    return info;
}

// A real QObject with a declared slot, because the lookups take their target as a SLOT() string.
// The number of results shows how often an answer was delivered.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<QHostInfo> results;
public Q_SLOTS:
    void slotHostInfo(const QHostInfo &info) { results.append(info); }
};
} // namespace

class HostInfoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void literalAddresses_data();
    void literalAddresses();
    void cachedResultsStayFreshFor300Seconds();
    void onlySuccessfulResultsAreCached();
    void cacheHoldsAtMost100Names();
    void synchronousLookupOfLocalhost();
    void timedOutLookupIsNeverCached();
    void asynchronousLookupsShareOneQuery();
    void resolverConfigChangeEmptiesCache();
    void cacheIsSafeFromManyThreads();
};

// QTest runs this before each test function and each data row. The offsets add up, so the clock
// only moves forward.
void HostInfoTest::init()
{
    // Every entry of earlier tests becomes stale.
    HostInfoAgentPrivate::self()->addClockOffset(StaleMsecs);
    // A path with no file behind it keeps changes to the machine's own resolver configuration from
    // emptying the cache in the middle of a test.
    HostInfoAgentPrivate::self()->setResolverConfigPath(QStringLiteral("/nonexistent/resolv.conf"));
}

void HostInfoTest::literalAddresses_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("IPv4") << QStringLiteral("192.0.2.7");
    QTest::newRow("IPv6") << QStringLiteral("2001:db8::1");
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1");
}

void HostInfoTest::literalAddresses()
{
    QFETCH(QString, name);
    // A limit of 0 ms leaves no time for a resolver, so the address must come from parsing the
    // name itself.
    const QHostInfo info = HostInfo::lookupHost(name, 0);
    QCOMPARE(info.error(), QHostInfo::NoError);
    QCOMPARE(info.addresses(), QList<QHostAddress>{QHostAddress(name)});
    // Never a lookup, so nothing to cache either.
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(name).error(), QHostInfo::HostNotFound);
}

void HostInfoTest::cachedResultsStayFreshFor300Seconds()
{
    const QString name = QStringLiteral("cached.example");
    HostInfo::cacheLookup(resolved(name, QStringLiteral("192.0.2.1")));

    // A synchronous lookup with no time at all is answered from the cache.
    QHostInfo info = HostInfo::lookupHost(name, 0);
    QCOMPARE(info.error(), QHostInfo::NoError);
    QCOMPARE(info.addresses(), QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.1"))});

    // 299 seconds is still fresh; the 2 seconds added below make 301, and the same entry is then
    // reported as not found with no addresses.
    HostInfoAgentPrivate::self()->addClockOffset(299 * 1000);
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(name).hostName(), name);
    HostInfoAgentPrivate::self()->addClockOffset(2 * 1000);
    info = HostInfo::lookupCachedHostInfoFor(name);
    QCOMPARE(info.error(), QHostInfo::HostNotFound);
    QVERIFY(info.addresses().isEmpty());

    // Storing again replaces the entry.
    HostInfo::cacheLookup(resolved(name, QStringLiteral("192.0.2.2")));
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(name).addresses(),
             QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.2"))});
}

void HostInfoTest::onlySuccessfulResultsAreCached()
{
    // Name and address are both valid here, so the error alone must keep the result out of the
    // cache.
    QHostInfo failed = resolved(QStringLiteral("failed.example"), QStringLiteral("192.0.2.3"));
    failed.setError(QHostInfo::UnknownError);
    HostInfo::cacheLookup(failed);
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(QStringLiteral("failed.example")).error(), QHostInfo::HostNotFound);

    // The opposite case: a successful result, refused because its name is empty.
    HostInfo::cacheLookup(resolved(QString(), QStringLiteral("192.0.2.4")));
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(QString()).error(), QHostInfo::HostNotFound);
}

void HostInfoTest::cacheHoldsAtMost100Names()
{
    auto name = [](int i) { return QStringLiteral("host%1.example").arg(i); };
    // Stores host0 to host100, one more than fits. The oldest, host0, has to go while the other
    // 100 stay.
    for (int i = 0; i < 101; ++i)
        HostInfo::cacheLookup(resolved(name(i), QStringLiteral("192.0.2.9")));
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(name(0)).error(), QHostInfo::HostNotFound);
    for (int i = 1; i < 101; ++i)
        QCOMPARE(HostInfo::lookupCachedHostInfoFor(name(i)).hostName(), name(i));
}

void HostInfoTest::synchronousLookupOfLocalhost()
{
    const QHostInfo info = HostInfo::lookupHost(QStringLiteral("localhost"), 30000);
    QCOMPARE(info.error(), QHostInfo::NoError);
    // Looks for the IPv4 loopback among the addresses, since localhost may well resolve to an IPv6
    // one too.
    QVERIFY(info.addresses().contains(QHostAddress(QHostAddress::LocalHost)));
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(QStringLiteral("localhost")).addresses(), info.addresses());
}

void HostInfoTest::timedOutLookupIsNeverCached()
{
    // An earlier test may have cached localhost, but init() has made that entry stale, so this
    // starts a real lookup and gives up on it at once.
    const QHostInfo info = HostInfo::lookupHost(QStringLiteral("localhost"), 0);
    if (info.error() == QHostInfo::NoError)
        QSKIP("the resolver answered within no time at all");
    QCOMPARE(info.error(), QHostInfo::HostNotFound);
    QVERIFY(info.addresses().isEmpty());

    // Once the lookup thread has dropped the aborted lookup, nothing of it is in the cache.
    QTRY_COMPARE_WITH_TIMEOUT(Tovo::NameLookUpThread::self()->runningLookupCount(), 0, 30000);
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(QStringLiteral("localhost")).error(), QHostInfo::HostNotFound);
}

void HostInfoTest::asynchronousLookupsShareOneQuery()
{
    Receiver first, second, third;
    HostInfo::lookupHost(QStringLiteral("localhost"), &first, SLOT(slotHostInfo(QHostInfo)));
    HostInfo::lookupHost(QStringLiteral("localhost"), &second, SLOT(slotHostInfo(QHostInfo)));
    // Both requests are for the same name and no event loop has run in between, so the second
    // joins the query that the first one opened.
    QCOMPARE(HostInfoAgentPrivate::self()->openQueryCount(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(first.results.size(), 1, 30000);
    // The default, shorter timeout is enough, as both receivers wait for the same query.
    QTRY_COMPARE(second.results.size(), 1);
    QCOMPARE(HostInfoAgentPrivate::self()->openQueryCount(), 0);
    QCOMPARE(first.results.at(0).error(), QHostInfo::NoError);
    QVERIFY(first.results.at(0).addresses().contains(QHostAddress(QHostAddress::LocalHost)));

    // Now cached: delivered before lookupHost returns.
    HostInfo::lookupHost(QStringLiteral("localhost"), &third, SLOT(slotHostInfo(QHostInfo)));
    QCOMPARE(third.results.size(), 1);
    QCOMPARE(third.results.at(0).addresses(), first.results.at(0).addresses());
    // Gives a late or repeated delivery the chance to arrive before the count for the first
    // receiver is checked again.
    QTest::qWait(0);
    QCOMPARE(first.results.size(), 1);
}

void HostInfoTest::resolverConfigChangeEmptiesCache()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("nameserver 127.0.0.1\n");
    // Fixed times make the later change certain; two quick writes could end up with the same
    // timestamp.
    QVERIFY(file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));

    const QString name = QStringLiteral("cached.example");
    Receiver receiver;
    HostInfoAgentPrivate::self()->setResolverConfigPath(config);
    // A literal address opens no query and needs no receiver, but the call lets the agent note the
    // file's time. It has to come before cacheLookup(), so that the entry is stored under a known
    // configuration.
    HostInfo::lookupHost(QStringLiteral("192.0.2.8"), nullptr, nullptr); // first sight of the file
    HostInfo::cacheLookup(resolved(name, QStringLiteral("192.0.2.5")));
    HostInfo::lookupHost(name, &receiver, SLOT(slotHostInfo(QHostInfo)));
    // The event loop has not run, so a result at this point can only come from the cache.
    QCOMPARE(receiver.results.size(), 1);

    // A missing file never empties the cache.
    HostInfoAgentPrivate::self()->setResolverConfigPath(dir.filePath(QStringLiteral("missing")));
    HostInfo::lookupHost(name, &receiver, SLOT(slotHostInfo(QHostInfo)));
    QCOMPARE(receiver.results.size(), 2);

    // Back to the first file with its time unchanged, so the entry must still be there.
    HostInfoAgentPrivate::self()->setResolverConfigPath(config);
    HostInfo::lookupHost(name, &receiver, SLOT(slotHostInfo(QHostInfo)));
    QCOMPARE(receiver.results.size(), 3);
    QVERIFY(file.setFileTime(QDateTime(QDate(2021, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    // The change is noticed when a lookup is made, so asking for another name is enough to drop
    // the cached one.
    HostInfo::lookupHost(QStringLiteral("localhost"), &receiver, SLOT(slotHostInfo(QHostInfo)));
    QCOMPARE(HostInfo::lookupCachedHostInfoFor(name).error(), QHostInfo::HostNotFound);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.results.size(), 4, 30000);
    // Waits until the query is closed, so that nothing is still under way for the local receiver
    // or the next test.
    QTRY_COMPARE(HostInfoAgentPrivate::self()->openQueryCount(), 0);
}

// In-process workers use the synchronous lookup from their own threads.
void HostInfoTest::cacheIsSafeFromManyThreads()
{
    // 8 threads with 10 names each make 80 entries, below the limit of 100. In 2000 rounds each
    // thread stores each of its names 200 times.
    constexpr int Threads = 8;
    constexpr int Rounds = 2000;
    // Few enough names that none is evicted: a miss would start a real lookup.
    constexpr int NamesPerThread = 10;
    // Threads count their mismatches here and the main thread compares once at the end, because a
    // failing QCOMPARE would only return from the lambda.
    std::atomic<int> wrong{0};
    QList<QThread *> threads;
    for (int t = 0; t < Threads; ++t) {
        // t is copied because the loop goes on changing it. The counter can be taken by reference,
        // since the threads are waited for before it goes away.
        threads.append(QThread::create([t, &wrong] {
            for (int i = 0; i < Rounds; ++i) {
                const QString name = QStringLiteral("t%1-%2.example").arg(t).arg(i % NamesPerThread);
                HostInfo::cacheLookup(resolved(name, QStringLiteral("192.0.2.%1").arg(t + 1)));
                const QHostInfo info = HostInfo::lookupHost(name, 0);
                // Evicted by another thread is fine; a foreign answer is not.
                if (info.error() == QHostInfo::NoError
                    && info.addresses() != QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.%1").arg(t + 1))})
                    ++wrong;
            }
        }));
        threads.last()->start();
    }
    for (QThread *thread : std::as_const(threads)) {
        // A QThread must not be deleted while it runs, so the wait has to succeed first.
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(HostInfoTest)
#include "hostinfotest.moc"
