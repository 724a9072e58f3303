// The copy job's files and links, one at a time once their folders exist: files by a file copy
// or file move job, links by a symlink job, and in Link mode a symbolic link or, across
// servers, a desktop link file. Then, for moves, the emptied source folders go, last found
// first, and the folders made get their sources' times, and their access bits where the job
// had to open them to fill them.
#include "copyjob.h"
#include "copyjob_p.h"

#include "askuseractioninterface_p.h"

#include "deletejob.h"
#include "filecopyjob.h"
#include "mdesktopfile.h"
#include "mlocalizedstring.h"
#include "simplejob.h"
#include "statjob.h"
#include "tovocorelogging.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovo {

namespace {
// How often the progress display hears from the job again after a question.
constexpr int ReportIntervalMs = 200;
// FAT holds no file of 4 GiB or more.
constexpr filesize_t FatFileSizeLimit = filesize_t(1) << 32;
// A marker and not an amount: the size comparisons and sums below test for it first, since it
// would otherwise be reckoned with as a real size.
constexpr filesize_t UnknownSize = filesize_t(-1);

// Which remembered answer an auto-skip of a file question sets.
enum SkipKind {
    // With this kind an auto-skip drops the item but remembers nothing for later ones.
    NoSkipKind = 0,
    InvalidNameSkip = 1,
    UnsupportedLinkSkip = 2,
};

// NTFS is not listed here although refusesInvalidNames includes it, so a link bound for NTFS is
// only checked for its name.
bool refusesLinks(MFileSystemType::Type type)
{
    return type == MFileSystemType::Fat || type == MFileSystemType::Exfat;
}

// Chosen by the scheme alone, without looking at the address itself: any https URL gets text-html,
// and a scheme not listed gets the icon named unknown.
QString desktopLinkIcon(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("ftp")) {
        return QStringLiteral("folder-remote");
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return QStringLiteral("text-html");
    }
    if (scheme == QLatin1String("info")) {
        return QStringLiteral("text-x-texinfo");
    }
    if (scheme == QLatin1String("mailto")) {
        return QStringLiteral("internet-mail");
    }
    return QStringLiteral("unknown");
}

// The desktop link file to `url` in the (new, empty) file at `path`.
bool writeDesktopLinkFile(const QString &path, const QUrl &url)
{
    MDesktopFile file(path);
    MConfigGroup group = file.desktopGroup();
    // The text lands in both URL and Name, and a desktop file is plain readable text, so the
    // password is left out.
    const QString text = url.toString(QUrl::RemovePassword);
    group.writePathEntry(QStringLiteral("URL"), text);
    group.writeEntry(QStringLiteral("Name"), text);
    group.writeEntry(QStringLiteral("Type"), QStringLiteral("Link"));
    // A path of at most one character, empty or "/", means the trash itself and not an item in it.
    // The Name written above is then replaced by the translated one.
    if (url.scheme() == QLatin1String("trash") && url.path(QUrl::FullyDecoded).size() <= 1) {
        group.writeEntry(QStringLiteral("Name"), i18n("Trash"));
        group.writeEntry(QStringLiteral("Icon"), QStringLiteral("user-trash-full"));
        group.writeEntry(QStringLiteral("EmptyIcon"), QStringLiteral("user-trash"));
    } else {
        group.writeEntry(QStringLiteral("Icon"), desktopLinkIcon(url));
    }
    // The entries reach the disk here, so this result tells the caller whether the file may stay.
    return group.sync();
}
} // namespace

// Tells whether writing to the destination would hit the source. The plain URL comparison comes
// first, then the link target the caller may have from a stat, and last the comparison of the
// local files themselves.
bool CopyJobPrivate::isSameItem(const CopyItem &item, const QString &linkTarget)
{
    if (normalizedUrl(item.source) == normalizedUrl(item.destination)) {
        return true;
    }
    // A destination that is a link to the source counts as the source: source /a/x and a link /b/x
    // pointing to /a/x. The paths are compared as text, so a relative link target does not match
    // here and is left to the last test.
    if (!linkTarget.isEmpty() && item.source.scheme() == item.destination.scheme()
        && item.source.adjusted(QUrl::StripTrailingSlash).path(QUrl::FullyDecoded) == linkTarget) {
        return true;
    }
    return isSameLocalFile(item.source, item.destination);
}

// Turns until an item has started a subjob or a question, the job has ended, or the queue is
// empty. Items settled on the spot, such as skipped ones and desktop links, only lead to another
// turn, so a long run of them does not deepen the call stack.
void CopyJobPrivate::copyNextFile()
{
    const bool isLocal = isDirectlyLocal(m_globalDestination);
    for (;;) {
        if (m_ended) {
            return;
        }
        // Below a skipped folder nothing is transferred, and the sources left out stay.
        while (!m_files.isEmpty()) {
            CopyItem &front = m_files.first();
            // Must come before the skip test: a folder renamed in the folder phase changes the
            // paths below it, and the skip list has to be asked about the path as it is now.
            settleDestination(front);
            if (!isSkippedDestination(front.destination)) {
                break;
            }
            skipSource(front.source, false);
            m_files.removeFirst();
        }
        if (m_files.isEmpty()) {
            qCDebug(logCategoryCopyJob) << "copyNextFile finished";
            // The count started at 1 with the first file.
            --m_processedFiles;
            // Sent after the count has been corrected, so the display gets the true number of
            // files.
            report();
            removeNextFolder();
            return;
        }
        CopyItem &item = m_files.first();
        // Stands for no answer; processItem then goes straight to the transfer.
        int answer = -1;
        int skipKind = NoSkipKind;
        if (isLocal) {
            const MFileSystemType::Type type = destinationFileSystemType();
            // Only now, after its skip test: a skipped file is never too large.
            if (type == MFileSystemType::Fat && item.size != UnknownSize && item.size >= FatFileSizeLimit) {
                // A file of 4294967296 bytes ends the job here, while one of 4294967295 bytes
                // still goes through. There is no question to the user in this case.
                fail(ERR_FILE_TOO_LARGE_FOR_DESTINATION, item.destination.toDisplayString());
                return;
            }
            if (refusesInvalidNames(type) && !checkFileSystem(item, type, answer, skipKind)) {
                return;
            }
        }
        // False means that a subjob or a question is under way, or that the job has ended. The
        // handler of that result or answer calls copyNextFile again.
        if (!processItem(answer, skipKind)) {
            return;
        }
    }
}

// Returns true when the caller may go on at once, with answer and skipKind filled in from a
// remembered choice or left as they were. False means the item now waits for the dialog, or that
// the job has failed.
bool CopyJobPrivate::checkFileSystem(CopyItem &item, MFileSystemType::Type type, int &answer, int &skipKind)
{
    QString message;
    SkipDialog_Options options;
    int error = MJob::UserDefinedError;
    QString errorText;
    // Links are tested before names, so a link with a forbidden name on FAT gets the question
    // about links, and its name is not looked at.
    if (refusesLinks(type) && !item.linkTarget.isEmpty()) {
        skipKind = UnsupportedLinkSkip;
        if (m_autoSkipUnsupportedLinks) {
            answer = Result_Skip;
            return true;
        }
        errorText = QFile::decodeName(nativePathOf(item.destination));
        message = i18nc("The first arg is the path to the symlink that couldn't be created, the second"
                        "arg is the filesystem type (e.g. vfat, exfat)",
                        "Could not create symlink \"%1\".\nThe destination filesystem (%2) doesn't support symlinks.",
                        errorText, MFileSystemType::fileSystemName(type));
        // A retry is not offered because it would meet the same file system again.
        options = SkipDialog_HideRetry;
        error = ERR_SYMLINKS_NOT_SUPPORTED;
    } else if (hasInvalidName(item.destination)) {
        skipKind = InvalidNameSkip;
        if (m_autoReplaceInvalidNames) {
            answer = Result_Replace;
            return true;
        }
        if (m_autoSkipFilesWithInvalidNames) {
            answer = Result_Skip;
            return true;
        }
        message = invalidNameMessage(item.destination, type, false);
        // A user-defined error is given the whole message as its text, whereas the link error
        // above is given only the path.
        errorText = message;
        options = SkipDialog_ReplaceAndRetry;
    } else {
        return true;
    }
    if (m_files.size() > 1) {
        options |= SkipDialog_MultipleItems;
    }
    // Does what the loop in copyNextFile would have done with an immediate answer: process the
    // front item, and go on if that left nothing to wait for.
    const bool asked = askSkip(options, message, [this, skipKind](RenameDialog_Result result) {
        if (processItem(result, skipKind)) {
            copyNextFile();
        }
    });
    if (!asked) {
        // Nobody to ask: the job stops here, and says why; what is left is not done.
        qCWarning(logCategoryCopyJob) << message;
        fail(error, errorText);
    }
    return false;
}

// Acts on the front item of m_files, so that item must not change between the question and its
// answer. True means the caller can take the next turn; false means something is running or the
// job is over.
bool CopyJobPrivate::processItem(int answer, int skipKind)
{
    CopyItem &item = m_files.first();
    switch (answer) {
    case Result_Cancel:
        fail(MJob::KilledJobError);
        return false;
    case Result_AutoSkip:
        // The two kinds are remembered apart: skipping all links the file system cannot hold does
        // not skip files with forbidden names.
        if (skipKind == UnsupportedLinkSkip) {
            m_autoSkipUnsupportedLinks = true;
        } else if (skipKind == InvalidNameSkip) {
            m_autoSkipFilesWithInvalidNames = true;
        }
        Q_FALLTHROUGH();
    case Result_Skip:
        skipSource(item.source, false);
        m_files.removeFirst();
        return true;
    case Result_ReplaceAll:
        m_autoReplaceInvalidNames = true;
        Q_FALLTHROUGH();
    case Result_Replace:
        // For example "a?b.txt" becomes "a_b.txt" and is transferred at once. If that name is
        // already taken, the transfer reports it like any other conflict.
        replaceInvalidCharacters(item.destination);
        break;
    // No answer and a retry both land here. After a retry the name is not checked again, so a
    // refusal would now come from the transfer itself.
    default:
        break;
    }
    return startTransfer(item);
}

// Starts at most one subjob, whose result arrives in onTransferResult; hence the false at the end.
// True can only come from writeDesktopLink, which needs no subjob when it succeeds.
bool CopyJobPrivate::startTransfer(CopyItem &item)
{
    Q_Q(CopyJob);
    qCDebug(logCategoryCopyJob) << "preparing to copy" << item.source << item.size << m_freeSpace;
    // An item renamed in place needs no new room, and an unknown amount on either side lets the
    // transfer try. A file exactly as large as the free space passes.
    if (!item.renamesInPlace && m_freeSpace != UnknownSize && item.size != UnknownSize && m_freeSpace < item.size) {
        fail(ERR_DISK_FULL);
        return false;
    }
    qCDebug(logCategoryCopyJob) << "copying" << item.destination.toDisplayString(QUrl::PreferLocalFile);
    bool overwrite = false;
    // Overwriting needs an answer given earlier, for all files or for this path. Without one the
    // flag stays off, and an existing destination comes back as an error that settleConflict
    // handles.
    if (m_overwriteAllFiles || m_overwriteList.contains(pathKey(item.destination))) {
        // Never onto the source itself, however the destination names it: a move would then
        // delete what it just wrote over.
        overwrite = !isSameItem(item);
    }
    const JobFlags flags = (overwrite ? JobFlags(Overwrite) : JobFlags()) | HideProgressInfo;
    const int permissions = m_defaultPermissions ? -1 : item.permissions;
    m_currentIsLink = false;

    Job *job = nullptr;
    if (m_mode == CopyJob::Link) {
        // A symbolic link can only name a path on its own server, so across servers a small file
        // holding the URL takes its place.
        if (!sameServer(item.source, item.destination)) {
            return writeDesktopLink(item, overwrite);
        }
        qCDebug(logCategoryCopyJob) << "Linking target=" << item.source << "link=" << item.destination;
        job = Tovo::symlink(item.source.path(QUrl::FullyDecoded), item.destination, flags);
        m_currentIsLink = true;
        m_currentSourceUrl = item.source;
    } else if (!item.linkTarget.isEmpty() && sameServer(item.source, item.destination)) {
        // The link is made anew with its target text unchanged and its contents are not copied. A
        // relative target is therefore read from the new folder afterwards.
        qCDebug(logCategoryCopyJob) << "Linking target=" << item.linkTarget << "link=" << item.destination;
        job = Tovo::symlink(item.linkTarget, item.destination, flags);
        m_currentIsLink = true;
        m_currentSourceUrl = QUrl::fromUserInput(item.linkTarget);
    } else {
        // Links bound for another server come here too and are handled like ordinary files.
        const bool move = m_mode == CopyJob::Move;
        qCDebug(logCategoryCopyJob) << (move ? "Moving" : "Copying") << item.source << "to" << item.destination;
        FileCopyJob *copyJob = move ? Tovo::file_move(item.source, item.destination, permissions, flags)
                                    : Tovo::file_copy(item.source, item.destination, permissions, flags);
        copyJob->setSourceSize(item.size);
        copyJob->setModificationTime(item.modificationTime);
        job = copyJob;
        m_currentSourceUrl = item.source;
    }
    job->setParentJob(q);
    m_currentDestinationUrl = item.destination;
    m_reportDirty = true;
    q->addSubjob(job);
    QObject::connect(job, &MJob::processedSize, q, [this](MJob *, qulonglong size) { onProcessedSize(size); });
    QObject::connect(job, &MJob::totalSize, q, [this](MJob *, qulonglong size) { onTotalSize(size); });
    return false;
}

// Works directly on the local file system and without a subjob, so a true result means that the
// item is finished, or renamed and ready for another try.
bool CopyJobPrivate::writeDesktopLink(CopyItem &item, bool overwrite)
{
    if (!isDirectlyLocal(item.destination)) {
        fail(ERR_CANNOT_SYMLINK, item.destination.toDisplayString());
        return false;
    }
    const QByteArray nativePath = nativePathOf(item.destination);
    const QString path = QFile::decodeName(nativePath);
    qCDebug(logCategoryCopyJob) << "Linking URL=" << item.source << "link=" << item.destination << "path=" << path;
    // O_EXCL makes the open fail on anything that already has the name, even a dangling link, so
    // the file is created new or not at all.
    constexpr int CreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = nativePath.contains('\0') ? -1 : ::open(nativePath.constData(), CreateFlags, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Never over what is there unless that was allowed: the question any transfer meets.
        struct stat st;
        // lstat looks at the link itself, so a link to a folder counts as a file here, and
        // unlinking it leaves the folder alone.
        const bool isFolder = ::lstat(nativePath.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!overwrite || isFolder) {
            // With automatic renaming this returns true and the loop tries the item again under
            // its new name; otherwise the question is on its way or the job has failed.
            return settleConflict(isFolder ? ERR_FOLDER_ALREADY_EXISTS : ERR_FILE_ALREADY_EXISTS, path);
        }
        // The second open is exclusive as well: if another program takes the name in between, the
        // job fails instead of writing over that file.
        if (::unlink(nativePath.constData()) == 0) {
            fd = ::open(nativePath.constData(), CreateFlags, 0666);
        }
    }
    if (fd < 0) {
        qCDebug(logCategoryCopyJob) << "ERR_CANNOT_OPEN_FOR_WRITING";
        fail(ERR_CANNOT_OPEN_FOR_WRITING, path);
        return false;
    }
    ::close(fd);
    // The contents are written by path. The descriptor only served to claim the name and is closed
    // by now.
    if (!writeDesktopLinkFile(path, item.source)) {
        // Nothing half-written stays under the name.
        ::unlink(nativePath.constData());
        fail(ERR_CANNOT_WRITE, path);
        return false;
    }
    // No result will arrive for this item, so it leaves the queue and is counted here; the
    // caller's loop takes the next one.
    m_files.removeFirst();
    ++m_processedFiles;
    return true;
}

// True means the front item has a new destination and can be tried again. False means that a stat
// of the destination is running, to give the dialog its details, or that the job has failed
// because nobody can be asked.
bool CopyJobPrivate::settleConflict(int error, const QString &errorText)
{
    Q_Q(CopyJob);
    m_conflictError = error;
    CopyItem &item = m_files.first();
    if (m_autoRenameFiles) {
        const QUrl renamed = suggestedDestination(item.destination);
        Q_EMIT q->renamed(q, item.destination, renamed);
        item.destination = renamed;
        return true;
    }
    if (!askUserActionInterface(q)) {
        fail(error, errorText);
        return false;
    }
    qCDebug(logCategoryCopyJob) << "Tovo::stat for resolving conflict on" << item.destination;
    StatJob *job = Tovo::stat(item.destination, StatJob::DestinationSide, StatBasic | StatTime, HideProgressInfo);
    // slotResultCopying picks the handler by state, so this sends the stat's result to
    // onFileConflictStated. settleFileAnswer sets the state back.
    m_state = StateFileConflict;
    q->addSubjob(job);
    return false;
}

// Receives file copies, file moves, new links and the deletion of an old link, all for the front
// item. m_currentIsLink and wasDeletion tell them apart.
void CopyJobPrivate::onTransferResult(Job *job)
{
    Q_Q(CopyJob);
    const int error = job->error();
    const QString errorText = job->errorText();
    const QString errorString = job->errorString();
    const bool wasDeletion = qobject_cast<DeleteJob *>(job) != nullptr;
    // The trash worker tells where each item went this way; a later value wins.
    const MetaData received = job->metaData();
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        m_incomingMetaData.insert(it.key(), it.value());
    }
    q->removeSubjob(job);
    CopyItem &item = m_files.first();

    if (error) {
        // Tested before the kind of error, so a remembered skip covers conflicts and every other
        // failure alike.
        if (m_autoSkipFiles) {
            skipSource(item.source, false);
            if (item.size != UnknownSize) {
                // The whole size counts as processed, so a file of 10 MB that failed after 3 MB
                // still moves the progress on by 10 MB when finishItem adds it.
                m_fileProcessedSize = item.size;
            }
            m_files.removeFirst();
        } else if (error == ERR_FILE_ALREADY_EXISTS || error == ERR_FOLDER_ALREADY_EXISTS
                   || error == ERR_IDENTICAL_FILES) {
            if (!settleConflict(error, errorText)) {
                return;
            }
        } else if (m_currentIsLink && wasDeletion) {
            // The new link stands; only the old one could not go.
            if (item.size != UnknownSize) {
                m_fileProcessedSize = item.size;
            }
            ++m_processedFiles;
            m_files.removeFirst();
        } else {
            askAboutError(error, errorText, errorString);
            return;
        }
        finishItem();
        return;
    }

    // A link is moved in two steps, and in this order a failure to create the new one leaves the
    // old one in place. The state does not change, so the deletion's result comes back to this
    // method.
    if (m_mode == CopyJob::Move && m_currentIsLink && !wasDeletion) {
        // The new link exists: now the old one goes. The item stays until it has.
        DeleteJob *deleteJob = Tovo::del(item.source, HideProgressInfo);
        deleteJob->setParentJob(q);
        q->addSubjob(deleteJob);
        return;
    }
    const QUrl finalUrl = finalDestination(item.source, item.destination);
    if (m_currentIsLink) {
        // In Link mode the new link points to the source itself; a copied link keeps the target
        // the source had.
        const QString target = m_mode == CopyJob::Link ? item.source.path(QUrl::FullyDecoded) : item.linkTarget;
        Q_EMIT q->copyingLinkDone(q, item.source, target, finalUrl);
    } else {
        Q_EMIT q->copyingDone(q, item.source, finalUrl, item.modificationTime, false, false);
        if (!item.renamesInPlace && m_freeSpace != UnknownSize && item.size != UnknownSize) {
            // The free space is reckoned on without asking the system again: 500 less a file of
            // 200 leaves 300. It stops at 0 instead of going below.
            m_freeSpace = m_freeSpace > item.size ? m_freeSpace - item.size : 0;
        }
    }
    // Code connected to the signals above may have ended the job, and then the queue is left alone
    // and nothing new is started.
    if (m_ended) {
        return;
    }
    m_files.removeFirst();
    ++m_processedFiles;
    finishItem();
}

// Adds the current file's bytes to the sum of the finished ones and clears them, so the next
// file's progress starts from zero: 300 done and 50 for this file give 350 and 0.
void CopyJobPrivate::finishItem()
{
    m_processedSize += m_fileProcessedSize;
    m_fileProcessedSize = 0;
    qCDebug(logCategoryCopyJob) << m_files.size() << "files remaining";
    copyNextFile();
}

void CopyJobPrivate::askAboutError(int error, const QString &errorText, const QString &errorString)
{
    if (m_reportTimer) {
        m_reportTimer->stop();
    }
    // A subjob that was killed is taken as the user's cancel, without a question.
    if (error == MJob::KilledJobError) {
        settleFileAnswer(Result_Cancel, QUrl(), QDateTime(), false);
        return;
    }
    const SkipDialog_Options options = m_files.size() >= 2 ? SkipDialog_MultipleItems : SkipDialog_Options();
    // There is no new name and no time to pass on. A retry therefore falls into the default branch
    // of settleFileAnswer, which leaves the item in front and transfers it again.
    const bool asked = askSkip(options, errorString, [this](RenameDialog_Result result) {
        settleFileAnswer(result, QUrl(), QDateTime(), false);
    });
    if (!asked) {
        fail(error, errorText);
    }
}

// Turns what the stat found into the options and details of the rename dialog. The item stays at
// the front of the queue until settleFileAnswer has the reply.
void CopyJobPrivate::onFileConflictStated(StatJob *job)
{
    Q_Q(CopyJob);
    // A destination gone meanwhile is asked about as one that says nothing of itself.
    const UDSEntry entry = job->error() ? UDSEntry() : job->statResult();
    q->removeSubjob(job);
    if (m_reportTimer) {
        m_reportTimer->stop();
    }
    const CopyItem &item = m_files.first();
    const filesize_t destinationSize = filesize_t(entry.numberValue(UDSEntry::UDS_SIZE, 0));
    const QString linkTarget = entry.stringValue(UDSEntry::UDS_LINK_DEST);

    RenameDialog_Options options;
    QString title;
    QDateTime destinationCreationTime;
    QDateTime destinationModificationTime;
    bool identical = false;
    if (m_conflictError == ERR_FOLDER_ALREADY_EXISTS) {
        // Overwriting is not among the options here: a file does not replace a folder.
        options = RenameDialog_DestIsDirectory;
        title = i18n("Already Exists as Folder");
    } else {
        title = i18n("File Already Exists");
        identical = m_conflictError == ERR_IDENTICAL_FILES || isSameItem(item, linkTarget);
        if (identical) {
            options = RenameDialog_OverwriteItself;
        } else {
            const qint64 destinationTime = entry.numberValue(UDSEntry::UDS_MODIFICATION_TIME, -1);
            // Without this test the missing value -1 would be shown as one second before the start
            // of 1970. The time stays invalid instead.
            if (destinationTime != -1) {
                destinationModificationTime = QDateTime::fromSecsSinceEpoch(destinationTime, Qt::UTC);
            }
            // Once this answer was given for all, the dialog is left out, but only where both
            // times are known; otherwise the user is asked again.
            if (m_overwriteWhenOlder && item.modificationTime.isValid() && destinationTime != -1) {
                settleFileAnswer(Result_OverwriteWhenOlder, QUrl(), destinationModificationTime, false);
                return;
            }
            const qint64 creationTime = entry.numberValue(UDSEntry::UDS_CREATION_TIME, -1);
            if (creationTime != -1) {
                destinationCreationTime = QDateTime::fromSecsSinceEpoch(creationTime, Qt::UTC);
            }
            options = RenameDialog_Overwrite;
        }
    }
    if (!m_singleFileCopy) {
        options |= RenameDialog_MultipleItems | RenameDialog_Skip;
    }
    const bool asked =
        askRename(title, item.source, item.destination, options, item.size, destinationSize, item.creationTime,
                  destinationCreationTime, item.modificationTime, destinationModificationTime,
                  [this, destinationModificationTime, identical](RenameDialog_Result result, const QUrl &newUrl) {
                      // The time and the identical flag are captured by value, because the stat's
                      // entry and these locals may be gone when the answer comes.
                      settleFileAnswer(result, newUrl, destinationModificationTime, identical);
                  });
    if (!asked) {
        fail(m_conflictError, item.destination.toDisplayString(QUrl::PreferLocalFile));
    }
}

// Shared by the conflict dialog, the error dialog and the remembered answers. A branch changes the
// front item, removes it or records a permission, and copyNextFile then simply takes whatever is
// in front. Only a cancel or an overwrite of the source by itself ends the job.
void CopyJobPrivate::settleFileAnswer(RenameDialog_Result result, const QUrl &newUrl,
                                      const QDateTime &destinationModificationTime, bool identical)
{
    Q_Q(CopyJob);
    if (m_reportTimer) {
        m_reportTimer->start(ReportIntervalMs);
    }
    CopyItem &item = m_files.first();
    if (result == Result_OverwriteWhenOlder) {
        m_overwriteWhenOlder = true;
        // Equal times count as not older, so the file is skipped; so does a time missing on either
        // side.
        const bool older = item.modificationTime.isValid() && destinationModificationTime.isValid()
                           && item.modificationTime > destinationModificationTime;
        qCDebug(logCategoryCopyJob) << (older ? "dest is older, overwriting" : "dest is newer, skipping");
        result = older ? Result_Overwrite : Result_Skip;
    }
    switch (result) {
    case Result_Cancel:
        fail(MJob::KilledJobError);
        return;
    case Result_AutoRename:
        m_autoRenameFiles = true;
        Q_FALLTHROUGH();
    case Result_Rename:
        // A rename without a name is a retry.
        if (newUrl.isValid() && !newUrl.isEmpty()) {
            Q_EMIT q->renamed(q, item.destination, newUrl);
            // The item is already marked as settled, so folder renames recorded earlier are not
            // applied to the name chosen here.
            item.destination = newUrl;
            m_reportDirty = true;
        }
        break;
    case Result_AutoSkip:
        m_autoSkipFiles = true;
        Q_FALLTHROUGH();
    case Result_Skip:
        skipSource(item.source, false);
        if (item.size != UnknownSize) {
            // Added to the sum directly, because this path goes to copyNextFile without passing
            // through finishItem.
            m_processedSize += item.size;
        }
        m_files.removeFirst();
        break;
    case Result_OverwriteAll:
    case Result_Overwrite:
        // Writing a file over itself would destroy it: that is no answer to take.
        if (identical) {
            fail(ERR_IDENTICAL_FILES, item.destination.toDisplayString(QUrl::PreferLocalFile));
            return;
        }
        if (result == Result_OverwriteAll) {
            m_overwriteAllFiles = true;
        } else {
            // Holds for this one path only; startTransfer finds it there when the item is tried
            // again.
            m_overwriteList.insert(pathKey(item.destination));
        }
        break;
    default:
        break;
    }
    // Must be set before the next transfer starts, or its result would be taken for that of a
    // stat.
    m_state = StateCopyingFiles;
    copyNextFile();
}

// The size is the running amount for the current file and not an increase, so it replaces the last
// value. With 700 bytes done, 400 reported and a total of 1000, the total rises to 1100.
void CopyJobPrivate::onProcessedSize(qulonglong size)
{
    Q_Q(CopyJob);
    m_fileProcessedSize = size;
    // A source that grows while it is copied: the total follows.
    if (m_processedSize + m_fileProcessedSize > m_totalSize) {
        m_totalSize = m_processedSize + m_fileProcessedSize;
        qCDebug(logCategoryCopyJob) << "Adjusting m_totalSize to" << m_totalSize;
        q->setTotalAmount(MJob::Bytes, m_totalSize);
    }
}

void CopyJobPrivate::onTotalSize(qulonglong size)
{
    Q_Q(CopyJob);
    // Only for a single file is the subjob's total also the whole job's total; with several items
    // it would replace their sum by the size of one.
    if (m_singleFileCopy && size != m_totalSize) {
        qCDebug(logCategoryCopyJob) << "slotTotalSize: updating totalsize to" << size;
        m_totalSize = size;
        q->setTotalAmount(MJob::Bytes, m_totalSize);
    }
}

// Starts one removal per call and is called again after each result, until the list is empty. Jobs
// that do not move go straight on to the folder times.
void CopyJobPrivate::removeNextFolder()
{
    Q_Q(CopyJob);
    if (m_mode == CopyJob::Move) {
        while (!m_foldersToRemove.isEmpty()) {
            // The deepest folders were found last.
            const QUrl url = m_foldersToRemove.takeLast();
            if (!m_foldersStillToRemove.contains(normalizedUrl(url))) {
                continue; // kept for what was left out below it
            }
            m_state = StateRemovingFolders;
            m_reportDirty = true;
            // Never recursive: a folder that still holds anything stays.
            SimpleJob *job = Tovo::rmdir(url);
            job->setParentJob(q);
            q->addSubjob(job);
            return;
        }
    }
    // The times come after all transfers and removals, because adding or removing an entry changes
    // a folder's modification time and would undo them.
    m_state = StateSettingFolderTimes;
    m_copiedFolderCursor = 0;
    setNextFolderTime();
}

// Goes through the folders this job made itself; those that already existed are not in the list
// and keep their times. Folders without a valid time are passed over.
void CopyJobPrivate::setNextFolderTime()
{
    Q_Q(CopyJob);
    while (m_copiedFolderCursor < m_copiedFolders.size()
           && !m_copiedFolders.at(m_copiedFolderCursor).modificationTime.isValid()) {
        ++m_copiedFolderCursor;
    }
    if (m_copiedFolderCursor < m_copiedFolders.size()) {
        // The cursor moves on before the job starts, so its result, good or bad, leads to the next
        // folder and not to the same one again.
        const CopyItem &item = m_copiedFolders.at(m_copiedFolderCursor++);
        SimpleJob *job = Tovo::setModificationTime(item.destination, item.modificationTime);
        job->setParentJob(q);
        q->addSubjob(job);
        return;
    }
    restoreNextFolderPermissions();
}

void CopyJobPrivate::restoreNextFolderPermissions()
{
    Q_Q(CopyJob);
    if (!m_restrictedFolders.isEmpty()) {
        // Deepest first: a parent that may not be searched any more would hide its children.
        const CopyItem item = m_restrictedFolders.takeLast();
        // The state stays StateSettingFolderTimes, so this flag is what makes slotResultCopying
        // come back here instead of to the times.
        m_restoringFolderPermissions = true;
        // A source folder with 0555 was requested with 0755 so that it could be filled, and gets
        // its 0555 back now.
        SimpleJob *job = Tovo::chmod(item.destination, item.permissions);
        job->setParentJob(q);
        q->addSubjob(job);
        return;
    }
    if (m_reportTimer) {
        m_reportTimer->stop();
    }
    // The normal end of the job, reached when the list is empty, including when there was nothing
    // to restore.
    q->emitResult();
}

// The state alone decides which handler gets the result, and the casts rely on it. Whoever starts
// a subjob must therefore have set the matching state, and only one may run at a time in these
// phases.
void CopyJobPrivate::slotResultCopying(MJob *job)
{
    Q_Q(CopyJob);
    switch (m_state) {
    case StateCreatingFolders:
        onFolderCreated(static_cast<Job *>(job));
        return;
    case StateFolderConflict:
        onFolderConflictStated(static_cast<StatJob *>(job));
        return;
    case StateCopyingFiles:
        onTransferResult(static_cast<Job *>(job));
        return;
    case StateFileConflict:
        onFileConflictStated(static_cast<StatJob *>(job));
        return;
    case StateRemovingFolders:
        // A folder that still holds skipped items simply stays.
        q->removeSubjob(job);
        removeNextFolder();
        return;
    case StateSettingFolderTimes:
        // Times and access bits are a courtesy: their failures end nothing.
        q->removeSubjob(job);
        if (m_restoringFolderPermissions) {
            restoreNextFolderPermissions();
        } else {
            setNextFolderTime();
        }
        return;
    // A result in any other state is only taken off the job and starts nothing further.
    default:
        q->removeSubjob(job);
        return;
    }
}

} // namespace Tovo
