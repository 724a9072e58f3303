#pragma once
// The private part of the delete job.
#include "deletejob.h"
#include "fileoperationnames_p.h"
#include "job_p.h"
#include "tovocore_export.h"
#include "udsentry.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

class QThread;

namespace Tovo {
class DeleteJobIOWorker;
class ListJob;

// Everything runs in the job's thread except the two removals, which the input/output thread
// does one at a time: the job posts one and touches its lists again only on its result.
class TOVOCORE_TESTS_EXPORT DeleteJobPrivate : public JobPrivate
{
public:
    enum DeleteJobState {
        DeleteStating = 0,
        DeleteFiles = 1,
        DeleteFolders = 2,
    };

    explicit DeleteJobPrivate(const QList<QUrl> &sources);
    ~DeleteJobPrivate() override;

    static DeleteJob *newJob(const QList<QUrl> &sources, JobFlags flags);
    static DeleteJobPrivate *get(DeleteJob *job) { return job->d_func(); }

    void statNextSource();
    // Files a source (or a listed entry) under files, symlinks or folders; a URL already filed
    // is left out, so a source given twice or inside another is deleted once.
    void recordSource(const QUrl &url, bool isDir, bool isLink);
    void listFolder(const QUrl &url);
    void onEntries(ListJob *job, const UDSEntryList &entries);
    void finishExamination();
    void deleteNextFile();
    void deleteNextFolder();
    void deleteFileWithSubJob(const QUrl &url, bool isLink);
    void deleteFolderWithSubJob(const QUrl &url, bool recursive);
    void onFileRemoved(bool succeeded, bool isLink);
    void onFolderRemoved(bool succeeded, int errorCode);
    DeleteJobIOWorker *ioWorker();
    void report();
    // Ends the job with the error (nothing more is deleted).
    void fail(int error, const QString &text);
    void finish();

    DeleteJobState m_state = DeleteStating;
    int m_processedFiles = 0;
    int m_processedFolders = 0;
    int m_totalFilesAndFolders = 0;
    QUrl m_currentUrl;
    QList<QUrl> m_files;
    QList<QUrl> m_symlinks;
    QList<QUrl> m_folders;
    QList<QUrl> m_sources;
    int m_sourceIndex = 0;
    // Local folder paths whose watching is paused: the sources' parents and folder sources.
    QSet<QString> m_pausedWatchFolders;
    QTimer *m_reportTimer = nullptr;
    QPointer<DeleteJobIOWorker> m_ioWorker;
    QPointer<QThread> m_ioThread;

    // Every URL filed so far (without a trailing slash), for the duplicate check.
    QSet<QUrl> m_recorded;
    // Folders nobody listed: their protocol deletes them with their contents. Only these may
    // fall back to a worker's recursive delete.
    QSet<QUrl> m_unlistedFolders;
    // What the job has actually paused, restarted however it ends.
    PausedWatches m_watches;
    bool m_ended = false;

    Q_DECLARE_PUBLIC(DeleteJob)
};

} // namespace Tovo
