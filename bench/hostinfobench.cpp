// A cached host lookup (the synchronous lookup answered from the process-wide cache, and the
// cache query itself) against the floor of any such cache: a QHash lookup plus a copy of the
// result under a mutex, measured in the same run. Also the cached lookup from 4 threads at once.
#include "benchsupport.h"

#include "hostinfo.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {
constexpr int Calls = 1000000;
constexpr int Threads = 4;
constexpr int RoundCount = 5;

using Bench::Rounds;

// Rounds of the work, in nanoseconds per call.
template<typename Work>
Rounds nsPerCall(Work work)
{
    Rounds rounds;
    for (int round = 0; round < RoundCount; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        rounds.add(double(timer.nsecsElapsed()) / Calls);
    }
    return rounds;
}

// The goal is a cached lookup under a microsecond on one thread; the threaded figure shows the
// cost of the lock under contention.
void print(const char *what, const Rounds &tovo, const Rounds &baseline, bool judged)
{
    Bench::printRatio(what, "ns", tovo, "QHash+mutex+copy", baseline);
    if (judged) {
        std::printf("%-40s %s\n", "", tovo.median() < 1000 ? "(goal 1 us: met)" : "(goal 1 us: MISSED)");
    }
}
} // namespace

int main()
{
    const QString name = QStringLiteral("bench.example");
    QHostInfo info;
    info.setHostName(name);
    info.setAddresses({QHostAddress(QStringLiteral("192.0.2.10")), QHostAddress(QStringLiteral("2001:db8::10"))});
    Tovo::HostInfo::cacheLookup(info);

    long long sink = 0;
    const Rounds lookupNs = nsPerCall([&] {
        for (int i = 0; i < Calls; ++i)
            sink += Tovo::HostInfo::lookupHost(name, 1000).addresses().size();
    });
    const Rounds cachedNs = nsPerCall([&] {
        for (int i = 0; i < Calls; ++i)
            sink += Tovo::HostInfo::lookupCachedHostInfoFor(name).addresses().size();
    });

    QMutex mutex;
    QHash<QString, QHostInfo> hash;
    hash.insert(name, info);
    const Rounds hashNs = nsPerCall([&] {
        for (int i = 0; i < Calls; ++i) {
            QMutexLocker locker(&mutex);
            const QHostInfo copy = hash.value(name);
            locker.unlock();
            sink += copy.addresses().size();
        }
    });

    // Four threads at once: nanoseconds per call as seen by each thread.
    auto inThreads = [&](auto call) {
        return nsPerCall([&] {
            std::vector<QThread *> threads;
            for (int t = 0; t < Threads; ++t) {
                threads.push_back(QThread::create([&] {
                    for (int i = 0; i < Calls; ++i)
                        call();
                }));
                threads.back()->start();
            }
            for (QThread *thread : threads) {
                thread->wait();
                delete thread;
            }
        });
    };
    const Rounds lookup4Ns = inThreads([&] { (void)Tovo::HostInfo::lookupHost(name, 1000); });
    const Rounds hash4Ns = inThreads([&] {
        QMutexLocker locker(&mutex);
        const QHostInfo copy = hash.value(name);
    });

    print("cached lookupHost", lookupNs, hashNs, true);
    print("lookupCachedHostInfoFor", cachedNs, hashNs, true);
    print("cached lookupHost, 4 threads", lookup4Ns, hash4Ns, false);
    std::printf("(checksum %lld)\n", sink % 7);
    return 0;
}
