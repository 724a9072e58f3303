#pragma once
// The lookup thread behind the synchronous Tovo::HostInfo::lookupHost: the caller posts a request
// and waits on its semaphore; a caller that times out leaves, and the request's late result is
// dropped.
#include "tovocore_export.h"

#include <QHostInfo>
#include <QMap>
#include <QObject>
#include <QSemaphore>
#include <QSharedPointer>
#include <QThread>

#include <atomic>

namespace Tovo {
// One synchronous lookup, shared by the waiting caller and the lookup thread. The result is
// published through the semaphore; the lookup id is touched only in the lookup thread.
class NameLookupThreadRequest
{
public:
    explicit NameLookupThreadRequest(const QString &hostName)
        : hostName(hostName)
    { }

    const QString hostName;
    QSemaphore semaphore;
    QHostInfo result{-1};
    int lookupId = -1;
};

// Lives in the lookup thread; receives its calls queued.
class NameLookUpThreadWorker : public QObject
{
    Q_OBJECT
public:
    void lookupHost(const QSharedPointer<NameLookupThreadRequest> &request);
    void abortLookup(const QSharedPointer<NameLookupThreadRequest> &request);
    int runningLookupCount() const { return int(m_lookups.size()); }

private Q_SLOTS:
    void lookupFinished(const QHostInfo &hostInfo);

private:
    QMap<int, QSharedPointer<NameLookupThreadRequest>> m_lookups;
};

class TOVOCORE_TESTS_EXPORT NameLookUpThread : public QThread
{
    Q_OBJECT
public:
    // Created and started on first use; told to quit and waited for at process exit.
    static NameLookUpThread *self();
    ~NameLookUpThread() override;

    // Null once the thread has ended.
    NameLookUpThreadWorker *worker();
    // For tests: lookups started and neither finished nor aborted.
    int runningLookupCount();

protected:
    void run() override;

private:
    NameLookUpThread();

    std::atomic<NameLookUpThreadWorker *> m_worker{nullptr};
    QSemaphore m_ready;
};
} // namespace Tovo
