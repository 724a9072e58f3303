#include "openfilemanagerwindowjob.h"
#include "jobuidelegatefactory.h"
#include "openfilemanagerwindowjob_p.h"
#include "openurljob.h"
#include "tovoerror.h"

#include <QVariant>

namespace Tovo {

namespace {
// The window a job is shown for: its "window" property, which launching code sets and composite
// jobs hand to their sub-jobs.
QWidget *windowOf(const MJob *job)
{
    QObject *window = job->property("window").value<QObject *>();
    if (!window || !window->isWidgetType()) {
        return nullptr;
    }
    // QWidget is not defined here (this library does without the widgets); QObject is its first
    // base, so the pointer is the same.
    return reinterpret_cast<QWidget *>(window);
}
} // namespace

class OpenFileManagerWindowJobPrivate
{
public:
    explicit OpenFileManagerWindowJobPrivate(OpenFileManagerWindowJob *job)
        : strategy(new OpenFileManagerWindowMRunStrategy(job))
    { }

    // On the next turn of the event loop: highlightInFileManager() starts the job before its caller
    // can connect to it, and the open-URL job may end inside its start().
    static void end(OpenFileManagerWindowJob *job, int error)
    {
        QMetaObject::invokeMethod(
            job,
            [job, error] {
                job->setError(error);
                job->emitResult();
            },
            Qt::QueuedConnection);
    }

    QList<QUrl> highlightUrls;
    QByteArray startupId;
    const std::unique_ptr<AbstractOpenFileManagerWindowStrategy> strategy;
};

AbstractOpenFileManagerWindowStrategy::~AbstractOpenFileManagerWindowStrategy() = default;

void OpenFileManagerWindowMRunStrategy::start(const QList<QUrl> &urls, const QByteArray &asn)
{
    auto *job = new OpenUrlJob(urls.constFirst().adjusted(QUrl::RemoveFilename), QStringLiteral("inode/directory"));
    // A delegate of its own for the same window: the window job's own belongs to the window job.
    job->setUiDelegate(createDefaultJobUiDelegate(MJobUiDelegate::AutoHandlingEnabled, windowOf(m_job)));
    job->setProperty("window", m_job->property("window"));
    job->setStartupId(asn);
    OpenFileManagerWindowJob *windowJob = m_job;
    QObject::connect(job, &MJob::result, windowJob, [windowJob](MJob *openJob) {
        OpenFileManagerWindowJobPrivate::end(windowJob, openJob->error() ? int(ERR_CANNOT_OPEN_FOR_READING) : 0);
    });
    job->start();
}

OpenFileManagerWindowJob::OpenFileManagerWindowJob(QObject *parent)
    : MJob(parent),
      d(new OpenFileManagerWindowJobPrivate(this))
{ }

OpenFileManagerWindowJob::~OpenFileManagerWindowJob() = default;

void OpenFileManagerWindowJob::setHighlightUrls(const QList<QUrl> &urls)
{
    d->highlightUrls = urls;
}

QList<QUrl> OpenFileManagerWindowJob::highlightUrls() const
{
    return d->highlightUrls;
}

void OpenFileManagerWindowJob::setStartupId(const QByteArray &startupId)
{
    d->startupId = startupId;
}

QByteArray OpenFileManagerWindowJob::startupId() const
{
    return d->startupId;
}

void OpenFileManagerWindowJob::start()
{
    if (d->highlightUrls.isEmpty()) {
        OpenFileManagerWindowJobPrivate::end(this, UserDefinedError);
        return;
    }
    d->strategy->start(d->highlightUrls, d->startupId);
}

OpenFileManagerWindowJob *highlightInFileManager(const QList<QUrl> &urls, const QByteArray &asn)
{
    auto *job = new OpenFileManagerWindowJob;
    job->setHighlightUrls(urls);
    job->setStartupId(asn);
    job->start();
    return job;
}

} // namespace Tovo
