#include "hostqueue_p.h"

namespace Tovo {

void HostQueue::queueJob(int serial, SimpleJob *job)
{
    // Serials grow, so the end is almost always the right place: the hint keeps a deep queue
    // as cheap to fill as a short one.
    m_queuedJobs.insert(m_queuedJobs.cend(), serial, job);
}

SimpleJob *HostQueue::takeFirstInQueue()
{
    Q_ASSERT(!m_queuedJobs.isEmpty());
    const auto first = m_queuedJobs.begin();
    SimpleJob *job = first.value();
    m_queuedJobs.erase(first);
    m_runningJobs.insert(job);
    return job;
}

QSet<int> HostQueue::queuedSerials() const
{
    QSet<int> serials;
    serials.reserve(m_queuedJobs.size());
    for (auto it = m_queuedJobs.cbegin(); it != m_queuedJobs.cend(); ++it) {
        serials.insert(it.key());
    }
    return serials;
}

bool HostQueue::removeJob(SimpleJob *job, int serial)
{
    if (!m_runningJobs.isEmpty() && m_runningJobs.remove(job)) {
        return true;
    }
    // Jobs mostly leave in the order they came: look at the first one before searching.
    const auto first = m_queuedJobs.begin();
    const auto it = first != m_queuedJobs.end() && first.key() == serial ? first : m_queuedJobs.find(serial);
    if (it != m_queuedJobs.end() && it.value() == job) {
        m_queuedJobs.erase(it);
        return true;
    }
    return false;
}

} // namespace Tovo
