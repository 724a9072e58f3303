/*
 * Runs host lookups in one thread with its own event loop, so that a caller can block on a
 * request's semaphore while the answer arrives here. The map of pending lookups, keyed by lookup
 * id, is used only in that thread and needs no lock; an entry leaves it when its lookup finishes
 * or is aborted.
 */
#include "namelookupthread_p.h"

namespace Tovo {
void NameLookUpThreadWorker::lookupHost(const QSharedPointer<NameLookupThreadRequest> &request)
{
    const int id = QHostInfo::lookupHost(request->hostName, this, SLOT(lookupFinished(QHostInfo)));
    request->lookupId = id;
    // The result comes through this thread's event loop, so the entry is stored before
    // lookupFinished() searches for it.
    m_lookups.insert(id, request);
}

void NameLookUpThreadWorker::abortLookup(const QSharedPointer<NameLookupThreadRequest> &request)
{
    QHostInfo::abortHostLookup(request->lookupId);
    m_lookups.remove(request->lookupId);
}

void NameLookUpThreadWorker::lookupFinished(const QHostInfo &hostInfo)
{
    const auto it = m_lookups.find(hostInfo.lookupId());
    if (it == m_lookups.end())
        return; // aborted
    const QSharedPointer<NameLookupThreadRequest> request = it.value();
    m_lookups.erase(it);
    // Must precede release(): the waiting caller may read the result as soon as it gets the
    // permit.
    request->result = hostInfo;
    request->semaphore.release();
}

NameLookUpThread::NameLookUpThread()
{
    start();
}

NameLookUpThread::~NameLookUpThread()
{
    quit();
    wait();
}

NameLookUpThread *NameLookUpThread::self()
{
    static NameLookUpThread thread;
    return &thread;
}

NameLookUpThreadWorker *NameLookUpThread::worker()
{
    // Wait until run() has published the worker.
    m_ready.acquire();
    // Hands the permit back so that later callers get through too.
    m_ready.release();
    return m_worker.load();
}

int NameLookUpThread::runningLookupCount()
{
    NameLookUpThreadWorker *w = worker();
    int count = 0;
    // The blocking call keeps count alive until it is written, but would deadlock if made from the
    // lookup thread itself.
    if (w)
        QMetaObject::invokeMethod(
            w, [w, &count] { count = w->runningLookupCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

void NameLookUpThread::run()
{
    // Created here rather than in the constructor, so that it belongs to the lookup thread and its
    // slots run there.
    NameLookUpThreadWorker worker;
    m_worker.store(&worker);
    m_ready.release();
    exec();
    m_worker.store(nullptr);
}
} // namespace Tovo
