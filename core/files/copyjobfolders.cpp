// The copy job's folders: made one at a time, parents before children, so that every file of
// the next phase finds its folder. Names the destination's file system refuses, existing
// folders and files in the way are put to the user.
#include "copyjob.h"
#include "copyjob_p.h"

#include "askuseractioninterface_p.h"

#include "mdirwatch.h"
#include "mkdirjob.h"
#include "mlocalizedstring.h"
#include "statjob.h"
#include "tovocorelogging.h"
#include "urlpath_p.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace Tovo {

namespace {
// How often the progress display hears from the job again after a question.
constexpr int ReportIntervalMs = 200;

// Owner write and search: the job must be able to fill a folder it made.
constexpr int FillableBits = S_IWUSR | S_IXUSR;

// What FAT, NTFS and exFAT refuse in names, as the messages show it; NUL is refused too.
const QString InvalidNameCharacters = QStringLiteral("<>:\"/\\|?*");

bool isInvalidNameByte(char c)
{
    return c == '\0' || InvalidNameCharacters.contains(QLatin1Char(c));
}

// The bytes of the URL's last segment.
QByteArray fileNameBytes(const QUrl &url)
{
    return QByteArray::fromPercentEncoding(CopyJobPrivate::encodedFileName(url).toLatin1());
}
} // namespace

bool CopyJobPrivate::refusesInvalidNames(MFileSystemType::Type type)
{
    return type == MFileSystemType::Fat || type == MFileSystemType::Ntfs || type == MFileSystemType::Exfat;
}

bool CopyJobPrivate::hasInvalidName(const QUrl &destination)
{
    const QByteArray name = fileNameBytes(destination);
    return std::any_of(name.cbegin(), name.cend(), isInvalidNameByte);
}

void CopyJobPrivate::replaceInvalidCharacters(QUrl &destination)
{
    destination = destination.adjusted(QUrl::StripTrailingSlash);
    QByteArray name = fileNameBytes(destination);
    std::replace_if(name.begin(), name.end(), isInvalidNameByte, '_');
    QUrl replaced = destination.adjusted(QUrl::RemoveFilename);
    appendEncodedPathSegment(replaced, QString::fromLatin1(name.toPercentEncoding(pathSafeCharacters())));
    destination = replaced;
}

QString CopyJobPrivate::invalidNameMessage(const QUrl &destination, MFileSystemType::Type type, bool folder)
{
    const QString where = destination.toDisplayString(QUrl::PreferLocalFile);
    const QString system = MFileSystemType::fileSystemName(type);
    return folder ? i18n("Could not create \"%1\".\nThe destination filesystem (%2) disallows the following characters "
                         "in folder names: %3\nSelecting Replace will replace any invalid characters (in the "
                         "destination folder name) with an underscore \"_\".",
                         where, system, InvalidNameCharacters)
                  : i18n("Could not create \"%1\".\nThe destination filesystem (%2) disallows the following characters "
                         "in file names: %3\nSelecting Replace will replace any invalid characters (in the "
                         "destination file name) with an underscore \"_\".",
                         where, system, InvalidNameCharacters);
}

void CopyJobPrivate::skipDestination(const QUrl &destination)
{
    QString key = pathKey(destination);
    if (!key.endsWith(QLatin1Char('/'))) {
        key += QLatin1Char('/');
    }
    m_skipList.insert(key);
}

bool CopyJobPrivate::isSkippedDestination(const QUrl &destination) const
{
    if (m_skipList.isEmpty()) {
        return false;
    }
    // One look-up per folder above the item, however many folders were skipped.
    const QString path = pathKey(destination);
    for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        if (m_skipList.contains(path.left(slash + 1))) {
            return true;
        }
    }
    return false;
}

void CopyJobPrivate::moveDestinationsBelow(const QUrl &oldFolder, const QUrl &newFolder)
{
    QString oldPrefix = pathKey(oldFolder);
    QString newPrefix = pathKey(newFolder);
    for (QString *prefix : {&oldPrefix, &newPrefix}) {
        if (!prefix->endsWith(QLatin1Char('/'))) {
            *prefix += QLatin1Char('/');
        }
    }
    if (oldPrefix == newPrefix) {
        return;
    }
    // Recorded, not applied: each pending item takes the moves when it comes to the front, so a
    // rename costs the same however many items wait. Moves that led to the old folder now lead
    // to the new one, so an item needs one look-up per level.
    const QStringList leadingHere = m_movedPrefixSources.take(oldPrefix);
    for (const QString &source : leadingHere) {
        m_movedPrefixes.insert(source, newPrefix);
    }
    m_movedPrefixes.insert(oldPrefix, newPrefix);
    QStringList &leadingToNew = m_movedPrefixSources[newPrefix];
    leadingToNew += leadingHere;
    leadingToNew.append(oldPrefix);
}

void CopyJobPrivate::settleDestination(CopyItem &item) const
{
    if (std::exchange(item.destinationSettled, true) || m_movedPrefixes.isEmpty()) {
        return;
    }
    QString path = pathKey(item.destination);
    bool moved = false;
    for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const auto it = m_movedPrefixes.constFind(path.left(slash + 1));
        if (it != m_movedPrefixes.cend()) {
            path = it.value() + path.mid(slash + 1);
            slash = it.value().size() - 1;
            moved = true;
        }
    }
    if (moved) {
        item.destination.setPath(path, QUrl::TolerantMode);
    }
}

MFileSystemType::Type CopyJobPrivate::destinationFileSystemType()
{
    if (m_destinationFileSystem < 0) {
        m_destinationFileSystem = MFileSystemType::fileSystemType(QFile::decodeName(nativePathOf(m_globalDestination)));
    }
    return MFileSystemType::Type(m_destinationFileSystem);
}

void CopyJobPrivate::createNextFolder()
{
    Q_Q(CopyJob);
    for (;;) {
        if (m_ended) {
            return;
        }
        // Below a skipped folder nothing is made, and the sources of what is left out stay.
        while (!m_folders.isEmpty()) {
            CopyItem &front = m_folders.first();
            settleDestination(front);
            if (!isSkippedDestination(front.destination)) {
                break;
            }
            skipSource(front.source, true);
            m_folders.removeFirst();
        }
        if (m_folders.isEmpty()) {
            q->setProcessedAmount(MJob::Folders, qulonglong(m_processedFolders));
            startCopyingFiles();
            return;
        }
        if (!checkFolderName(m_folders.first())) {
            return;
        }
        if (!settleFolder(-1)) {
            return;
        }
    }
}

bool CopyJobPrivate::checkFolderName(CopyItem &item)
{
    if (!isDirectlyLocal(item.destination)) {
        return true;
    }
    const QUrl parent = item.destination.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    const auto type = MFileSystemType::fileSystemType(QFile::decodeName(nativePathOf(parent)));
    if (!refusesInvalidNames(type) || !hasInvalidName(item.destination)) {
        return true;
    }
    if (m_autoReplaceInvalidNames) {
        return settleFolder(Result_Replace);
    }
    if (m_autoSkipFoldersWithInvalidNames) {
        return settleFolder(Result_Skip);
    }
    const QString message = invalidNameMessage(item.destination, type, true);
    SkipDialog_Options options = SkipDialog_ReplaceAndRetry;
    if (m_folders.size() > 1) {
        options |= SkipDialog_MultipleItems;
    }
    const bool asked = askSkip(options, message, [this](RenameDialog_Result result) {
        if (settleFolder(result)) {
            createNextFolder();
        }
    });
    if (!asked) {
        // Nobody to ask: the job stops here, and says why.
        qCWarning(logCategoryCopyJob) << message;
        fail(MJob::UserDefinedError, message);
    }
    return false;
}

bool CopyJobPrivate::settleFolder(int answer)
{
    Q_Q(CopyJob);
    CopyItem &item = m_folders.first();
    switch (answer) {
    case Result_Cancel:
        fail(MJob::KilledJobError);
        return false;
    case Result_AutoSkip:
        m_autoSkipFoldersWithInvalidNames = true;
        Q_FALLTHROUGH();
    case Result_Skip:
        skipFrontFolder();
        return true;
    case Result_ReplaceAll:
        m_autoReplaceInvalidNames = true;
        Q_FALLTHROUGH();
    case Result_Replace: {
        const QUrl old = item.destination.adjusted(QUrl::StripTrailingSlash);
        replaceInvalidCharacters(item.destination);
        moveDestinationsBelow(old, item.destination);
        break;
    }
    default:
        break;
    }

    // Made with the source's bits where it has them, but fillable until its contents are in.
    int permissions = -1;
    if (item.permissions != -1 && !m_defaultPermissions) {
        permissions = item.permissions | FillableBits;
    }
    MkdirJob *job = Tovo::mkdir(item.destination, permissions);
    job->setParentJob(q);
    if (m_overwriteAllFiles || m_overwriteList.contains(pathKey(item.destination))) {
        // A file of that name may make way for the folder.
        job->addMetaData(QStringLiteral("overwrite"), QStringLiteral("true"));
    }
    m_currentDestinationUrl = item.destination;
    m_reportDirty = true;
    q->addSubjob(job);
    return false;
}

void CopyJobPrivate::skipFrontFolder()
{
    const CopyItem &item = m_folders.first();
    skipDestination(item.destination);
    skipSource(item.source, true);
    m_folders.removeFirst();
    ++m_processedFolders;
}

void CopyJobPrivate::folderDone(bool created)
{
    Q_Q(CopyJob);
    const CopyItem item = m_folders.takeFirst();
    Q_EMIT q->copyingDone(q, item.source, finalDestination(item.source, item.destination), item.modificationTime, true,
                          false);
    if (created) {
        if (item.permissions != -1 && !m_defaultPermissions && (item.permissions & FillableBits) != FillableBits) {
            m_restrictedFolders.append(item);
        }
        m_copiedFolders.append(item);
    }
    ++m_processedFolders;
}

void CopyJobPrivate::onFolderCreated(Job *job)
{
    Q_Q(CopyJob);
    const int error = job->error();
    if (!error) {
        q->removeSubjob(job);
        folderDone(true);
        createNextFolder();
        return;
    }
    m_conflictError = error;
    if (error != ERR_FILE_ALREADY_EXISTS && error != ERR_FOLDER_ALREADY_EXISTS) {
        fail(error, job->errorText());
        return;
    }
    CopyItem &item = m_folders.first();
    const bool folderExists = error == ERR_FOLDER_ALREADY_EXISTS;
    if (m_autoSkipFolders) {
        skipDestination(static_cast<SimpleJob *>(job)->url());
        skipSource(item.source, true);
        m_folders.removeFirst();
    } else if (folderExists && (m_overwriteAllFolders || m_overwriteList.contains(pathKey(item.destination)))) {
        // An existing folder is used as it is; a file in the way is no folder to write into.
        folderDone(false);
    } else if (m_autoRenameFolders) {
        renameFolder(item, suggestedDestination(item.destination));
    } else if (!askUserActionInterface(q)) {
        fail(error, job->errorText());
        return;
    } else {
        q->removeSubjob(job);
        qCDebug(logCategoryCopyJob) << "Tovo::stat for resolving conflict on" << item.destination;
        StatJob *statJob = Tovo::stat(item.destination, StatJob::DestinationSide,
                                      StatBasic | StatUser | StatTime | StatResolveSymlink | StatAcl, HideProgressInfo);
        m_state = StateFolderConflict;
        q->addSubjob(statJob);
        return;
    }
    q->removeSubjob(job);
    createNextFolder();
}

void CopyJobPrivate::onFolderConflictStated(StatJob *job)
{
    Q_Q(CopyJob);
    // A destination gone meanwhile is asked about as one that says nothing of itself.
    const UDSEntry entry = job->error() ? UDSEntry() : job->statResult();
    q->removeSubjob(job);
    const CopyItem &item = m_folders.first();
    const filesize_t destinationSize = filesize_t(entry.numberValue(UDSEntry::UDS_SIZE, 0));
    const QString linkTarget = entry.stringValue(UDSEntry::UDS_LINK_DEST);
    const bool fileInTheWay = m_conflictError == ERR_FILE_ALREADY_EXISTS;

    RenameDialog_Options options = RenameDialog_MultipleItems | RenameDialog_Skip | RenameDialog_DestIsDirectory;
    QDateTime destinationCreationTime;
    QDateTime destinationModificationTime;
    if (!fileInTheWay) {
        options |= RenameDialog_NoContentComparison;
        if (isSameItem(item, linkTarget)) {
            options |= RenameDialog_OverwriteItself;
        } else {
            options |= RenameDialog_Overwrite;
            destinationModificationTime =
                QDateTime::fromSecsSinceEpoch(entry.numberValue(UDSEntry::UDS_MODIFICATION_TIME, -1), Qt::UTC);
            destinationCreationTime =
                QDateTime::fromSecsSinceEpoch(entry.numberValue(UDSEntry::UDS_CREATION_TIME, -1), Qt::UTC);
        }
    }
    if (m_reportTimer) {
        m_reportTimer->stop();
    }
    const bool asked =
        askRename(i18n("Folder Already Exists"), item.source, item.destination, options, item.size, destinationSize,
                  item.creationTime, destinationCreationTime, item.modificationTime, destinationModificationTime,
                  [this, fileInTheWay](RenameDialog_Result result, const QUrl &newUrl) {
                      settleFolderConflict(result, newUrl, fileInTheWay);
                  });
    if (!asked) {
        fail(m_conflictError, item.destination.toDisplayString(QUrl::PreferLocalFile));
    }
}

void CopyJobPrivate::settleFolderConflict(RenameDialog_Result result, const QUrl &newUrl, bool fileInTheWay)
{
    if (m_reportTimer) {
        m_reportTimer->start(ReportIntervalMs);
    }
    CopyItem &item = m_folders.first();
    const QString existing = pathKey(item.destination);
    switch (result) {
    case Result_Cancel:
        fail(MJob::KilledJobError);
        return;
    case Result_AutoSkip:
        m_autoSkipFolders = true;
        Q_FALLTHROUGH();
    case Result_Skip:
        skipFrontFolder();
        break;
    case Result_OverwriteAll:
    case Result_Overwrite:
        if (fileInTheWay) {
            // The file makes way: the folder is made again, allowed to replace it.
            m_overwriteList.insert(existing);
            break;
        }
        if (result == Result_OverwriteAll) {
            m_overwriteAllFolders = true;
        } else {
            m_overwriteList.insert(existing);
        }
        folderDone(false);
        break;
    case Result_AutoRename:
        m_autoRenameFolders = true;
        Q_FALLTHROUGH();
    case Result_Rename:
        renameFolder(item, newUrl);
        break;
    default:
        break;
    }
    m_state = StateCreatingFolders;
    createNextFolder();
}

void CopyJobPrivate::renameFolder(CopyItem &item, const QUrl &newUrl)
{
    Q_Q(CopyJob);
    Q_EMIT q->renamed(q, item.destination, newUrl);
    const QUrl old = item.destination;
    item.destination = newUrl.adjusted(QUrl::StripTrailingSlash);
    moveDestinationsBelow(old, item.destination);
}

void CopyJobPrivate::startCopyingFiles()
{
    if (m_mode == CopyJob::Move) {
        // The source folders stop being watched while their files move out.
        for (const QString &path : std::as_const(m_pausedWatchFolders)) {
            m_watches.pause(path);
        }
    }
    // The count starts at 1 with the first file and is taken back by one at the end.
    ++m_processedFiles;
    m_state = StateCopyingFiles;
    copyNextFile();
}

} // namespace Tovo
