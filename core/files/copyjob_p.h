#pragma once
// The private part of the copy job: its state, the lists it builds, and the phases that work
// them off. Examining the destination and the sources (copyjob.cpp) and the direct renames of
// moves (copyjobrename.cpp) hand over at StateCreatingFolders to the creation of folders
// (copyjobfolders.cpp), then to the transfers of files and links, the removal of moved folders
// and the folder times (copyjobtransfer.cpp).
//
// Paths kept as keys (the skip list, the overwrite list, moved prefixes) are encoded paths: a
// decoded path loses the bytes of names that are not UTF-8, and two such names would meet.
#include "copyjob.h"
#include "fileoperationnames_p.h"
#include "job_p.h"
#include "jobuidelegateextension.h"
#include "mfilesystemtype.h"
#include "statdetails.h"
#include "tovocore_export.h"
#include "tovoerror.h"
#include "udsentry.h"
#include "urlpath_p.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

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
    // A move that the destination's file system will do as a rename: it takes no room there.
    bool renamesInPlace = false;
    // The destination has had the renames of folders above it applied (once, at the front).
    bool destinationSettled = false;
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
    // Appends a name ("/" separates segments) to the URL's path, keeping the exact bytes of
    // what the path holds already.
    static void appendName(QUrl &url, const QString &name);
    // The same with a name given percent-encoded, as a URL carries it.
    static void appendEncodedName(QUrl &url, const QString &encodedName);
    // The last segment of the path, percent-encoded: the exact bytes of a local name.
    static QString encodedFileName(const QUrl &url);
    // The key of a destination in the skip and overwrite lists.
    static QString pathKey(const QUrl &url) { return url.path(QUrl::FullyEncoded); }
    // A free name beside the destination (MFileUtils::suggestName), as a new URL.
    static QUrl suggestedDestination(const QUrl &destination);
    static bool sameServer(const QUrl &a, const QUrl &b);
    // Where an item ended up: the trash worker tells it for every item it took.
    QUrl finalDestination(const QUrl &source, const QUrl &destination) const;
    // A skipped item keeps its source folder, and every folder above it, from removal.
    void skipSource(const QUrl &source, bool isFolder);
    // Sets the error and ends the job (with the watching restart of emitResult).
    void fail(int error, const QString &text = QString());
    // The questions: each answer is taken once, and none after the job has ended.
    bool askSkip(SkipDialog_Options options, const QString &text, std::function<void(RenameDialog_Result)> settle);
    bool askRename(const QString &title, const QUrl &source, const QUrl &destination, RenameDialog_Options options,
                   filesize_t sourceSize, filesize_t destinationSize, const QDateTime &sourceCreationTime,
                   const QDateTime &destinationCreationTime, const QDateTime &sourceModificationTime,
                   const QDateTime &destinationModificationTime,
                   std::function<void(RenameDialog_Result, const QUrl &)> settle);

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
    void slotResultCopying(MJob *job);

    // Skipped destinations and renamed folders.
    void skipDestination(const QUrl &destination);
    bool isSkippedDestination(const QUrl &destination) const;
    // Everything still to go below the old folder goes below the new one.
    void moveDestinationsBelow(const QUrl &oldFolder, const QUrl &newFolder);
    // Applies the moves above to an item at the front of its list, once.
    void settleDestination(CopyItem &item) const;
    MFileSystemType::Type destinationFileSystemType();

    // Names that FAT, NTFS and exFAT refuse: any of <>:"/\|?* or NUL.
    static bool refusesInvalidNames(MFileSystemType::Type type);
    static bool hasInvalidName(const QUrl &destination);
    // Each refused character of the last segment becomes "_".
    static void replaceInvalidCharacters(QUrl &destination);
    static QString invalidNameMessage(const QUrl &destination, MFileSystemType::Type type, bool folder);

    // Creating the folders.
    void createNextFolder();
    // Whether the front folder may be made under its name; false when a question or the end
    // of the job took over.
    bool checkFolderName(CopyItem &item);
    // Settles the front folder with an answer; true when it was dropped and the next one is due.
    bool settleFolder(int answer);
    void onFolderCreated(Job *job);
    void onFolderConflictStated(StatJob *job);
    void settleFolderConflict(RenameDialog_Result result, const QUrl &newUrl, bool fileInTheWay);
    void renameFolder(CopyItem &item, const QUrl &newUrl);
    // Nothing is made at or below the front folder, and its source stays.
    void skipFrontFolder();
    // The folder was made: its copyingDone and its place in the folders whose times are set.
    void folderDone(bool created);
    void startCopyingFiles();

    // Transferring the files and links.
    void copyNextFile();
    // Whether the front item may be made on the destination's file system as it is, or with
    // the remembered answer it leaves in `answer`; false when a question or the end of the job
    // took over.
    bool checkFileSystem(CopyItem &item, MFileSystemType::Type type, int &answer, int &skipKind);
    // Processes the front item with an answer; true when it was settled at once (dropped, or a
    // desktop link file written) and the next one is due.
    bool processItem(int answer, int skipKind);
    bool startTransfer(CopyItem &item);
    bool writeDesktopLink(CopyItem &item, bool overwrite);
    // An existing destination: true when it was renamed automatically and the item is tried
    // again; else its stat for the question runs (or the job has failed).
    bool settleConflict(int error, const QString &errorText);
    void onTransferResult(Job *job);
    void finishItem();
    void onFileConflictStated(StatJob *job);
    void askAboutError(int error, const QString &errorText, const QString &errorString);
    void settleFileAnswer(RenameDialog_Result result, const QUrl &newUrl, const QDateTime &destinationModificationTime,
                          bool identical);
    void onProcessedSize(qulonglong size);
    void onTotalSize(qulonglong size);
    // Whether the item's source and destination are one file (or the destination, given its
    // link target, a link to the source).
    static bool isSameItem(const CopyItem &item, const QString &linkTarget = QString());

    // Finishing.
    void removeNextFolder();
    void setNextFolderTime();
    void restoreNextFolderPermissions();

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
    // The members of m_foldersToRemove that the skip rule has not taken out (normalised): the
    // rule stays one look-up per level however many items are skipped.
    QSet<QUrl> m_foldersStillToRemove;
    QList<QUrl> m_sources;
    int m_sourceIndex = 0;
    bool m_currentSourceIsFolder = false;
    bool m_currentIsLink = false;
    bool m_singleFileCopy = false;
    QUrl m_destination;
    QUrl m_currentDestination;
    // Encoded destination folder paths, each ending in "/", below which nothing is created.
    QSet<QString> m_skipList;
    // Encoded folder paths ("/"-ended) whose contents go below another folder: old to new.
    QHash<QString, QString> m_movedPrefixes;
    // For each new prefix, the old ones that lead to it.
    QHash<QString, QStringList> m_movedPrefixSources;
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

    // What the free-space checks count: the known sizes, without moves done as renames.
    filesize_t m_spaceNeeded = 0;
    // Move mode, local source and destination: the devices of the source being examined and of
    // its destination (0 when unknown), to tell which moves are renames.
    quint64 m_sourceDevice = 0;
    quint64 m_destinationDevice = 0;
    // The file system of the global destination, asked once.
    int m_destinationFileSystem = -1;
    // Created folders whose source bits lack owner write or search: set once they are filled,
    // deepest first.
    QList<CopyItem> m_restrictedFolders;
    bool m_restoringFolderPermissions = false;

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
