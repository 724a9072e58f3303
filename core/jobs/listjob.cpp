/*
 * Lists a folder through a worker and, for a recursive listing, runs a sub-job for each subfolder
 * it may enter. A batch from the worker goes to slotListEntries, which makes sub-jobs from the raw
 * entries and then emits the filtered ones. Sub-job entries carry their path below the top folder
 * and are re-emitted level by level. A redirection is noted when it arrives and followed in
 * slotFinished. When the last sub-job leaves after the job's own listing is over, slotResult ends
 * the job.
 */
#include "listjob.h"

#include "errorcodes.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "murlauthorized.h"
#include "packing_p.h"
#include "simplejob_p.h"
#include "tovocorelogging.h"
#include "urlpath_p.h"
#include "worker.h"
#include "workercommands.h"

#include <QTimer>

namespace Tovo {

namespace {
bool isUnsafeName(const QString &name)
{
    return name.contains(QLatin1Char('/')) || name.contains(QChar(0));
}

// The file name of a URL with its percent-encoding undone byte by byte, so that an encoded "/"
// or NUL shows, which the decoded path would hide among real separators.
QByteArray fileNameBytes(const QUrl &url)
{
    return QByteArray::fromPercentEncoding(url.fileName(QUrl::FullyEncoded).toLatin1());
}

QUrl withoutTrailingSlash(const QUrl &url)
{
    // Makes "/a/b/" and "/a/x/../b" compare equal; isCycle compares URLs only in this form.
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
}
} // namespace

class ListJobPrivate : public SimpleJobPrivate
{
public:
    ListJobPrivate(const QUrl &url, bool recursive, const QString &prefix, const QString &displayPrefix,
                   ListJob::ListFlags listFlags)
        : SimpleJobPrivate(url, CMD_LIST_DIR, pack(url)),
          m_recursive(recursive),
          m_listFlags(listFlags),
          m_prefix(prefix),
          m_displayPrefix(displayPrefix)
    { }

    // Makes a top-level job, marked by its null prefix. Sub-jobs bypass this function, so its
    // tracker registration and delegate are for the top job alone.
    static ListJob *newJob(const QUrl &url, bool recursive, JobFlags flags, ListJob::ListFlags listFlags)
    {
        auto *job = new ListJob(*new ListJobPrivate(url, recursive, QString(), QString(), listFlags));
        job->setUiDelegate(createDefaultJobUiDelegate());
        if (!(flags & HideProgressInfo)) {
            getJobTracker()->registerJob(job);
        }
        return job;
    }

    void start(Worker *worker) override;
    void slotListEntries(const UDSEntryList &list);
    void slotRedirection(const QUrl &url);
    void enterFolders(const UDSEntryList &list);
    bool isCycle(const QUrl &itemUrl) const;
    bool isUnsafe(const UDSEntry &entry) const;
    UDSEntryList filtered(const UDSEntryList &list);
    // Whether the job is done with its own listing and its sub-jobs, so its result may go out.
    bool isDone() const;

    bool m_recursive;
    ListJob::ListFlags m_listFlags;
    // Path of this job's folder below the top job's, ending in "/"; null for the top job.
    QString m_prefix;
    QString m_displayPrefix;
    quint32 m_processedEntries = 0;
    QUrl m_redirectionUrl;
    // The folders above this one in the listing, for the cycle check.
    QList<QUrl> m_ancestorUrls;

    Q_DECLARE_PUBLIC(ListJob)
};

void ListJobPrivate::start(Worker *worker)
{
    Q_Q(ListJob);
    if (!MUrlAuthorized::authorizeUrlAction(QStringLiteral("list"), m_url, m_url)
        && !(m_extraFlags & UnrestrictedListing)) {
        q->setError(ERR_ACCESS_DENIED);
        q->setErrorText(m_url.toDisplayString());
        // Deferred to the event loop, so the refused job finishes after start() has returned; the
        // worker gets no command from here.
        QTimer::singleShot(0, q, &ListJob::slotFinished);
        return;
    }
    QObject::connect(worker, &WorkerInterface::listEntries, q,
                     [this](const UDSEntryList &list) { slotListEntries(list); });
    QObject::connect(worker, &WorkerInterface::totalSize, q, [this](filesize_t size) { slotTotalSize(size); });
    QObject::connect(worker, &WorkerInterface::redirection, q, [this](const QUrl &url) { slotRedirection(url); });
    SimpleJobPrivate::start(worker);
}

void ListJobPrivate::slotListEntries(const UDSEntryList &list)
{
    Q_Q(ListJob);
    // Counts raw entries, including those filtered() drops: batches of 100 and 50 report 100, then
    // 150.
    m_processedEntries += quint32(list.size());
    q->setProcessedAmount(MJob::Bytes, m_processedEntries);

    // Folders are taken from the raw list: filtered() may already put the prefix into names, and
    // enterFolders would then add it twice.
    if (m_recursive && !list.isEmpty()) {
        enterFolders(list);
    }
    // In a plain listing with hidden entries, filtered() would return the same entries, so the
    // batch goes out without being rebuilt.
    if ((m_listFlags & ListJob::IncludeHidden) && m_prefix.isNull() && !m_recursive) {
        Q_EMIT q->entries(q, list);
        return;
    }
    Q_EMIT q->entries(q, filtered(list));
}

bool ListJobPrivate::isUnsafe(const UDSEntry &entry) const
{
    if (isUnsafeName(entry.stringValue(UDSEntry::UDS_NAME))) {
        return true;
    }
    const QString urlText = entry.stringValue(UDSEntry::UDS_URL);
    if (urlText.isEmpty()) {
        return false;
    }
    const QByteArray name = fileNameBytes(QUrl(urlText, QUrl::TolerantMode));
    return name.contains('/') || name.contains('\0');
}

// Catches entries whose own URL leads back up. While listing /a/b, an item at /a is caught as its
// parent. If /a lists a folder at /x and /x lists one at /a, neither URL is the parent of the
// other, and the ancestor list catches it.
bool ListJobPrivate::isCycle(const QUrl &itemUrl) const
{
    const QUrl item = withoutTrailingSlash(itemUrl);
    const QUrl own = withoutTrailingSlash(m_url);
    if (item == own || item.isParentOf(own)) {
        return true;
    }
    for (const QUrl &ancestor : m_ancestorUrls) {
        if (item == withoutTrailingSlash(ancestor)) {
            return true;
        }
    }
    return false;
}

void ListJobPrivate::enterFolders(const UDSEntryList &list)
{
    Q_Q(ListJob);
    for (const UDSEntry &entry : list) {
        // Symbolic links are not entered even when they count as folders, since one could lead
        // back to a folder above.
        if (!entry.isDir() || entry.isLink()) {
            continue;
        }
        QUrl itemUrl;
        QString fileName;
        const QString urlText = entry.stringValue(UDSEntry::UDS_URL);
        const bool hasUrl = !urlText.isEmpty();
        if (hasUrl) {
            itemUrl = QUrl(urlText, QUrl::TolerantMode);
            fileName = itemUrl.fileName(QUrl::FullyDecoded);
        } else {
            fileName = entry.stringValue(UDSEntry::UDS_NAME);
        }
        if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
            continue;
        }
        if (!(m_listFlags & ListJob::IncludeHidden) && fileName.startsWith(QLatin1Char('.'))) {
            continue;
        }
        // Logged where the entry is dropped from the batch.
        if (isUnsafe(entry)) {
            continue;
        }
        // A URL built from the name lies one level below m_url and cannot lead back, so only a URL
        // given by the entry needs the cycle check.
        if (!hasUrl) {
            itemUrl = childUrl(m_url, fileName);
        } else if (isCycle(itemUrl)) {
            qCWarning(logCategoryCore) << "Not entering" << itemUrl.toDisplayString() << "listed in"
                                       << m_url.toDisplayString() << ": it is that folder or one above it";
            continue;
        }
        QString displayName = entry.stringValue(UDSEntry::UDS_DISPLAY_NAME);
        if (displayName.isEmpty()) {
            displayName = fileName;
        }

        // Prefixes grow by level: the top job enters "a" with the prefix "a/", and that job enters
        // "b" with "a/b/". Display prefixes grow the same way from the display names.
        auto *subJob = new ListJob(*new ListJobPrivate(itemUrl, true, m_prefix + fileName + QLatin1Char('/'),
                                                       m_displayPrefix + displayName + QLatin1Char('/'), m_listFlags));
        ListJobPrivate *subD = subJob->d_func();
        subD->m_ancestorUrls = m_ancestorUrls;
        subD->m_ancestorUrls.append(m_url);
        // A sub-job's entries already carry their full prefix, so each level passes them on
        // unchanged and only puts itself in as the sender.
        QObject::connect(subJob, &ListJob::entries, q,
                         [q](Job *, const UDSEntryList &entries) { Q_EMIT q->entries(q, entries); });
        QObject::connect(subJob, &ListJob::subError, q,
                         [q](ListJob *, ListJob *failed) { Q_EMIT q->subError(q, failed); });
        q->addSubjob(subJob);
    }
}

UDSEntryList ListJobPrivate::filtered(const UDSEntryList &list)
{
    const bool keepHidden = m_listFlags & ListJob::IncludeHidden;
    const bool isTop = m_prefix.isNull();
    // Names below a folder whose URL is not UTF-8 keep their exact bytes only through a URL.
    const bool needsUrls =
        !isTop && !QByteArray::fromPercentEncoding(m_url.path(QUrl::FullyEncoded).toLatin1()).isValidUtf8();

    UDSEntryList result;
    result.reserve(list.size());
    for (const UDSEntry &entry : list) {
        const QString name = entry.stringValue(UDSEntry::UDS_NAME);
        // Only the top folder may report "." and ".."; below it they would show up as "a/." and
        // "a/.." for each subfolder.
        if (!isTop && (name == QLatin1String(".") || name == QLatin1String(".."))) {
            continue;
        }
        if (!keepHidden && name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        // Only a recursive listing drops such names: there "/" separates levels, and an entry
        // "b/c" under the prefix "a/" would read as a file in a folder "a/b".
        if (m_recursive && isUnsafe(entry)) {
            qCWarning(logCategoryCore) << "Dropping the entry" << name << "listed in" << m_url.toDisplayString()
                                       << ": its name holds \"/\" or NUL";
            continue;
        }
        if (isTop && keepHidden) {
            result.append(entry);
            continue;
        }
        UDSEntry copy = entry;
        if (!m_prefix.isEmpty()) {
            copy.replace(UDSEntry::UDS_NAME, m_prefix + name);
        }
        const QString displayName = entry.stringValue(UDSEntry::UDS_DISPLAY_NAME);
        // Left alone when nothing changes: a shared entry that stays unchanged is not copied.
        if (!m_displayPrefix.isEmpty() || displayName.isEmpty()) {
            copy.replace(UDSEntry::UDS_DISPLAY_NAME, m_displayPrefix + (displayName.isEmpty() ? name : displayName));
        }
        if (needsUrls && !entry.contains(UDSEntry::UDS_URL)) {
            // Built from the bare name, since m_url already covers the part that the prefix stands
            // for.
            copy.replace(UDSEntry::UDS_URL, childUrl(m_url, name).toString(QUrl::FullyEncoded));
        }
        result.append(std::move(copy));
    }
    return result;
}

void ListJobPrivate::slotRedirection(const QUrl &url)
{
    Q_Q(ListJob);
    // A refused redirection leaves an earlier target in place; of several allowed ones, the last
    // wins.
    if (!isRedirectionAllowed(url)) {
        return;
    }
    m_redirectionUrl = url;
    Q_EMIT q->redirection(q, m_redirectionUrl);
}

bool ListJobPrivate::isDone() const
{
    // A job queued again after a redirection has a serial but no worker: not done.
    return !m_worker && !m_schedSerial && !m_ended;
}

ListJob::ListJob(ListJobPrivate &dd)
    : SimpleJob(dd)
{ }

ListJob::~ListJob() = default;

void ListJob::setUnrestricted(bool unrestricted)
{
    Q_D(ListJob);
    // start() reads this bit, so it has to be set before the job is given its worker.
    if (unrestricted) {
        d->m_extraFlags |= JobPrivate::UnrestrictedListing;
    } else {
        d->m_extraFlags &= ~JobPrivate::UnrestrictedListing;
    }
}

const QUrl &ListJob::redirectionUrl() const
{
    return d_func()->m_redirectionUrl;
}

void ListJob::slotFinished()
{
    Q_D(ListJob);
    // A listing that failed is not queued again, even if a redirection was noted before the error.
    if (!error() && !d->m_redirectionUrl.isEmpty() && d->m_redirectionUrl.isValid()) {
        if (queryMetaData(QStringLiteral("permanent-redirect")) == QLatin1String("true")) {
            Q_EMIT permanentRedirection(this, d->m_url, d->m_redirectionUrl);
        }
        if (d->m_redirectionHandlingEnabled) {
            // The constructor packed the first URL into the arguments; without repacking, the
            // requeued command would still name the old folder.
            d->m_packedArgs = pack(d->m_redirectionUrl);
            d->requeueAfterRedirection(d->m_redirectionUrl);
            return;
        }
    }
    SimpleJob::slotFinished();
}

// A failed subfolder does not fail the whole listing: its error goes out as subError and is not
// copied to this job.
void ListJob::slotResult(MJob *job)
{
    Q_D(ListJob);
    if (job->error()) {
        Q_EMIT subError(this, static_cast<ListJob *>(job));
    }
    // Removed first, so that hasSubjobs() no longer counts the job that just ended. If this job's
    // own listing is still running or queued, no result is sent here.
    removeSubjob(job);
    if (!hasSubjobs() && d->isDone()) {
        // Set before emitResult(), so that isDone() turns false and this path cannot send a second
        // result.
        d->m_ended = true;
        emitResult();
    }
}

ListJob *listDir(const QUrl &url, JobFlags flags, ListFlags listFlags)
{
    return ListJobPrivate::newJob(url, false, flags, listFlags);
}

ListJob *listRecursive(const QUrl &url, JobFlags flags, ListFlags listFlags)
{
    return ListJobPrivate::newJob(url, true, flags, listFlags);
}

} // namespace Tovo
