/*
 * Splits the target path into components, drops the leading ones known to exist and creates the
 * rest from the top down. The constructor leaves m_url at the deepest existing folder; start()
 * extends it by one component and launches a mkdir, and slotResult() advances the index and calls
 * start() again. The job ends when the index reaches the end of the list or a mkdir fails for a
 * reason other than an existing folder.
 */
#include "mkpathjob.h"

#include "errorcodes.h"
#include "job_p.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "mkdirjob.h"
#include "urlpath_p.h"

#include <QFileInfo>
#include <QStringList>
#include <QTimer>

namespace Tovo {

class MkpathJobPrivate : public JobPrivate
{
public:
    MkpathJobPrivate(const QUrl &url, const QUrl &baseUrl, JobFlags flags)
        : m_url(url),
          m_pathComponents(url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts)),
          m_flags(flags)
    {
        if (!(flags & NoPrivilegeExecution)) {
            m_privilegeExecutionEnabled = true;
            m_operationType = CreateFolder;
        }
        const QStringList baseComponents = baseUrl.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Rebuilds the path from the root. For "/a/b/c/d" with base "/a/b" the loop leaves m_url
        // at "/a/b" and "c", "d" still to create; an empty base path shares nothing.
        m_url.setPath(QStringLiteral("/"));
        int shared = 0;
        while (shared < baseComponents.size() && shared < m_pathComponents.size()
               && m_pathComponents.at(shared) == baseComponents.at(shared)) {
            appendPathSegment(m_url, m_pathComponents.at(shared));
            ++shared;
        }
        m_pathComponents.erase(m_pathComponents.begin(), m_pathComponents.begin() + shared);

        if (m_url.isLocalFile()) {
            int existing = 0;
            while (existing < m_pathComponents.size()) {
                const QString parent = m_url.toLocalFile();
                const QString separator = parent == QLatin1String("/") ? QString() : QStringLiteral("/");
                const QString candidate = parent + separator + m_pathComponents.at(existing);
                // Stops at the first component that is missing or no folder; a plain file in the
                // way is left for the mkdir to report. isDir() follows symbolic links, so a link
                // to a folder counts as existing.
                if (!QFileInfo(candidate).isDir()) {
                    break;
                }
                // DecodedMode takes a "%" in a folder name literally instead of as the start of an
                // escape.
                m_url.setPath(candidate, QUrl::DecodedMode);
                ++existing;
            }
            m_pathComponents.erase(m_pathComponents.begin(), m_pathComponents.begin() + existing);
        }
    }

    static MkpathJob *newJob(const QUrl &url, const QUrl &baseUrl, JobFlags flags)
    {
        auto *job = new MkpathJob(*new MkpathJobPrivate(url, baseUrl, flags));
        job->setUiDelegate(createDefaultJobUiDelegate());
        if (!(flags & HideProgressInfo)) {
            getJobTracker()->registerJob(job);
        }
        return job;
    }

    void start();

    // The deepest folder reached so far.
    QUrl m_url;
    // The components still to create, the next one at m_pathIterator.
    QStringList m_pathComponents;
    qsizetype m_pathIterator = 0;
    JobFlags m_flags;

    Q_DECLARE_PUBLIC(MkpathJob)
};

void MkpathJobPrivate::start()
{
    Q_Q(MkpathJob);
    if (m_pathIterator == 0) {
        q->setTotalAmount(MJob::Folders, qulonglong(m_pathComponents.size()));
    }
    // Also reached at once when nothing is missing: the job then succeeds without any mkdir.
    if (m_pathIterator >= m_pathComponents.size()) {
        q->emitResult();
        return;
    }
    appendPathSegment(m_url, m_pathComponents.at(m_pathIterator));
    MkdirJob *job = Tovo::mkdir(m_url);
    job->setParentJob(q);
    q->addSubjob(job);
    // Counts the folder when its mkdir is launched, not when it succeeds.
    q->setProcessedAmount(MJob::Folders, q->processedAmount(MJob::Folders) + 1);
}

MkpathJob::MkpathJob(MkpathJobPrivate &dd)
    : Job(dd)
{
    // Delayed until the event loop runs, so the caller can connect to the signals of the returned
    // job first.
    QTimer::singleShot(0, this, [this] { d_func()->start(); });
}

MkpathJob::~MkpathJob() = default;

void MkpathJob::slotResult(MJob *job)
{
    Q_D(MkpathJob);
    if (job->error() && job->error() != ERR_FOLDER_ALREADY_EXISTS) {
        Job::slotResult(job);
        return;
    }
    removeSubjob(job);
    // m_url still names the folder just handled; the start() below extends it to the next one.
    Q_EMIT directoryCreated(d->m_url);
    ++d->m_pathIterator;
    emitPercent(qulonglong(d->m_pathIterator), qulonglong(d->m_pathComponents.size()));
    d->start();
}

MkpathJob *mkpath(const QUrl &url, const QUrl &baseUrl, JobFlags flags)
{
    return MkpathJobPrivate::newJob(url, baseUrl, flags);
}

} // namespace Tovo
