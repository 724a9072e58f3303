#pragma once
// The jobs of one host inside a protocol queue: waiting ones by serial, and running ones.
#include "tovocore_export.h"
#include <QMap>
#include <QSet>

namespace Tovo {
class SimpleJob;

class HostQueue
{
public:
    // Returned by lowestSerial() for a queue without waiting jobs; never a real serial.
    static constexpr int NoSerial = 2000000000;

    int lowestSerial() const { return m_queuedJobs.isEmpty() ? NoSerial : m_queuedJobs.firstKey(); }
    bool hasQueuedJobs() const { return !m_queuedJobs.isEmpty(); }
    bool isEmpty() const { return m_queuedJobs.isEmpty() && m_runningJobs.isEmpty(); }
    int runningJobsCount() const { return int(m_runningJobs.size()); }
    int queuedJobsCount() const { return int(m_queuedJobs.size()); }
    const QSet<SimpleJob *> &runningJobs() const { return m_runningJobs; }
    QSet<int> queuedSerials() const;

    void queueJob(int serial, SimpleJob *job);
    // Moves the first waiting job to the running ones and returns it.
    SimpleJob *takeFirstInQueue();
    // Removes a running job, or else the waiting job with that serial; false when it is neither.
    bool removeJob(SimpleJob *job, int serial);

private:
    QMap<int, SimpleJob *> m_queuedJobs;
    QSet<SimpleJob *> m_runningJobs;
};
} // namespace Tovo
