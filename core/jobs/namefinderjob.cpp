/*
 * Tries one name after another, each through its own stat, until a stat fails or the limit is
 * reached. statCandidate() builds the URL from folder and name; slotStatResult() splits the result
 * back into both, and either ends the job or replaces the name and asks again.
 */
#include "namefinderjob.h"

#include "errorcodes.h"
#include "mfileutils.h"
#include "statjob.h"
#include "tovocorelogging.h"
#include "urlpath_p.h"

namespace Tovo {

class NameFinderJobPrivate
{
public:
    explicit NameFinderJobPrivate(NameFinderJob *job, const QUrl &baseUrl, const QString &name)
        : m_baseUrl(baseUrl),
          m_name(name),
          q(job)
    { }

    void statCandidate();
    void slotStatResult(MJob *job);

    QUrl m_baseUrl;
    QString m_name;
    QUrl m_finalUrl;
    StatJob *m_statJob = nullptr;
    bool m_firstStat = true;
    int m_candidates = 0;
    NameFinderJob *const q;
};

void NameFinderJobPrivate::statCandidate()
{
    m_finalUrl = m_baseUrl;
    appendPathSegment(m_finalUrl, m_name);

    ++m_candidates;
    m_statJob = Tovo::stat(m_finalUrl, StatJob::DestinationSide, StatNoDetails, HideProgressInfo);
    QObject::connect(m_statJob, &MJob::result, q, [this](MJob *job) { slotStatResult(job); });
}

void NameFinderJobPrivate::slotStatResult(MJob *job)
{
    m_statJob = nullptr;
    // The first answer may move the search to a local URL; later candidates are built on that
    // folder, so this is not repeated.
    if (m_firstStat) {
        m_finalUrl = static_cast<StatJob *>(job)->mostLocalUrl();
        m_firstStat = false;
    }
    m_finalUrl = m_finalUrl.adjusted(QUrl::StripTrailingSlash);
    m_baseUrl = m_finalUrl.adjusted(QUrl::RemoveFilename);
    m_name = m_finalUrl.fileName(QUrl::FullyDecoded);

    if (job->error()) {
        q->emitResult();
        return;
    }
    // Counts names already asked about: when the stat of number 10000 succeeds, the job fails
    // without suggesting another.
    if (m_candidates >= NameFinderJob::MaxCandidates) {
        q->setError(ERR_FILE_ALREADY_EXISTS);
        q->setErrorText(m_finalUrl.toDisplayString());
        q->emitResult();
        return;
    }
    m_name = MFileUtils::makeSuggestedName(m_name);
    statCandidate();
}

NameFinderJob::NameFinderJob(const QUrl &baseUrl, const QString &name, QObject *parent)
    : MCompositeJob(parent),
      d(std::make_unique<NameFinderJobPrivate>(this, baseUrl, name))
{ }

NameFinderJob::~NameFinderJob() = default;

void NameFinderJob::start()
{
    if (!d->m_baseUrl.isValid() || d->m_baseUrl.scheme().isEmpty()) {
        qCDebug(logCategoryCore) << "Malformed URL" << d->m_baseUrl;
        setError(ERR_MALFORMED_URL);
        // The password is removed because error text may be shown or logged.
        setErrorText(d->m_baseUrl.toString(QUrl::RemovePassword));
        emitResult();
        return;
    }
    d->statCandidate();
}

QUrl NameFinderJob::finalUrl() const
{
    return d->m_finalUrl;
}

QUrl NameFinderJob::baseUrl() const
{
    return d->m_baseUrl;
}

QString NameFinderJob::finalName() const
{
    return d->m_name;
}

} // namespace Tovo
