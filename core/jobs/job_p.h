#pragma once
// The private part of every job; the private parts of all job kinds derive it.
#include "job.h"
#include "metadata.h"
#include "tovocore_export.h"
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace Tovo {
class JobUiDelegateExtension;

// What a job asks raised privileges for; chooses the title and message of the prompt.
// Fixed to int: the field may hold any value a job kind stores, and every one must be safe to read.
enum PrivilegeOperationKind : int {
    OperationKindNotSet = -1, // privilege execution is answered "not allowed"
    ChangeAttributes = 0, // chmod, chown
    CopyFiles = 1,
    DeleteFiles = 2,
    CreateFolder = 3,
    MoveItems = 4,
    RenameItem = 5,
    CreateSymlink = 6,
    TransferData = 7,
};

// The first value of the privilege answer sent to a worker.
enum PrivilegeStatus {
    OperationAllowed = 1,
    OperationCanceled = 2, // only the worker produces it, when the user declines
    OperationNotAllowed = 3,
};

class TOVOCORE_EXPORT JobPrivate
{
public:
    // Bits of m_extraFlags for particular job kinds.
    enum ExtraFlag {
        AsynchronousData = 0x1, // transfer job
        DataRequested = 0x2, // transfer job
        CountSentBytes = 0x4, // put transfers: the worker's size and speed are not relayed
        UnrestrictedListing = 0x8, // list job
        KillCalled = 0x10, // set by the first kill of a simple job
    };

    JobPrivate();
    virtual ~JobPrivate();
    Q_DISABLE_COPY(JobPrivate)

    // Guarded: a parent may be deleted while its former sub-job still finishes.
    QPointer<Job> m_parentJob;
    int m_extraFlags = 0;
    MetaData m_incomingMetaData;
    MetaData m_internalMetaData; // received keys that begin with "{internal~"
    MetaData m_outgoingMetaData;
    JobUiDelegateExtension *m_uiDelegateExtension; // not owned
    Job *q_ptr = nullptr;
    bool m_privilegeExecutionEnabled = false;
    QString m_title;
    QString m_message;
    PrivilegeOperationKind m_operationType = OperationKindNotSet;

    // The answer to a worker's privilege request: a QDataStream of the status (qint32), the
    // title and the message. The top-level job decides for all its descendants.
    QByteArray privilegeOperationData();

    // Detaches every sub-job and kills it quietly, so none reports to a job that is ending.
    void abandonSubjobs();

    // Files each received entry as incoming or internal metadata, a later value replacing an
    // earlier one. Applying the internal entries is the scheduler's business.
    void storeReceivedMetaData(const MetaData &metaData);
    // Whether a received key is internal: it begins with "{internal~", in any letter case.
    static bool isInternalMetaDataKey(const QString &key);

    // Tell the progress display what a job is doing (MJob::description). URLs are shown
    // without password, "data" URLs as "data:[...]", others cut to 100 characters.
    static void emitMoving(Job *job, const QUrl &src, const QUrl &dest);
    static void emitCopying(Job *job, const QUrl &src, const QUrl &dest);
    static void emitRenaming(Job *job, const QUrl &src, const QUrl &dest);
    static void emitCreatingDir(Job *job, const QUrl &dir);
    static void emitDeleting(Job *job, const QUrl &url);
    static void emitStating(Job *job, const QUrl &url);
    static void emitTransferring(Job *job, const QUrl &url);
    static void emitMounting(Job *job, const QString &dev, const QString &point);
    static void emitUnmounting(Job *job, const QString &point);

    Q_DECLARE_PUBLIC(Job)
};

} // namespace Tovo
