/*
 * Walks the given items in order and adds up sizes and counts, with at most one recursive listing
 * running as a subjob. nextItem() counts links and plain files on the spot and returns once it has
 * started listing a folder; slotEntries() adds up what arrives, and slotResult() goes back to
 * nextItem() for the rest. The set of visited inodes is kept from one listing to the next, so
 * overlapping folders are not added twice where entries carry a device number. For a single URL
 * the item list stays empty and that one listing decides the result.
 */
#include "directorysizejob.h"

#include "job_p.h"
#include "jobuidelegatefactory.h"
#include "listjob.h"
#include "mlocalizedstring.h"
#include "statjob.h"

#include <QPair>
#include <QSet>
#include <QTimer>

namespace Tovo {

namespace {
// Basic fields, links described by their targets, device and inode numbers: "41".
constexpr int SizeListingDetails = StatBasic | StatResolveSymlink | StatInode;
} // namespace

class DirectorySizeJobPrivate : public JobPrivate
{
public:
    explicit DirectorySizeJobPrivate(const MFileItemList &items = MFileItemList())
        : m_items(items)
    { }

    static DirectorySizeJob *newJob(const MFileItemList &items)
    {
        auto *job = new DirectorySizeJob(*new DirectorySizeJobPrivate(items));
        job->setUiDelegate(createDefaultJobUiDelegate());
        return job;
    }

    static DirectorySizeJobPrivate *get(DirectorySizeJob *job) { return job->d_func(); }

    void nextItem();
    void startListing(const QUrl &url);
    void slotEntries(const UDSEntryList &list);
    void warn(const QString &text);

    quint64 m_totalSize = 0;
    quint64 m_totalFiles = 0;
    quint64 m_totalSubdirs = 0;
    MFileItemList m_items;
    // Index of the next item to take, not of the one in work: nextItem() raises it before a
    // listing starts, and slotResult() compares it with the item count to learn whether any are
    // left.
    qsizetype m_currentItem = 0;
    // Device and inode of every file counted, in full width: numbers cut to 32 bits would take
    // different files for one.
    QSet<QPair<quint64, quint64>> m_visitedInodes;

    Q_DECLARE_PUBLIC(DirectorySizeJob)
};

// Runs through files and links in one go and stops at the first folder, whose result brings it
// back here. For a file, a folder and a file, the first call counts one file and starts the
// listing; the second, made by slotResult(), counts the last file and ends the job. When the last
// item is a folder, slotResult() ends the job instead.
void DirectorySizeJobPrivate::nextItem()
{
    Q_Q(DirectorySizeJob);
    while (m_currentItem < m_items.size()) {
        const MFileItem item = m_items.at(m_currentItem++);
        // Links are tested before folders, so a link to a folder counts as one file and is never
        // listed, whatever isDir() says of it.
        if (item.isLink()) {
            ++m_totalFiles;
        } else if (item.isDir()) {
            const QString localPath = item.localPath();
            startListing(localPath.isEmpty() ? item.targetUrl() : QUrl::fromLocalFile(localPath));
            return;
        } else {
            m_totalSize += item.size();
            ++m_totalFiles;
        }
    }
    q->emitResult();
}

// slotResult() casts a failed subjob to ListJob, so a subjob of another kind must not be added
// without changing that cast.
void DirectorySizeJobPrivate::startListing(const QUrl &url)
{
    Q_Q(DirectorySizeJob);
    ListJob *job = listRecursive(url, HideProgressInfo, ListJob::IncludeHidden);
    job->addMetaData(QStringLiteral("details"), QString::number(SizeListingDetails));
    QObject::connect(job, &ListJob::entries, q, [this](Job *, const UDSEntryList &list) { slotEntries(list); });
    // A subfolder that fails inside the listing only causes a warning and what was counted stays;
    // failure of the listing itself is dealt with in slotResult().
    QObject::connect(job, &ListJob::subError, q, [this](ListJob *, ListJob *failed) {
        warn(i18n("Could not enter the folder %1; its contents are not counted.",
                  failed->url().toDisplayString(QUrl::PreferLocalFile)));
    });
    q->addSubjob(job);
}

void DirectorySizeJobPrivate::slotEntries(const UDSEntryList &list)
{
    for (const UDSEntry &entry : list) {
        // With details 0x08 a link describes its target, a folder maybe; it stays one file.
        const bool isLink = entry.isLink();
        // Device 0, also the value for a missing field, switches the duplicate check off, since an
        // inode number means nothing without its device. Links are kept out because their numbers
        // here are the target's: recording them would make the target look counted already.
        const quint64 device = quint64(entry.numberValue(UDSEntry::UDS_DEVICE_ID, 0));
        if (device != 0 && !isLink) {
            const qsizetype before = m_visitedInodes.size();
            m_visitedInodes.insert({device, quint64(entry.numberValue(UDSEntry::UDS_INODE, 0))});
            // An unchanged set size means the pair was there before. Folders are checked as well:
            // with /a and then /a/b selected, the first listing has recorded /a/b and its
            // contents, so the second adds nothing.
            if (m_visitedInodes.size() == before) {
                continue; // another hard link of a file counted already
            }
        }
        // Clamped before the cast, because a size of -1 would turn into 18446744073709551615 and
        // ruin the total.
        const quint64 size = quint64(qMax<qint64>(0, entry.numberValue(UDSEntry::UDS_SIZE, 0)));
        const QString name = entry.stringValue(UDSEntry::UDS_NAME);
        // The listed folder itself: its own size counts, but it is not a subfolder.
        if (name == QLatin1String(".")) {
            m_totalSize += size;
            continue;
        }
        // The parent lies outside the tree being measured.
        if (name == QLatin1String("..")) {
            continue;
        }
        if (isLink) {
            ++m_totalFiles;
            continue;
        }
        m_totalSize += size;
        if (entry.isDir()) {
            ++m_totalSubdirs;
        } else {
            ++m_totalFiles;
        }
    }
}

void DirectorySizeJobPrivate::warn(const QString &text)
{
    Q_Q(DirectorySizeJob);
    Q_EMIT q->warning(q, text);
}

DirectorySizeJob::DirectorySizeJob(DirectorySizeJobPrivate &dd)
    : Job(dd)
{ }

DirectorySizeJob::~DirectorySizeJob() = default;

quint64 DirectorySizeJob::totalSize() const
{
    return d_func()->m_totalSize;
}

quint64 DirectorySizeJob::totalFiles() const
{
    return d_func()->m_totalFiles;
}

quint64 DirectorySizeJob::totalSubdirs() const
{
    return d_func()->m_totalSubdirs;
}

void DirectorySizeJob::slotResult(MJob *job)
{
    Q_D(DirectorySizeJob);
    removeSubjob(job);
    // True while items remain after the one just listed, so its failure must not end the job. With
    // two folders, the index is 1 after the first (1 < 2: warn and go on) and 2 after the second,
    // whose error becomes the job's. With a single URL it is 0 < 0, so the listing's error is
    // always passed on.
    if (d->m_currentItem < d->m_items.size()) {
        if (job->error()) {
            d->warn(i18n("Could not list the folder %1; it is not counted.",
                         static_cast<ListJob *>(job)->url().toDisplayString(QUrl::PreferLocalFile)));
        }
        d->nextItem();
        return;
    }
    if (job->error()) {
        setError(job->error());
        setErrorText(job->errorText());
    }
    emitResult();
}

DirectorySizeJob *directorySize(const QUrl &directory)
{
    DirectorySizeJob *job = DirectorySizeJobPrivate::newJob(MFileItemList());
    DirectorySizeJobPrivate::get(job)->startListing(directory);
    return job;
}

DirectorySizeJob *directorySize(const MFileItemList &items)
{
    DirectorySizeJob *job = DirectorySizeJobPrivate::newJob(items);
    // Put off because nextItem() may emit the result at once, for an empty list or one without
    // folders, before the caller has connected to the job. With the job as context, the call is
    // dropped if the job is deleted first.
    QTimer::singleShot(0, job, [job] { DirectorySizeJobPrivate::get(job)->nextItem(); });
    return job;
}

} // namespace Tovo
