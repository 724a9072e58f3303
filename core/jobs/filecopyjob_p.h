#pragma once
// The private part of the file copy job.
#include "filecopyjob.h"
#include "job_p.h"
#include "jobuidelegateextension.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QByteArray>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

namespace Tovo {
class SimpleJob;
class TransferJob;
class Worker;

class TOVOCORE_TESTS_EXPORT FileCopyJobPrivate : public JobPrivate
{
public:
    FileCopyJobPrivate(const QUrl &src, const QUrl &dest, int permissions, bool move, JobFlags flags);
    ~FileCopyJobPrivate() override;

    // Builds the job with the default UI delegate, the tracker (unless HideProgressInfo) and
    // privilege execution (unless NoPrivilegeExecution).
    static FileCopyJob *newJob(const QUrl &src, const QUrl &dest, int permissions, bool move, JobFlags flags);
    static FileCopyJobPrivate *get(FileCopyJob *job) { return job->d_func(); }

    // Whether one worker serves both URLs: same scheme, host, port, user and password.
    static bool sameWorker(const QUrl &a, const QUrl &b);

    void begin();
    void startRename(const QUrl &workerUrl);
    void chooseCopyMethod();
    void startDirectCopy(const QUrl &workerUrl);
    void startGetPut();
    void startSourceDelete();
    void connectProgress(Job *job);

    // A put or direct copy offers to continue a partial destination; from the get, the
    // confirmation that it starts at the offset asked for.
    void onPutCanResume(Job *job, filesize_t offset);
    void answerResume(RenameDialog_Result result, Job *offeringJob, filesize_t offer);

    // The pump: the two workers take turns, so the buffer holds at most one delivery.
    void onGetData(const QByteArray &data);
    void onPutDataReq(QByteArray &data);

    // Ends the job with the error, killing whatever still runs.
    void fail(int error, const QString &text);
    void finish();

    Worker *putWorker() const;

    filesize_t m_sourceSize = filesize_t(-1);
    QDateTime m_modificationTime;
    QUrl m_src;
    QUrl m_dest;
    QByteArray m_buffer;
    // Guarded: a sub-job is deleted on its own once it has ended.
    QPointer<SimpleJob> m_moveJob;
    QPointer<SimpleJob> m_copyJob;
    QPointer<SimpleJob> m_delJob;
    QPointer<SimpleJob> m_chmodJob;
    QPointer<TransferJob> m_getJob;
    QPointer<TransferJob> m_putJob;
    int m_permissions;
    bool m_move;
    // The get confirmed that it starts at the resume offset.
    bool m_canResume = false;
    // The put's resume question has been answered, or needed no answer.
    bool m_resumeAnswerSent = false;
    // A permission change of the destination follows once its data is complete.
    bool m_mustChmod = false;
    // A copy or put wrote the whole data: only now may a move delete its source.
    bool m_dataWritten = false;
    bool m_sourceDeleteStarted = false;
    bool m_ended = false;
    JobFlags m_flags;
    QMetaObject::Connection m_askConnection;

    // What the pump did: the largest buffer and delivery, and how often the get was held and
    // let go.
    struct PumpStats
    {
        qsizetype peakBuffer = 0;
        qsizetype largestDelivery = 0;
        int getSuspends = 0;
        int getResumes = 0;
    };
    PumpStats m_pumpStats;

    Q_DECLARE_PUBLIC(FileCopyJob)
};
} // namespace Tovo
