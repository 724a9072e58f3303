#pragma once
// The private part of the copy job: its state, the lists it builds, and the phases that work
// them off. Examining the destination and the sources (copyjob.cpp) and the direct renames of
// moves (copyjobrename.cpp) hand over at StateCreatingFolders to the creation of folders and
// the transfers (copyjobtransfer.cpp), which the phases below the examination fill in.
#include "copyjob.h"
#include "fileoperationnames_p.h"
#include "job_p.h"
#include "jobuidelegateextension.h"
#include "statdetails.h"
#include "tovocore_export.h"
#include "tovoerror.h"
#include "udsentry.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace Tovo {
class FileSystemFreeSpaceJob;
class StatJob;
class ListJob;

// One thing to create at the destination.
struct CopyItem
{
    QUrl source;
    QUrl destination;
    QString linkTarget; // empty for anything that is not a link
    int permissions = -1; // the source's access bits; -1 when unknown
    QDateTime creationTime;
    QDateTime modificationTime; // invalid when the entry has none
    filesize_t size = filesize_t(-1); // all bits set: unknown
};

class TOVOCORE_TESTS_EXPORT CopyJobPrivate : public JobPrivate
{
public:
    enum DestinationState {
        DestinationNotStated = 0,
        DestinationIsFolder = 1,
        DestinationIsFile = 2,
        DestinationMissing = 3,
    };
    enum CopyJobState {
        StateStart = 0,
        StateStating = 1,
        StateRenaming = 2,
        StateListing = 3,
        StateCreatingFolders = 4,
        StateFolderConflict = 5,
        StateCopyingFiles = 6,
        StateFileConflict = 7,
        StateRemovingFolders = 8,
        StateSettingFolderTimes = 9,
    };

    CopyJobPrivate(const QList<QUrl> &sources, const QUrl &destination, CopyJob::OperationMode mode, bool asMethod);
    ~CopyJobPrivate() override;

    static CopyJob *newJob(const QList<QUrl> &sources, const QUrl &destination, CopyJob::OperationMode mode,
                           bool asMethod, JobFlags flags);
    static CopyJobPrivate *get(CopyJob *job) { return job->d_func(); }

    // Shared rules.
    static void appendName(QUrl &url, const QString &name);
    static bool sameServer(const QUrl &a, const QUrl &b);
    // Where an item ended up: the trash worker tells it for every item it took.
    QUrl finalDestination(const QUrl &source, const QUrl &destination) const;
    // A skipped item keeps its source folder, and every folder above it, from removal.
    void skipSource(const QUrl &source, bool isFolder);
    // Sets the error and ends the job (with the watching restart of emitResult).
    void fail(int error, const QString &text = QString());

    // The start and the examination.
    void start();
    // Moving a folder into itself, or linking onto a file system without links.
    bool checkStart();
    void statDestination(const QUrl &url, StatDetails details);
    void onDestinationStated(StatJob *job);
    bool isWritableDestination(const QUrl &statedUrl, const UDSEntry &entry) const;
    void askFreeSpace();
    void examineCurrentSource();
    void nextSource();
    void skipCurrentSource(bool isFolder);
    void onSourceStated(StatJob *job);
    void sourceStated(const UDSEntry &entry, const QUrl &sourceUrl);
    // false when the entry cannot be filed safely; the job has failed then.
    bool addEntry(const UDSEntry &entry, const QUrl &sourceUrl, bool fromListing, const QUrl &baseDestination);
    void listSource(const QUrl &url);
    void onListEntries(ListJob *job, const UDSEntryList &entries);
    void statSourceFully();
    void report();

    // The direct renames of moves.
    void startRenaming(const QUrl &workerUrl);
    QUrl renameTarget() const;
    void onRenameResult(Job *job);
    void askRenameConflict(const LocalItemInfo &sourceInfo, const LocalItemInfo &targetInfo);
    void settleRenameAnswer(RenameDialog_Result result, const QUrl &newUrl);
    void restatRenamedDestination(const QUrl &newDestination);
    // The source goes the full way: stat, list, copy and delete.
    void fallBackToCopy();

    // From StateCreatingFolders on: the lists are handed over here.
    void createNextFolder();
    void slotResultCopying(MJob *job);

    // Fields, in the order the phases use them.
    QUrl m_globalDestination;
    DestinationState m_globalDestinationState = DestinationNotStated;
    bool m_defaultPermissions = false;
    bool m_reportDirty = false;
    QList<CopyItem> m_copiedFolders;
    int m_copiedFolderCursor = 0;
    CopyJob::OperationMode m_mode;
    bool m_asMethod;
    DestinationState m_destinationState = DestinationNotStated;
    CopyJobState m_state = StateStart;
    filesize_t m_freeSpace = filesize_t(-1);
    filesize_t m_totalSize = 0;
    filesize_t m_processedSize = 0;
    filesize_t m_fileProcessedSize = 0;
    int m_directRenames = 0;
    int m_processedFiles = 0;
    int m_processedFolders = 0;
    QList<CopyItem> m_files;
    QList<CopyItem> m_folders;
    QList<QUrl> m_foldersToRemove;
    QList<QUrl> m_sources;
    int m_sourceIndex = 0;
    bool m_currentSourceIsFolder = false;
    bool m_currentIsLink = false;
    bool m_singleFileCopy = false;
    QUrl m_destination;
    QUrl m_currentDestination;
    QStringList m_skipList;
    QSet<QString> m_overwriteList;
    bool m_autoRenameFiles = false;
    bool m_autoRenameFolders = false;
    bool m_autoSkipFiles = false;
    bool m_autoSkipFolders = false;
    bool m_overwriteAllFiles = false;
    bool m_overwriteAllFolders = false;
    bool m_overwriteWhenOlder = false;
    bool m_autoSkipFoldersWithInvalidNames = false;
    bool m_autoSkipFilesWithInvalidNames = false;
    bool m_autoReplaceInvalidNames = false;
    bool m_autoSkipUnsupportedLinks = false;
    int m_conflictError = 0;
    QTimer *m_reportTimer = nullptr;
    QUrl m_currentSourceUrl;
    QUrl m_currentDestinationUrl;
    // Ordered: restarted in the order they were paused.
    QStringList m_pausedWatchFolders;
    bool m_ignoreSourcePermissions = false;

    // The answer connection of the question in flight; cut when the job ends.
    QMetaObject::Connection m_askConnection;
    // The free-space question: no sub-job, but killed with the job.
    QPointer<FileSystemFreeSpaceJob> m_freeSpaceJob;
    // What the job has actually paused, restarted however it ends.
    PausedWatches m_watches;

    // The error of the rename in conflict, and the conflict, kept while its question is open.
    int m_renameError = 0;
    struct RenameConflict
    {
        QUrl target;
        bool sourceIsFolder = false;
        bool targetIsFolder = false;
        // Source and target are one file: never overwritten, whatever the answer.
        bool identical = false;
        QDateTime sourceModificationTime;
        QDateTime targetModificationTime;
    };
    RenameConflict m_renameConflict;
    bool m_ended = false;

    Q_DECLARE_PUBLIC(CopyJob)
};

} // namespace Tovo
