// The copy job's direct renames: a moved source is first renamed in one step, and an existing
// target is put to the user.
#include "copyjob.h"
#include "copyjob_p.h"

#include "askuseractioninterface_p.h"
#include "fileoperationnames_p.h"
#include "mlocalizedstring.h"
#include "packing_p.h"
#include "simplejob_p.h"
#include "tovocorelogging.h"
#include "workercommands.h"

namespace Tovo {

// Works the URL out afresh from the current source each time, so startRenaming and onRenameResult
// agree as long as m_destination, its state and the source stay the same while the rename runs.
// With source /a/x and an existing folder /b the target is /b/x; with m_asMethod set, or with /b
// not known as a folder, it is /b itself.
QUrl CopyJobPrivate::renameTarget() const
{
    QUrl target = m_destination;
    if (m_destinationState == DestinationIsFolder && !m_asMethod) {
        appendEncodedName(target, encodedFileName(m_currentSourceUrl));
    }
    return target;
}

void CopyJobPrivate::startRenaming(const QUrl &workerUrl)
{
    Q_Q(CopyJob);
    if (isDirectlyLocal(m_currentSourceUrl)) {
        const QString parent = watchPathOf(m_currentSourceUrl, true);
        // Each parent is remembered once, however many sources lie in it. startCopyingFiles goes
        // through the same list and pauses the watches again before the files move.
        if (!m_pausedWatchFolders.contains(parent)) {
            m_pausedWatchFolders.append(parent);
        }
        m_watches.pause(parent);
    }
    const QUrl target = renameTarget();
    m_currentDestinationUrl = target;
    qCDebug(logCategoryCopyJob) << m_currentSourceUrl << target << "trying direct rename first";
    // The total is announced on entering the state, so it is not sent again for a source that
    // follows while the state is still StateRenaming.
    if (m_state != StateRenaming) {
        q->setTotalAmount(MJob::Files, qulonglong(m_sources.size()));
    }
    m_state = StateRenaming;
    m_reportDirty = true;
    // Never with overwrite: an existing target is a question, not a loss.
    SimpleJob *job = SimpleJobPrivate::newJob(workerUrl, CMD_RENAME, pack(m_currentSourceUrl, target, qint8(0)));
    job->setParentJob(q);
    q->addSubjob(job);
}

// Success moves on to the next source. An existing target runs through the remembered answers in
// the order skip, overwrite, rename, and is only asked about when none of them applies. A rename
// the worker does not support becomes a copy, and any other error ends the job.
void CopyJobPrivate::onRenameResult(Job *job)
{
    Q_Q(CopyJob);
    const MetaData received = job->metaData();
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        m_incomingMetaData.insert(it.key(), it.value());
    }
    const int error = job->error();
    const QString errorText = job->errorText();
    q->removeSubjob(job);
    const QUrl target = renameTarget();

    if (!error) {
        qCDebug(logCategoryCopyJob) << "Renaming succeeded, move on";
        ++m_processedFiles;
        // Raised for skipped sources as well, so it counts the sources settled at this stage and
        // not only the successful renames.
        ++m_directRenames;
        Q_EMIT q->copyingDone(q, m_currentSourceUrl, finalDestination(m_currentSourceUrl, target), QDateTime(), false,
                              true);
        nextSource();
        return;
    }

    if (error == ERR_FILE_ALREADY_EXISTS || error == ERR_FOLDER_ALREADY_EXISTS || error == ERR_IDENTICAL_FILES) {
        const bool isFolder = error == ERR_FOLDER_ALREADY_EXISTS;
        const LocalItemInfo sourceInfo = localItemInfo(m_currentSourceUrl);
        const LocalItemInfo targetInfo = localItemInfo(target);
        // Any one of the three tests is enough, so a target that is the source under another
        // spelling is recognised even when the worker only reported that something exists.
        const bool identical = error == ERR_IDENTICAL_FILES
                               || normalizedUrl(m_currentSourceUrl) == normalizedUrl(target)
                               || sourceInfo.isSameFile(targetInfo);
        if (isFolder ? m_autoSkipFolders : m_autoSkipFiles) {
            ++m_directRenames;
            skipCurrentSource(isFolder);
            return;
        }
        // A remembered overwrite never replaces a file with itself.
        if ((isFolder ? m_overwriteAllFolders : m_overwriteAllFiles) && !identical) {
            fallBackToCopy();
            return;
        }
        if (isFolder ? m_autoRenameFolders : m_autoRenameFiles) {
            // startRenaming stored the target in m_currentDestinationUrl, so the suggestion starts
            // from the name that was just refused.
            const QUrl renamedDestination = suggestedDestination(m_currentDestinationUrl);
            Q_EMIT q->renamed(q, target, renamedDestination);
            restatRenamedDestination(renamedDestination);
            return;
        }
        if (!askUserActionInterface(q)) {
            fail(identical ? int(ERR_IDENTICAL_FILES) : error, identical ? target.toDisplayString() : errorText);
            return;
        }
        m_renameError = error;
        // The answer comes through a callback that carries only the result and the new URL, so
        // everything settleRenameAnswer has to know about the clash is kept here. It starts from
        // an empty value so that nothing of an earlier conflict remains.
        m_renameConflict = RenameConflict();
        m_renameConflict.target = target;
        m_renameConflict.identical = identical;
        // What the local look-up found decides. Where it found nothing, the kind named by the
        // error stands in for the source and the target alike.
        m_renameConflict.sourceIsFolder = sourceInfo.exists ? sourceInfo.isDir : isFolder;
        m_renameConflict.targetIsFolder = targetInfo.exists ? targetInfo.isDir : isFolder;
        m_renameConflict.sourceModificationTime = sourceInfo.modificationTime;
        m_renameConflict.targetModificationTime = targetInfo.modificationTime;
        askRenameConflict(sourceInfo, targetInfo);
        return;
    }
    if (error == ERR_UNSUPPORTED_ACTION) {
        fallBackToCopy();
        return;
    }
    qCDebug(logCategoryCopyJob) << "Couldn't rename" << m_currentSourceUrl << "to" << target << ", aborting";
    fail(error, errorText);
}

void CopyJobPrivate::askRenameConflict(const LocalItemInfo &sourceInfo, const LocalItemInfo &targetInfo)
{
    const RenameConflict &conflict = m_renameConflict;
    RenameDialog_Options options;
    // Overwriting is offered for folder onto folder, folder onto file and file onto file, but not
    // for a file onto a folder.
    if (conflict.sourceIsFolder || !conflict.targetIsFolder) {
        options = conflict.identical ? RenameDialog_OverwriteItself : RenameDialog_Overwrite;
    }
    if (m_sources.size() > 1) {
        options |= RenameDialog_MultipleItems | RenameDialog_Skip;
    }
    if (conflict.targetIsFolder) {
        options |= RenameDialog_DestIsDirectory;
    }
    if (m_reportTimer) {
        m_reportTimer->stop();
    }

    // The remembered answer needs both times; if one is missing the user is asked after all. The
    // report timer is already stopped here, and settleRenameAnswer starts it again just as it does
    // after a real question.
    if (m_overwriteWhenOlder && conflict.sourceModificationTime.isValid()
        && conflict.targetModificationTime.isValid()) {
        settleRenameAnswer(Result_OverwriteWhenOlder, QUrl());
        return;
    }

    const QString title =
        m_renameError == ERR_FOLDER_ALREADY_EXISTS ? i18n("Already Exists as Folder") : i18n("File Already Exists");
    if (!askRename(title, m_currentSourceUrl, conflict.target, options, sourceInfo.size, targetInfo.size,
                   sourceInfo.birthTime, targetInfo.birthTime, sourceInfo.modificationTime, targetInfo.modificationTime,
                   [this](RenameDialog_Result result, const QUrl &newUrl) { settleRenameAnswer(result, newUrl); })) {
        fail(m_renameError, conflict.target.toDisplayString());
    }
}

// Reached from the dialog's callback, or directly when overwriting older targets was chosen
// before. Each branch ends the job, goes on to the next source, states a new destination or hands
// the source over to the copy.
void CopyJobPrivate::settleRenameAnswer(RenameDialog_Result result, const QUrl &newUrl)
{
    Q_Q(CopyJob);
    if (m_reportTimer) {
        m_reportTimer->start(200);
    }
    // A copy, so that nothing set off by the calls below can change the conflict while it is still
    // being read.
    const RenameConflict conflict = m_renameConflict;
    if (result == Result_OverwriteWhenOlder) {
        m_overwriteWhenOlder = true;
        // Strictly newer: a source from 12:00:05 replaces a target from 12:00:00, while equal
        // times or a missing time lead to a skip.
        const bool sourceIsNewer = conflict.sourceModificationTime.isValid()
                                   && conflict.targetModificationTime.isValid()
                                   && conflict.sourceModificationTime > conflict.targetModificationTime;
        qCDebug(logCategoryCopyJob) << (sourceIsNewer ? "dest is older, overwriting" : "dest is newer, skipping");
        result = sourceIsNewer ? Result_Overwrite : Result_Skip;
    }
    switch (result) {
    case Result_Cancel:
        fail(MJob::KilledJobError);
        return;
    case Result_AutoSkip:
        (conflict.sourceIsFolder ? m_autoSkipFolders : m_autoSkipFiles) = true;
        Q_FALLTHROUGH();
    case Result_Skip:
        ++m_directRenames;
        skipCurrentSource(conflict.sourceIsFolder);
        return;
    case Result_AutoRename:
        (conflict.sourceIsFolder ? m_autoRenameFolders : m_autoRenameFiles) = true;
        Q_FALLTHROUGH();
    case Result_Rename:
        Q_EMIT q->renamed(q, conflict.target, newUrl);
        restatRenamedDestination(newUrl);
        return;
    case Result_OverwriteAll:
    case Result_Overwrite:
        // Replacing a file with itself would destroy it.
        if (conflict.identical) {
            fail(ERR_IDENTICAL_FILES, conflict.target.toDisplayString());
            return;
        }
        if (result == Result_OverwriteAll) {
            (conflict.targetIsFolder ? m_overwriteAllFolders : m_overwriteAllFiles) = true;
        } else {
            qCDebug(logCategoryCopyJob) << "adding to overwrite list: " << conflict.target.path();
            // startTransfer and the folder phase look up the same key, so the copy that follows
            // may replace this one target without a second question.
            m_overwriteList.insert(pathKey(conflict.target));
        }
        fallBackToCopy();
        return;
    default:
        if (conflict.identical) {
            fail(ERR_IDENTICAL_FILES, conflict.target.toDisplayString());
            return;
        }
        fallBackToCopy();
        return;
    }
}

// The new name becomes m_destination itself and is stated from scratch, because it may exist too
// or turn out to be a folder. Until that is known, renameTarget takes the name as it stands and
// appends nothing.
void CopyJobPrivate::restatRenamedDestination(const QUrl &newDestination)
{
    m_destination = newDestination;
    m_destinationState = DestinationNotStated;
    m_state = StateStating;
    statDestination(newDestination, StatDefaultDetails);
}

// Nothing has been moved at this point, so the source can take the ordinary route from its
// beginning.
void CopyJobPrivate::fallBackToCopy()
{
    qCDebug(logCategoryCopyJob) << "Couldn't rename" << m_currentSourceUrl
                                << ", reverting to normal way, starting with stat";
    statSourceFully();
}

} // namespace Tovo
