#include "batchrenamejob.h"

#include "copyjob.h"
#include "errorcodes.h"
#include "job_p.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "mlocalizedstring.h"
#include "tovohelpers.h"
#include "urlpath_p.h"

#include <QHash>
#include <QMimeDatabase>
#include <QTimer>

#include <limits>

namespace Tovo {

namespace {
constexpr int ReportIntervalMs = 200;

QString displayUrl(const QUrl &url)
{
    return url.toDisplayString(QUrl::PreferLocalFile);
}

// A name no folder can hold under that name: a move to it would rename something else.
bool isImpossibleName(const QString &name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0));
}
} // namespace

class BatchRenameJobPrivate : public JobPrivate
{
public:
    BatchRenameJobPrivate(const QList<QUrl> &src, const QString &newName, int index, QChar placeHolder);

    static BatchRenameJob *newJob(const QList<QUrl> &src, const QString &newName, int index, QChar placeHolder,
                                  JobFlags flags);

    // The new name, without suffix, of the file numbered `index`.
    QString indexedName(qint64 index) const;
    void slotStart();
    void slotReport();

    QList<QUrl> m_srcList;
    QString m_newName;
    int m_index; // the number of the first file
    QChar m_placeHolder;
    qsizetype m_listIndex = 0; // the file being renamed; those before it are done
    bool m_allExtensionsDifferent = true;
    bool m_useIndex = true;
    bool m_appendIndex = false;
    QUrl m_oldUrl;
    QUrl m_newUrl;
    QTimer m_reportTimer;

    // The first run of placeholders in the template.
    qsizetype m_placeHolderStart = -1;
    qsizetype m_placeHolderCount = 0;
    QStringList m_suffixes; // of each source, as the MIME database knows them
    QList<QUrl> m_newUrls; // of each source, settled before the first move
    // Where the running move put its file, as the move reports it: a conflict answer may give
    // it another name, or leave it where it was.
    QUrl m_movedTo;
    bool m_started = false;
    bool m_ended = false;

    Q_DECLARE_PUBLIC(BatchRenameJob)

private:
    // Settles every new URL; false, with the job's error set, when the batch must not run.
    bool planRenames();
    void refuse(int error, const QString &text);
};

BatchRenameJobPrivate::BatchRenameJobPrivate(const QList<QUrl> &src, const QString &newName, int index,
                                             QChar placeHolder)
    : m_srcList(src),
      m_newName(newName),
      m_index(index),
      m_placeHolder(placeHolder)
{
    const QMimeDatabase db;
    for (const QUrl &url : src) {
        const QString suffix = db.suffixForFileName(normalizedUrl(url).path(QUrl::FullyDecoded));
        if (m_allExtensionsDifferent && m_suffixes.contains(suffix)) {
            m_allExtensionsDifferent = false;
        }
        m_suffixes.append(suffix);
    }

    bool validTemplate = true;
    m_placeHolderStart = newName.indexOf(placeHolder);
    if (m_placeHolderStart >= 0) {
        qsizetype end = m_placeHolderStart;
        while (end < newName.size() && newName.at(end) == placeHolder) {
            ++end;
        }
        m_placeHolderCount = end - m_placeHolderStart;
        validTemplate = newName.indexOf(placeHolder, end) < 0;
    }
    if (!validTemplate) {
        // Two runs: with one suffix per file the template alone tells them apart.
        if (m_allExtensionsDifferent) {
            m_useIndex = false;
        } else {
            m_appendIndex = true;
        }
    }
}

QString BatchRenameJobPrivate::indexedName(qint64 index) const
{
    if (!m_useIndex) {
        return m_newName;
    }
    const QString number = QString::number(index);
    if (m_appendIndex) {
        return m_newName + number;
    }
    if (m_placeHolderCount == 0) {
        return m_newName;
    }
    QString name = m_newName;
    name.replace(m_placeHolderStart, m_placeHolderCount, number.rightJustified(m_placeHolderCount, QLatin1Char('0')));
    return name;
}

void BatchRenameJobPrivate::refuse(int error, const QString &text)
{
    Q_Q(BatchRenameJob);
    q->setError(error);
    q->setErrorText(text);
}

bool BatchRenameJobPrivate::planRenames()
{
    if (m_index < 0) {
        // Padding would make "0-1" of it.
        refuse(ERR_WORKER_DEFINED, i18n("The numbering cannot start at %1: the start index is negative.", m_index));
        return false;
    }
    if (qint64(m_index) + m_srcList.size() - 1 > std::numeric_limits<int>::max()) {
        refuse(ERR_WORKER_DEFINED, i18n("The numbering cannot start at %1: the numbers of %2 files would run past %3.",
                                        m_index, m_srcList.size(), std::numeric_limits<int>::max()));
        return false;
    }
    QHash<QUrl, qsizetype> current;
    for (qsizetype i = 0; i < m_srcList.size(); ++i) {
        current.insert(normalizedUrl(m_srcList.at(i)), i);
    }
    QHash<QUrl, qsizetype> planned;
    m_newUrls.reserve(m_srcList.size());
    for (qsizetype i = 0; i < m_srcList.size(); ++i) {
        const QUrl &source = m_srcList.at(i);
        const QUrl sourceUrl = normalizedUrl(source);
        if (!sourceUrl.isValid() || sourceUrl.isRelative() || sourceUrl.fileName().isEmpty()) {
            refuse(ERR_MALFORMED_URL, source.toDisplayString());
            return false;
        }
        QString name = indexedName(qint64(m_index) + i);
        if (!m_suffixes.at(i).isEmpty()) {
            name += QLatin1Char('.') + m_suffixes.at(i);
        }
        if (isImpossibleName(name)) {
            refuse(ERR_WORKER_DEFINED, i18n("The name template gives %1 the name \"%2\", which no file can have.",
                                            displayUrl(source), name));
            return false;
        }
        const QUrl newUrl = childUrl(sourceUrl.adjusted(QUrl::RemoveFilename), encodeFileName(name));
        const auto twin = planned.constFind(newUrl);
        if (twin != planned.constEnd()) {
            refuse(ERR_WORKER_DEFINED,
                   i18n("Both %1 and %2 would be renamed to %3.", displayUrl(m_srcList.at(twin.value())),
                        displayUrl(source), displayUrl(newUrl)));
            return false;
        }
        // Moving onto a file that is still to be renamed would put its fate to an overwrite
        // question.
        const auto holder = current.constFind(newUrl);
        if (holder != current.constEnd() && holder.value() != i) {
            refuse(ERR_WORKER_DEFINED, i18n("%1 would be renamed to %2, the name of another file being renamed.",
                                            displayUrl(source), displayUrl(newUrl)));
            return false;
        }
        planned.insert(newUrl, i);
        m_newUrls.append(newUrl);
    }
    return true;
}

void BatchRenameJobPrivate::slotStart()
{
    Q_Q(BatchRenameJob);
    if (m_ended) {
        return;
    }
    if (!m_started) {
        m_started = true;
        q->setTotalAmount(MJob::Items, qulonglong(m_srcList.size()));
        if (!planRenames()) {
            m_reportTimer.stop();
            q->emitResult();
            return;
        }
    }
    // A file that has its new name already needs no move.
    while (m_listIndex < m_srcList.size() && m_newUrls.at(m_listIndex) == normalizedUrl(m_srcList.at(m_listIndex))) {
        ++m_listIndex;
    }
    if (m_listIndex == m_srcList.size()) {
        m_reportTimer.stop();
        slotReport();
        q->emitResult();
        return;
    }

    m_oldUrl = m_srcList.at(m_listIndex);
    m_newUrl = m_newUrls.at(m_listIndex);
    m_movedTo = QUrl();
    CopyJob *job = moveAs(m_oldUrl, m_newUrl, HideProgressInfo);
    const QUrl from = normalizedUrl(m_oldUrl);
    QObject::connect(job, &CopyJob::copyingDone, q,
                     [this, from](Job *, const QUrl &source, const QUrl &to, const QDateTime &, bool, bool) {
                         if (normalizedUrl(source) == from) {
                             m_movedTo = to;
                         }
                     });
    job->setParentJob(q);
    q->addSubjob(job);
}

void BatchRenameJobPrivate::slotReport()
{
    Q_Q(BatchRenameJob);
    q->setProcessedAmount(MJob::Items, qulonglong(m_listIndex));
    q->emitPercent(qulonglong(m_listIndex), qulonglong(m_srcList.size()));
    if (!m_oldUrl.isEmpty()) {
        emitRenaming(q, m_oldUrl, m_newUrl);
    }
}

BatchRenameJob::BatchRenameJob(BatchRenameJobPrivate &dd)
    : Job(dd)
{
    Q_D(BatchRenameJob);
    // Killed or not, nothing starts or reports after the end.
    connect(this, &MJob::finished, this, [d] {
        d->m_ended = true;
        d->m_reportTimer.stop();
    });
    connect(&d->m_reportTimer, &QTimer::timeout, this, [d] { d->slotReport(); });
    d->m_reportTimer.start(ReportIntervalMs);
    QTimer::singleShot(0, this, [d] { d->slotStart(); });
}

BatchRenameJob::~BatchRenameJob() = default;

void BatchRenameJob::slotResult(MJob *job)
{
    Q_D(BatchRenameJob);
    if (job->error()) {
        d->m_reportTimer.stop();
        d->slotReport();
        Job::slotResult(job);
        return;
    }
    removeSubjob(job);
    // Nothing to announce for a file the move passed over (a skip answer).
    if (d->m_movedTo.isValid()) {
        Q_EMIT fileRenamed(d->m_oldUrl, d->m_movedTo);
    }
    ++d->m_listIndex;
    d->slotStart();
}

BatchRenameJob *BatchRenameJobPrivate::newJob(const QList<QUrl> &src, const QString &newName, int index,
                                              QChar placeHolder, JobFlags flags)
{
    auto *d = new BatchRenameJobPrivate(src, newName, index, placeHolder);
    auto *job = new BatchRenameJob(*d);
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        getJobTracker()->registerJob(job);
    }
    if (!(flags & NoPrivilegeExecution)) {
        d->m_privilegeExecutionEnabled = true;
        d->m_operationType = RenameItem;
    }
    return job;
}

BatchRenameJob *batchRename(const QList<QUrl> &src, const QString &newName, int index, QChar placeHolder,
                            JobFlags flags)
{
    return BatchRenameJobPrivate::newJob(src, newName, index, placeHolder, flags);
}

} // namespace Tovo
