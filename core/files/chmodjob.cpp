#include "chmodjob.h"

#include "askuseractioninterface_p.h"
#include "errorcodes.h"
#include "job_p.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "listjob.h"
#include "mlocalizedstring.h"
#include "muserid.h"
#include "simplejob.h"
#include "statjob.h"
#include "tovoprivate_p.h"
#include "urlpath_p.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>

namespace Tovo {

namespace {
constexpr int AllModeBits = 07777;
constexpr int ExecuteBits = 0111;
constexpr int SetIdBits = S_ISUID | S_ISGID;
constexpr int UnknownPermissions = -1;

// The file's own bytes, percent-decoded from the URL as the "file" worker reads them, or empty
// for a URL that names no local file.
QByteArray nativeLocalPath(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return QByteArray();
    }
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        return QByteArray();
    }
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// The URL of an entry of the recursive listing of `folder`. An entry's own URL is taken only
// when it lies inside the folder: it keeps names that are not UTF-8 exact, and a worker may
// not steer the change anywhere else.
QUrl entryUrl(const QUrl &folder, const UDSEntry &entry, const QString &name)
{
    if (name == QLatin1String(".")) {
        return folder;
    }
    const QString urlText = entry.stringValue(UDSEntry::UDS_URL);
    if (!urlText.isEmpty()) {
        const QUrl url(urlText);
        if (url.isValid() && folder.isParentOf(url)) {
            return url;
        }
    }
    QUrl url = folder;
    appendPathSegment(url, name);
    return url;
}

QString displayPath(const QUrl &url)
{
    return url.toDisplayString(QUrl::PreferLocalFile);
}
} // namespace

class ChmodJobPrivate : public JobPrivate
{
public:
    // One file to change: its URL and the mode it has now.
    struct Record
    {
        QUrl url;
        int oldPermissions = UnknownPermissions;
        // A file of a listing that is no folder: it gains execute bits only if it had some.
        bool isListedFile = false;
    };
    // What the stat sub-job that runs asks for.
    enum class StatFor { Nothing, FirstItem, Record };

    ChmodJobPrivate(const MFileItemList &items, int permissions, int mask, MUserId newOwner, MGroupId newGroup,
                    bool recursive)
        : m_permissions(permissions & AllModeBits),
          m_mask(mask & AllModeBits),
          m_newOwner(newOwner),
          m_newGroup(newGroup),
          m_recursive(recursive),
          m_items(items)
    { }

    static ChmodJob *newJob(const MFileItemList &items, int permissions, int mask, MUserId newOwner, MGroupId newGroup,
                            bool recursive, JobFlags flags)
    {
        auto *d = new ChmodJobPrivate(items, permissions, mask, newOwner, newGroup, recursive);
        if (!(flags & NoPrivilegeExecution)) {
            d->m_privilegeExecutionEnabled = true;
            d->m_operationType = ChangeAttributes;
        }
        auto *job = new ChmodJob(*d);
        job->setUiDelegate(createDefaultJobUiDelegate());
        if (!(flags & HideProgressInfo)) {
            getJobTracker()->registerJob(job);
        }
        return job;
    }

    void start();
    void collect();
    void slotEntries(const UDSEntryList &list);
    void changeNext();
    void changeOwnershipAndPermissions(Record record);
    void startChmod(const Record &record);
    void startStat(const QUrl &url, StatFor what);
    void statEnded(StatJob *job);
    void askToSkip(AskUserActionInterface *askUser, const Record &record, const QString &path);
    void skipAnswered(SkipDialog_Result result, const Record &record);
    int newPermissions(const Record &record) const;
    void warn(const QString &text);

    enum State { Collecting = 0, Changing = 1 };

    State m_state = Collecting;
    int m_permissions;
    int m_mask;
    MUserId m_newOwner;
    MGroupId m_newGroup;
    bool m_recursive;
    bool m_skipAllOwnershipErrors = false;
    // Still to collect; the first is being worked on.
    MFileItemList m_items;
    // Popped last-in first-out: a folder's contents before the folder, top-level items last.
    QList<Record> m_pending;

    StatFor m_statFor = StatFor::Nothing;
    // The first item has been stat'ed for its permissions already, which gave these.
    bool m_firstItemStated = false;
    int m_statedPermissions = UnknownPermissions;
    // The record whose stat runs.
    Record m_statRecord;
    QMetaObject::Connection m_answerConnection;
    QMetaObject::Connection m_askUserGoneConnection;

    Q_DECLARE_PUBLIC(ChmodJob)
};

void ChmodJobPrivate::start()
{
    Q_Q(ChmodJob);
    // Nothing changes when one of the items could never be reached.
    for (const MFileItem &item : std::as_const(m_items)) {
        const QUrl url = item.url();
        if (!url.isValid() || url.scheme().isEmpty()) {
            q->setError(ERR_MALFORMED_URL);
            q->setErrorText(url.toString(QUrl::RemovePassword));
            q->emitResult();
            return;
        }
    }
    collect();
}

void ChmodJobPrivate::collect()
{
    Q_Q(ChmodJob);
    while (!m_items.isEmpty()) {
        const MFileItem item = m_items.constFirst();
        if (item.isLink()) {
            m_items.removeFirst();
            m_firstItemStated = false;
            continue;
        }
        if (!m_firstItemStated && item.permissions() == MFileItem::Unknown) {
            // Taking unknown bits for 0777 or 0 would set bits nobody asked for.
            startStat(item.url(), StatFor::FirstItem);
            return;
        }
        const int permissions = m_firstItemStated ? m_statedPermissions : int(item.permissions());
        if (permissions != UnknownPermissions) {
            m_pending.append({item.url(), permissions & AllModeBits, false});
        } else {
            warn(i18n("The permissions of %1 are not known; they are left unchanged.", displayPath(item.url())));
        }
        if (item.isDir() && m_recursive) {
            ListJob *listJob = listRecursive(item.url(), HideProgressInfo, ListJob::IncludeHidden);
            // Names, types and access bits are all the change needs.
            listJob->addMetaData(QStringLiteral("details"), QString::number(int(StatBasic)));
            QObject::connect(listJob, &ListJob::entries, q,
                             [this](Job *, const UDSEntryList &list) { slotEntries(list); });
            QObject::connect(listJob, &ListJob::subError, q, [this](ListJob *, ListJob *failed) {
                warn(i18n("Could not enter the folder %1; the permissions of its contents are left unchanged.",
                          displayPath(failed->url())));
            });
            q->addSubjob(listJob);
            return;
        }
        m_items.removeFirst();
        m_firstItemStated = false;
    }
    m_state = Changing;
    changeNext();
}

void ChmodJobPrivate::slotEntries(const UDSEntryList &list)
{
    const QUrl folder = m_items.constFirst().url();
    for (const UDSEntry &entry : list) {
        const QString name = entry.stringValue(UDSEntry::UDS_NAME);
        if (entry.isLink() || name == QLatin1String("..")) {
            continue;
        }
        const int oldPermissions = entry.contains(UDSEntry::UDS_ACCESS)
                                       ? int(entry.numberValue(UDSEntry::UDS_ACCESS)) & AllModeBits
                                       : UnknownPermissions;
        m_pending.append({entryUrl(folder, entry, name), oldPermissions, !entry.isDir()});
    }
}

int ChmodJobPrivate::newPermissions(const Record &record) const
{
    const int wanted = m_permissions & m_mask;
    int mask = m_mask;
    if (record.isListedFile && !(record.oldPermissions & ExecuteBits) && (wanted & ExecuteBits)) {
        // Set-group-id without group execute would mark the file for mandatory locking, so
        // asked together the two stay together.
        mask &= (wanted & S_ISGID) ? ~0101 : ~ExecuteBits;
    }
    return (m_permissions & mask) | (record.oldPermissions & AllModeBits & ~mask);
}

void ChmodJobPrivate::changeNext()
{
    Q_Q(ChmodJob);
    // A killed job may still get a queued call.
    if (q->error()) {
        return;
    }
    if (m_pending.isEmpty()) {
        q->emitResult();
        return;
    }
    const Record record = m_pending.takeLast();
    if (record.oldPermissions == UnknownPermissions) {
        m_statRecord = record;
        startStat(record.url, StatFor::Record);
        return;
    }
    changeOwnershipAndPermissions(record);
}

void ChmodJobPrivate::changeOwnershipAndPermissions(Record record)
{
    Q_Q(ChmodJob);
    const QByteArray nativePath =
        m_newOwner.isValid() || m_newGroup.isValid() ? nativeLocalPath(record.url) : QByteArray();
    if (!nativePath.isEmpty()) {
        if (TovoPrivate::changeOwnership(nativePath, m_newOwner, m_newGroup)) {
            // The kernel clears set-user-id and set-group-id on an ownership change; what is
            // left is the mode to keep, so that no program runs with its new owner's rights.
            struct stat st;
            if (::lstat(nativePath.constData(), &st) != 0) {
                record.oldPermissions &= ~SetIdBits;
            } else if (S_ISLNK(st.st_mode)) {
                // Replaced by a link meanwhile: a chmod would reach what it points to.
                changeNext();
                return;
            } else {
                record.oldPermissions = int(st.st_mode) & AllModeBits;
            }
        } else {
            const QString path = QFile::decodeName(nativePath);
            AskUserActionInterface *askUser = askUserActionInterface(q);
            if (!askUser) {
                warn(i18n("Could not modify the ownership of file %1", path));
            } else if (!m_skipAllOwnershipErrors) {
                askToSkip(askUser, record, path);
                return;
            }
        }
    }
    startChmod(record);
}

void ChmodJobPrivate::askToSkip(AskUserActionInterface *askUser, const Record &record, const QString &path)
{
    Q_Q(ChmodJob);
    m_answerConnection = QObject::connect(askUser, &AskUserActionInterface::askUserSkipResult, q,
                                          [this, record](SkipDialog_Result result, MJob *asker) {
                                              if (asker == q_func()) {
                                                  skipAnswered(result, record);
                                              }
                                          });
    // An interface that goes away will never answer.
    m_askUserGoneConnection =
        QObject::connect(askUser, &QObject::destroyed, q, [this, record] { skipAnswered(Result_Cancel, record); });
    const SkipDialog_Options options = m_pending.size() >= 2 ? SkipDialog_MultipleItems : SkipDialog_Options();
    askUser->askUserSkip(q, options,
                         xi18nc("@info",
                                "Could not modify the ownership of file <filename>%1</filename>. You have "
                                "insufficient access to the file to perform the change.",
                                path));
}

void ChmodJobPrivate::skipAnswered(SkipDialog_Result result, const Record &record)
{
    Q_Q(ChmodJob);
    QObject::disconnect(m_answerConnection);
    QObject::disconnect(m_askUserGoneConnection);
    switch (result) {
    case Result_Skip:
        break;
    case Result_AutoSkip:
        m_skipAllOwnershipErrors = true;
        break;
    case Result_Retry:
        m_pending.append(record);
        break;
    default:
        q->setError(MJob::KilledJobError);
        q->emitResult();
        return;
    }
    QMetaObject::invokeMethod(
        q, [this] { changeNext(); }, Qt::QueuedConnection);
}

void ChmodJobPrivate::startChmod(const Record &record)
{
    Q_Q(ChmodJob);
    SimpleJob *job = Tovo::chmod(record.url, newPermissions(record));
    job->setParentJob(q);
    q->addSubjob(job);
}

void ChmodJobPrivate::startStat(const QUrl &url, StatFor what)
{
    Q_Q(ChmodJob);
    m_statFor = what;
    StatJob *job = Tovo::stat(url, HideProgressInfo);
    job->setParentJob(q);
    q->addSubjob(job);
}

void ChmodJobPrivate::statEnded(StatJob *job)
{
    const UDSEntry &entry = job->statResult();
    const StatFor what = std::exchange(m_statFor, StatFor::Nothing);
    if (what == StatFor::FirstItem) {
        // The item as the worker sees it now, if it says: a link is left alone, a folder is
        // entered.
        if (entry.contains(UDSEntry::UDS_FILE_TYPE)) {
            m_items.first() = MFileItem(entry, m_items.constFirst().url());
        }
        m_statedPermissions =
            entry.contains(UDSEntry::UDS_ACCESS) ? int(entry.numberValue(UDSEntry::UDS_ACCESS)) : UnknownPermissions;
        m_firstItemStated = true;
        collect();
        return;
    }
    if (entry.isLink()) {
        changeNext();
        return;
    }
    if (!entry.contains(UDSEntry::UDS_ACCESS)) {
        warn(i18n("The permissions of %1 are not known; they are left unchanged.", displayPath(m_statRecord.url)));
        changeNext();
        return;
    }
    Record record = m_statRecord;
    record.oldPermissions = int(entry.numberValue(UDSEntry::UDS_ACCESS)) & AllModeBits;
    changeOwnershipAndPermissions(record);
}

void ChmodJobPrivate::warn(const QString &text)
{
    Q_Q(ChmodJob);
    Q_EMIT q->warning(q, text);
}

ChmodJob::ChmodJob(ChmodJobPrivate &dd)
    : Job(dd)
{
    QMetaObject::invokeMethod(
        this, [this] { d_func()->start(); }, Qt::QueuedConnection);
}

ChmodJob::~ChmodJob()
{
    Q_D(ChmodJob);
    // The delegate, and the interface with it, go after the private part: an open question
    // must not call back into it.
    QObject::disconnect(d->m_answerConnection);
    QObject::disconnect(d->m_askUserGoneConnection);
}

void ChmodJob::slotResult(MJob *job)
{
    Q_D(ChmodJob);
    removeSubjob(job);
    if (job->error()) {
        // Any failed listing, stat or chmod ends the whole job.
        setError(job->error());
        setErrorText(job->errorText());
        emitResult();
        return;
    }
    if (d->m_statFor != ChmodJobPrivate::StatFor::Nothing) {
        d->statEnded(static_cast<StatJob *>(job));
    } else if (d->m_state == ChmodJobPrivate::Changing) {
        d->changeNext();
    } else {
        d->m_items.removeFirst();
        d->m_firstItemStated = false;
        d->collect();
    }
}

ChmodJob *chmod(const MFileItemList &items, int permissions, int mask, const QString &newOwner, const QString &newGroup,
                bool recursive, JobFlags flags)
{
    return ChmodJobPrivate::newJob(items, permissions, mask, MUserId::fromName(newOwner), MGroupId::fromName(newGroup),
                                   recursive, flags);
}

} // namespace Tovo
