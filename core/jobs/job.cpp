/*
 * Gives jobs their common behaviour: metadata sent and received, control over sub-jobs, progress
 * descriptions, privilege prompts and error reports. Settings flow down when a Tovo job is added
 * as a sub-job: it receives the outgoing metadata, a few window properties and the UI delegate
 * extension, and its speed is passed back up. Kill, suspend and resume are applied to the sub-jobs
 * in turn. The parent job set by setParentJob is a separate link, followed upwards to decide about
 * privileges.
 */
#include "job.h"
#include "job_p.h"

#include "errorcodes.h"
#include "errorcodes_p.h"
#include "errordetail.h"
#include "jobuidelegateextension.h"
#include "mlocalizedstring.h"
#include "mstringhandler.h"
#include "packing_p.h"
#include "tovocorelogging.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QVariant>

namespace Tovo {

namespace {

// Longest URL shown in a job description; the middle of a longer one is cut out.
constexpr int MaxDescribedUrlLength = 100;

using Field = QPair<QString, QString>;

QString describedUrl(const QUrl &url)
{
    // A "data" URL carries the whole document: never worth showing.
    if (url.scheme() == QLatin1String("data")) {
        return QStringLiteral("data:[...]");
    }
    // The display string never contains a password.
    return MStringHandler::csqueeze(url.toDisplayString(QUrl::PreferLocalFile), MaxDescribedUrlLength);
}

void describe(Job *job, const QString &title, const Field &field1, const Field &field2 = Field())
{
    Q_EMIT job->description(job, title, field1, field2);
}

// Translated on first use and then kept for the life of the process, so the returned reference
// stays valid and later calls skip the lookup. The other label functions work the same way.
const QString &sourceLabel()
{
    static const QString label = i18nc("The source of a file operation", "Source");
    return label;
}

const QString &destinationLabel()
{
    static const QString label = i18nc("The destination of a file operation", "Destination");
    return label;
}

const QString &fileLabel()
{
    static const QString label = i18n("File");
    return label;
}

// The title and message of a privilege prompt; false for a kind without texts.
bool privilegeTexts(PrivilegeOperationKind kind, QString *title, QString *message)
{
    // Writes the texts only for a kind that has them; otherwise the caller's strings keep their
    // content and the result is false.
    switch (kind) {
    case ChangeAttributes:
        *title = i18n("Change Attribute");
        *message = i18n("Root privileges are required to change file attributes. Do you want to continue?");
        return true;
    case CopyFiles:
        *title = i18n("Copy Files");
        *message = i18n("Root privileges are required to complete the copy operation. Do you want to continue?");
        return true;
    case DeleteFiles:
        *title = i18n("Delete Files");
        *message = i18n("Root privileges are required to complete the delete operation. However, doing so may "
                        "damage your system. Do you want to continue?");
        return true;
    case CreateFolder:
        *title = i18n("Create Folder");
        *message = i18n("Root privileges are required to create this folder. Do you want to continue?");
        return true;
    case MoveItems:
        *title = i18n("Move Items");
        *message = i18n("Root privileges are required to complete the move operation. Do you want to continue?");
        return true;
    case RenameItem:
        *title = i18n("Rename");
        *message = i18n("Root privileges are required to complete renaming. Do you want to continue?");
        return true;
    case CreateSymlink:
        *title = i18n("Create Symlink");
        *message = i18n("Root privileges are required to create a symlink. Do you want to continue?");
        return true;
    case TransferData:
        *title = i18n("Transfer data");
        *message = i18n("Root privileges are required to complete transferring data. Do you want to continue?");
        return true;
    case OperationKindNotSet:
        break;
    }
    return false;
}

} // namespace

// Starts with the default extension; when the job is added to another Tovo job, addSubjob()
// replaces it with that job's own, even if that is null.
JobPrivate::JobPrivate()
    : m_uiDelegateExtension(defaultJobUiDelegateExtension())
{ }

JobPrivate::~JobPrivate() = default;

// Returns the packed status, title and message, in that order. With a parent job the call recurses
// to the topmost job, whose operation type and enabled flag count; this job's own are ignored.
QByteArray JobPrivate::privilegeOperationData()
{
    static const QString testDataKey = QStringLiteral("TestData");
    if (m_parentJob) {
        // The top-level job decides, whatever the depth.
        const QByteArray answer = m_parentJob->d_func()->privilegeOperationData();
        // Read after the recursive call, since that call is what fills in the parent's test data;
        // the value thus travels down one level at a time.
        m_incomingMetaData.insert(testDataKey, m_parentJob->queryMetaData(testDataKey));
        return answer;
    }

    // Refused unless both conditions below hold. The && short-circuits, so m_title and m_message
    // aren't touched when privilege execution is off.
    qint32 status = OperationNotAllowed;
    // A job that enables privilege execution without naming what it does is refused rather
    // than asking with an empty title.
    if (m_privilegeExecutionEnabled && privilegeTexts(m_operationType, &m_title, &m_message)) {
        if (m_outgoingMetaData.value(QStringLiteral("UnitTesting")) == QLatin1String("true")) {
            m_incomingMetaData.insert(testDataKey, QStringLiteral("PrivilegeOperationAllowed"));
        }
        status = OperationAllowed;
    }

    return pack(status, m_title, m_message);
}

void JobPrivate::abandonSubjobs()
{
    Q_Q(Job);
    // Works on its own list, since removeSubjob() changes the one being walked. Each sub-job is
    // detached first, so this job no longer counts it as its own while it is being killed.
    const QList<MJob *> running = q->subjobs();
    for (MJob *job : running) {
        q->removeSubjob(job);
        job->kill(MJob::Quietly);
    }
}

bool JobPrivate::isInternalMetaDataKey(const QString &key)
{
    return key.startsWith(QLatin1String("{internal~"), Qt::CaseInsensitive);
}

// A repeated key replaces the value stored earlier. Internal keys go to a map that metaData() and
// queryMetaData() don't read, which keeps them out of callers' sight.
void JobPrivate::storeReceivedMetaData(const MetaData &metaData)
{
    for (auto it = metaData.cbegin(); it != metaData.cend(); ++it) {
        MetaData &target = isInternalMetaDataKey(it.key()) ? m_internalMetaData : m_incomingMetaData;
        target.insert(it.key(), it.value());
    }
}

void JobPrivate::emitMoving(Job *job, const QUrl &src, const QUrl &dest)
{
    static const QString title = i18nc("@title job", "Moving");
    describe(job, title, Field(sourceLabel(), describedUrl(src)), Field(destinationLabel(), describedUrl(dest)));
}

void JobPrivate::emitCopying(Job *job, const QUrl &src, const QUrl &dest)
{
    static const QString title = i18nc("@title job", "Copying");
    describe(job, title, Field(sourceLabel(), describedUrl(src)), Field(destinationLabel(), describedUrl(dest)));
}

void JobPrivate::emitRenaming(Job *job, const QUrl &src, const QUrl &dest)
{
    static const QString title = i18nc("@title job", "Renaming");
    describe(job, title, Field(sourceLabel(), describedUrl(src)), Field(destinationLabel(), describedUrl(dest)));
}

void JobPrivate::emitCreatingDir(Job *job, const QUrl &dir)
{
    static const QString title = i18nc("@title job", "Creating directory");
    static const QString label = i18n("Directory");
    describe(job, title, Field(label, describedUrl(dir)));
}

void JobPrivate::emitDeleting(Job *job, const QUrl &url)
{
    static const QString title = i18nc("@title job", "Deleting");
    describe(job, title, Field(fileLabel(), describedUrl(url)));
}

void JobPrivate::emitStating(Job *job, const QUrl &url)
{
    static const QString title = i18nc("@title job", "Examining");
    describe(job, title, Field(fileLabel(), describedUrl(url)));
}

void JobPrivate::emitTransferring(Job *job, const QUrl &url)
{
    static const QString title = i18nc("@title job", "Transferring");
    describe(job, title, Field(sourceLabel(), describedUrl(url)));
}

void JobPrivate::emitMounting(Job *job, const QString &dev, const QString &point)
{
    describe(job, i18nc("@title job", "Mounting"), Field(i18n("Device"), dev), Field(i18n("Mountpoint"), point));
}

void JobPrivate::emitUnmounting(Job *job, const QString &point)
{
    describe(job, i18nc("@title job", "Unmounting"), Field(i18n("Mountpoint"), point));
}

Job::Job()
    : Job(*new JobPrivate)
{ }

// The private object arrives fully built and gets its q_ptr only here, so code in a private
// class's constructor can't reach the job yet.
Job::Job(JobPrivate &dd)
    : MCompositeJob(),
      d_ptr(&dd)
{
    d_ptr->q_ptr = this;
    setCapabilities(MJob::Killable | MJob::Suspendable);
}

Job::~Job() = default;

void Job::start() { }

QString Job::errorString() const
{
    return buildErrorString(error(), errorText());
}

// Returns false when the base class refuses the job. A sub-job that isn't a Tovo job is still
// accepted, but gets none of the settings below.
bool Job::addSubjob(MJob *jobBase)
{
    Q_D(Job);
    const bool added = MCompositeJob::addSubjob(jobBase);
    Job *job = qobject_cast<Job *>(jobBase);
    if (!added || !job) {
        return added;
    }
    // Merging lets keys already set on the sub-job win. It's a one-time copy: metadata added to
    // this job later doesn't reach sub-jobs already added.
    job->mergeMetaData(d->m_outgoingMetaData);
    connect(job, &MJob::speed, this, [this](MJob *, unsigned long bytesPerSecond) { emitSpeed(bytesPerSecond); });
    // An invalid value removes the property from the sub-job, so it never keeps a stale one.
    for (const char *name : {"widget", "window", "userTimestamp"}) {
        job->setProperty(name, property(name));
    }
    job->setUiDelegateExtension(d->m_uiDelegateExtension);
    return true;
}

bool Job::removeSubjob(MJob *job)
{
    return MCompositeJob::removeSubjob(job);
}

bool Job::doKill()
{
    // Quietly: a killed sub-job must not report a result that would end this job a second time.
    const QList<MJob *> jobs = subjobs();
    for (MJob *job : jobs) {
        job->kill(MJob::Quietly);
    }
    clearSubjobs();
    return true;
}

// All or nothing. If A was already suspended, B suspends and C refuses, only B is resumed: A was
// stopped earlier, not by this call, and keeps its state.
bool Job::doSuspend()
{
    const QList<MJob *> jobs = subjobs();
    QList<MJob *> suspendedHere;
    for (MJob *job : jobs) {
        if (job->isSuspended()) {
            continue;
        }
        if (!job->suspend()) {
            // Leave no sub-job stopped behind a job that stays running.
            for (MJob *done : std::as_const(suspendedHere)) {
                done->resume();
            }
            return false;
        }
        suspendedHere.append(job);
    }
    return true;
}

// Skips sub-jobs that are running. The first refusal ends the loop; sub-jobs resumed before it are
// not suspended again.
bool Job::doResume()
{
    const QList<MJob *> jobs = subjobs();
    for (MJob *job : jobs) {
        if (job->isSuspended() && !job->resume()) {
            return false;
        }
    }
    return true;
}

// Walks up from the new parent, itself included, and refuses it if this job turns up. With A the
// parent of B, A->setParentJob(B) visits B, then A, and stops. A cycle would make the recursion in
// privilegeOperationData() endless, and this loop as well. A refused call keeps the former parent;
// null clears it.
void Job::setParentJob(Job *parentJob)
{
    Q_D(Job);
    for (Job *ancestor = parentJob; ancestor; ancestor = ancestor->parentJob()) {
        if (ancestor == this) {
            qCWarning(logCategoryCore) << "Refusing" << parentJob << "as parent of" << this
                                       << "because it would make a cycle";
            return;
        }
    }
    d->m_parentJob = parentJob;
}

Job *Job::parentJob() const
{
    Q_D(const Job);
    return d->m_parentJob;
}

MetaData Job::metaData() const
{
    Q_D(const Job);
    return d->m_incomingMetaData;
}

QString Job::queryMetaData(const QString &key) const
{
    Q_D(const Job);
    return d->m_incomingMetaData.value(key);
}

void Job::setMetaData(const MetaData &metaData)
{
    Q_D(Job);
    d->m_outgoingMetaData = metaData;
}

void Job::addMetaData(const QString &key, const QString &value)
{
    Q_D(Job);
    d->m_outgoingMetaData.insert(key, value);
}

void Job::addMetaData(const QMap<QString, QString> &values)
{
    Q_D(Job);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        d->m_outgoingMetaData.insert(it.key(), it.value());
    }
}

// Existing keys keep their value, unlike with addMetaData(): with "a"=1 set here, merging "a"=2
// and "b"=3 leaves "a"=1 and adds "b"=3.
void Job::mergeMetaData(const QMap<QString, QString> &values)
{
    Q_D(Job);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!d->m_outgoingMetaData.contains(it.key())) {
            d->m_outgoingMetaData.insert(it.key(), it.value());
        }
    }
}

MetaData Job::outgoingMetaData() const
{
    Q_D(const Job);
    return d->m_outgoingMetaData;
}

JobUiDelegateExtension *Job::uiDelegateExtension() const
{
    Q_D(const Job);
    return d->m_uiDelegateExtension;
}

// Reaches only sub-jobs added afterwards; those already added keep the extension they were given.
void Job::setUiDelegateExtension(JobUiDelegateExtension *extension)
{
    Q_D(Job);
    d->m_uiDelegateExtension = extension;
}

// Returns three strings: the plain error name, a short rich-text message with name and
// description, and a full rich-text report. requestUrl may be null: the URL is then shown as
// unknown and the protocol line is left out.
QStringList Job::detailedErrorStrings(const QUrl *requestUrl, int method) const
{
    QString errorName;
    QString techName;
    QString description;
    QStringList causes;
    QStringList solutions;
    {
        const QByteArray raw = rawErrorDetail(error(), errorText(), requestUrl, method);
        // The extraction order has to match the order in which rawErrorDetail() wrote the fields,
        // as the stream carries no names.
        QDataStream stream(raw);
        stream >> errorName >> techName >> description >> causes >> solutions;
    }

    // Everything substituted into the rich text is escaped: the name, the reason and the error
    // text may hold a server's own words or a path with '<' or '&'.
    const QString urlText =
        requestUrl ? requestUrl->toDisplayString().toHtmlEscaped() : i18nc("@info url", "(unknown)").toHtmlEscaped();
    const QString protocol = requestUrl ? requestUrl->scheme() : QString();
    const QString dateText = QLocale().toString(QDateTime::currentDateTime(), QLocale::LongFormat);

    const QString message = i18nc("@info %1 error name, %2 description", "<qt><p><b>%1</b></p><p>%2</p></qt>",
                                  errorName.toHtmlEscaped(), description);

    QString report = QStringLiteral("<qt>");
    if (!techName.isEmpty()) {
        report +=
            QLatin1String("<p>") + i18n("<b>Technical reason</b>: ") + techName.toHtmlEscaped() + QLatin1String("</p>");
    }
    report += QLatin1String("<p>") + i18n("<b>Details of the request</b>:") + QLatin1String("</p><ul>")
              + i18n("<li>URL: %1</li>", urlText);
    if (!protocol.isEmpty()) {
        report += i18n("<li>Protocol: %1</li>", protocol.toHtmlEscaped());
    }
    report += i18n("<li>Date and time: %1</li>", dateText.toHtmlEscaped())
              + i18n("<li>Additional information: %1</li>", displayableErrorText(errorText()).toHtmlEscaped())
              + QLatin1String("</ul>");
    // The separator closes one list item and opens the next, so the text around the join supplies
    // just the first opening and last closing tag. Without the check, an empty list would show a
    // heading with one blank bullet.
    if (!causes.isEmpty()) {
        report += QLatin1String("<p>") + i18n("<b>Possible causes</b>:") + QLatin1String("</p><ul><li>")
                  + causes.join(QLatin1String("</li><li>")) + QLatin1String("</li></ul>");
    }
    if (!solutions.isEmpty()) {
        report += QLatin1String("<p>") + i18n("<b>Possible solutions</b>:") + QLatin1String("</p><ul><li>")
                  + solutions.join(QLatin1String("</li><li>")) + QLatin1String("</li></ul>");
    }
    report += QLatin1String("</qt>");

    return {errorName, message, report};
}

} // namespace Tovo
