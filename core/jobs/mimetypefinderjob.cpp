/*
 * Searches in up to two steps, a stat and then a download, and ends with the first conclusive
 * answer. The private object carries the state between them: a step may move m_url to a redirected
 * or local address, and the next step reads from there. Each path that ends the search sets m_done
 * before emitResult(), so a late or re-entrant sub-job outcome is ignored. Sub-job errors go
 * through endOnSubjobError(), which ends the whole job.
 */
#include "mimetypefinderjob.h"

#include "errorcodes.h"
#include "mlocalizedstring.h"
#include "mprotocolmanager.h"
#include "statjob.h"
#include "tovocorelogging.h"
#include "transferjob.h"

#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>

namespace Tovo {

namespace {
const QString FolderType = QStringLiteral("inode/directory");
const QString NoAuthPromptKey = QStringLiteral("no-auth-prompt");
} // namespace

class MimeTypeFinderJobPrivate
{
public:
    MimeTypeFinderJobPrivate(const QUrl &url, MimeTypeFinderJob *qq)
        : m_url(url),
          q(qq)
    { }

    void findByStat();
    void findByGet();
    void onMimeTypeFound(TransferJob *job, const QString &type);
    void onGetResult(TransferJob *job);
    void fail(int code, const QString &text);
    // Ends the search for a failed sub-job: no content is no error. False when it succeeded.
    bool endOnSubjobError(int code, const QString &text);

    // Starts as the caller's URL; a followed redirection or a local path from the stat entry
    // replaces it.
    QUrl m_url;
    MimeTypeFinderJob *const q;
    QString m_mimeType;
    QString m_suggestedFileName;
    bool m_followRedirections = true;
    bool m_authPrompts = true;
    // The result went out; later sub-job outcomes change nothing.
    bool m_done = false;
};

void MimeTypeFinderJobPrivate::fail(int code, const QString &text)
{
    q->setError(code);
    q->setErrorText(text);
    m_done = true;
    q->emitResult();
}

bool MimeTypeFinderJobPrivate::endOnSubjobError(int code, const QString &text)
{
    if (!code) {
        return false;
    }
    // The job then succeeds with mimeType() still empty, so callers cannot take success as proof
    // of a type.
    if (code == ERR_NO_CONTENT) {
        m_done = true;
        q->emitResult();
    } else {
        fail(code, text);
    }
    return true;
}

void MimeTypeFinderJobPrivate::findByStat()
{
    StatJob *job = stat(m_url, StatJob::SourceSide, StatBasic | StatResolveSymlink | StatMimeType, HideProgressInfo);
    if (!m_authPrompts) {
        job->addMetaData(NoAuthPromptKey, QStringLiteral("true"));
    }
    // Connected before addSubjob(): removing the sub-job on its result cuts later connections.
    QObject::connect(job, &MJob::result, q, [this, job]() {
        if (m_done) {
            return;
        }
        if (endOnSubjobError(job->error(), buildErrorString(job->error(), job->errorText()))) {
            return;
        }
        // With following off the original URL stays, and a later download starts from it again
        // unless the entry names a local path.
        if (m_followRedirections) {
            m_url = job->url();
        }
        const UDSEntry entry = job->statResult();
        if (logCategoryCore().isDebugEnabled()) {
            qCDebug(logCategoryCore) << "UDSEntry from StatJob in MimeTypeFinderJob" << entry;
        }
        const QString localPath = entry.stringValue(UDSEntry::UDS_LOCAL_PATH);
        if (!localPath.isEmpty()) {
            m_url = QUrl::fromLocalFile(localPath);
        }
        m_mimeType = entry.stringValue(UDSEntry::UDS_MIME_TYPE);
        if (!m_mimeType.isEmpty()) {
            m_done = true;
            q->emitResult();
        } else if (entry.isDir()) {
            m_mimeType = FolderType;
            m_done = true;
            q->emitResult();
        } else {
            // Deferred to a later event loop turn, when the stat job's result has been fully
            // delivered and slotResult() has removed it. Bound to q, so the call is dropped if the
            // finder is destroyed first.
            QTimer::singleShot(0, q, [this]() { findByGet(); });
        }
    });
    q->addSubjob(job);
}

void MimeTypeFinderJobPrivate::findByGet()
{
    // Checked here rather than in start(), because the stat step may have changed the protocol.
    if (!MProtocolManager::supportsReading(m_url)) {
        qCDebug(logCategoryCore) << "No support for reading from" << m_url.scheme();
        fail(ERR_CANNOT_READ, buildErrorString(ERR_CANNOT_READ, m_url.toDisplayString()));
        return;
    }
    TransferJob *job = get(m_url, NoReload, HideProgressInfo);
    if (!m_authPrompts) {
        job->addMetaData(NoAuthPromptKey, QStringLiteral("true"));
    }
    QObject::connect(job, &TransferJob::mimeTypeFound, q,
                     [this](Job *job, const QString &type) { onMimeTypeFound(static_cast<TransferJob *>(job), type); });
    QObject::connect(job, &MJob::result, q, [this, job]() { onGetResult(job); });
    q->addSubjob(job);
}

void MimeTypeFinderJobPrivate::onMimeTypeFound(TransferJob *job, const QString &type)
{
    if (m_done) {
        return;
    }
    if (m_followRedirections) {
        m_url = job->url();
    }
    // An empty type is logged but not fatal: the lookup by name finds nothing for it, so the
    // extension decides.
    if (type.isEmpty()) {
        qCWarning(logCategoryCore)
            << "get() didn't emit a MIME type! Probably a Tovo worker bug, please check the implementation of"
            << m_url.scheme();
    }
    m_mimeType = type;

    const QString fileName = m_suggestedFileName.isEmpty() ? m_url.fileName(QUrl::FullyDecoded) : m_suggestedFileName;
    const QMimeDatabase db;
    QMimeType mime = db.mimeTypeForName(m_mimeType);
    // "application/octet-stream" for "report.pdf" is the default type, so the extension turns it
    // into "application/pdf"; a known type such as "text/plain" is kept. MatchExtension looks at
    // the name alone and opens no file, as the name may belong to a remote one. An unknown
    // extension gives the default type again.
    if ((!mime.isValid() || mime.isDefault()) && !fileName.isEmpty()) {
        mime = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    }
    if (mime.isValid()) {
        m_mimeType = mime.name();
    }
    if (m_suggestedFileName.isEmpty()) {
        m_suggestedFileName = job->queryMetaData(QStringLiteral("content-disposition-filename"));
    }
    m_done = true;
    // The type is known: the body is not wanted, and a worker kept on hold would be wasted.
    q->removeSubjob(job);
    // This runs inside a signal of the download, so the kill waits for the event loop instead of
    // ending the job under its own emitter. The disconnect keeps its ending from coming back to q,
    // and using job as context drops the call if it is gone by then.
    QObject::disconnect(job, nullptr, q, nullptr);
    QMetaObject::invokeMethod(
        job, [job]() { job->kill(MJob::Quietly); }, Qt::QueuedConnection);
    q->emitResult();
}

// Gets past the m_done test only when the download ended without announcing a type, so even an end
// without error becomes a failure here.
void MimeTypeFinderJobPrivate::onGetResult(TransferJob *job)
{
    if (m_done) {
        return;
    }
    if (endOnSubjobError(job->error(), job->errorString())) {
        return;
    }
    if (m_mimeType.isEmpty()) {
        qCWarning(logCategoryCore) << "Tovo::get didn't emit a mimetype! Please fix the Tovo worker for URL"
                                   << m_url.toDisplayString();
        fail(ERR_INTERNAL, i18n("Unable to determine the type of file for %1", m_url.toDisplayString()));
    }
}

MimeTypeFinderJob::MimeTypeFinderJob(const QUrl &url, QObject *parent)
    : MCompositeJob(parent),
      d(new MimeTypeFinderJobPrivate(url, this))
{
    setCapabilities(Killable);
}

MimeTypeFinderJob::~MimeTypeFinderJob() = default;

void MimeTypeFinderJob::start()
{
    // "/tmp/a" is a valid URL without a scheme; errorString() is empty for it, so the URL itself
    // is shown. The failure is emitted from within start(), so callers must connect first.
    if (!d->m_url.isValid() || d->m_url.scheme().isEmpty()) {
        const QString detail = d->m_url.isValid() ? d->m_url.toDisplayString() : d->m_url.errorString();
        d->fail(ERR_MALFORMED_URL, i18n("Malformed URL\n%1", detail));
        return;
    }
    if (MProtocolManager::supportsListing(d->m_url)) {
        d->findByStat();
    } else {
        d->findByGet();
    }
}

void MimeTypeFinderJob::setFollowRedirections(bool follow)
{
    d->m_followRedirections = follow;
}

void MimeTypeFinderJob::setSuggestedFileName(const QString &suggestedFileName)
{
    d->m_suggestedFileName = suggestedFileName;
}

QString MimeTypeFinderJob::suggestedFileName() const
{
    return d->m_suggestedFileName;
}

QString MimeTypeFinderJob::mimeType() const
{
    return d->m_mimeType;
}

// Read when a sub-job is created, so set it before start().
void MimeTypeFinderJob::setAuthenticationPromptEnabled(bool enable)
{
    d->m_authPrompts = enable;
}

bool MimeTypeFinderJob::isAuthenticationPromptEnabled() const
{
    return d->m_authPrompts;
}

bool MimeTypeFinderJob::doKill()
{
    const QList<MJob *> jobs = subjobs();
    for (MJob *job : jobs) {
        job->kill(MJob::Quietly);
    }
    clearSubjobs();
    return true;
}

// Takes the sub-job off the list and no more; the handler connected to its result has already
// judged its error.
void MimeTypeFinderJob::slotResult(MJob *job)
{
    removeSubjob(job);
}

} // namespace Tovo
