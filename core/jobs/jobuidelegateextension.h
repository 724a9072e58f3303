#pragma once
// The questions a job may put to the user, and the hook through which TovoCore reaches the
// clipboard and delete confirmations without linking a user-interface library. A
// user-interface library registers its extension once at load with
// setDefaultJobUiDelegateExtension(); every job copies the default when it is constructed.
#include "tovocore_export.h"
#include <QFlags>
#include <QList>
#include <QUrl>

class QObject;

namespace Tovo {
class Job;

// Options of a rename or overwrite question (AskUserActionInterface::askUserRename).
enum RenameDialog_Option {
    RenameDialog_Overwrite = 0x1, // an existing destination may be overwritten
    RenameDialog_OverwriteItself = 0x2, // the destination is the source itself: no overwriting
    RenameDialog_Skip = 0x4, // offer skip
    RenameDialog_MultipleItems = 0x8, // more items follow: offer the "all" choices
    RenameDialog_Resume = 0x10, // offer resume
    RenameDialog_NoRename = 0x40, // no new name can be entered
    RenameDialog_DestIsDirectory = 0x80, // the destination is a folder
    RenameDialog_NoContentComparison = 0x100 // do not compare file contents
};
Q_DECLARE_FLAGS(RenameDialog_Options, RenameDialog_Option)
Q_DECLARE_OPERATORS_FOR_FLAGS(RenameDialog_Options)

// Options of a skip question (AskUserActionInterface::askUserSkip).
enum SkipDialog_Option {
    SkipDialog_MultipleItems = 0x8, // more items follow: offer skip-all
    SkipDialog_ReplaceAndRetry = 0x10, // offer to replace invalid characters of the name
    SkipDialog_HideRetry = 0x20, // no retry choice
};
Q_DECLARE_FLAGS(SkipDialog_Options, SkipDialog_Option)
Q_DECLARE_OPERATORS_FOR_FLAGS(SkipDialog_Options)

// The answer to a rename, overwrite or skip question.
enum RenameDialog_Result {
    Result_Cancel = 0,
    Result_Rename = 1, // comes with the new URL
    Result_Skip = 2,
    Result_AutoSkip = 3,
    Result_Overwrite = 4,
    Result_OverwriteAll = 5,
    Result_Resume = 6,
    Result_ResumeAll = 7,
    Result_AutoRename = 8,
    Result_Retry = 9,
    Result_OverwriteWhenOlder = 10,
    Result_Replace = 11, // replace the invalid characters of a name
    Result_ReplaceAll = 12,
};
using SkipDialog_Result = RenameDialog_Result;

class TOVOCORE_EXPORT JobUiDelegateExtension
{
public:
    enum DeletionType {
        Delete = 0,
        Trash = 1,
        EmptyTrash = 2,
    };
    enum ConfirmationType {
        DefaultConfirmation = 0, // the user's confirmation settings decide
        ForceConfirmation = 1, // always ask
    };
    enum ClipboardUpdaterMode {
        UpdateContent = 0, // URLs of moved items are replaced by their new URLs
        OverwriteContent = 1, // the clipboard becomes the destination URLs
        RemoveContent = 2, // URLs of deleted items leave the clipboard
    };

    JobUiDelegateExtension();
    virtual ~JobUiDelegateExtension();

    // Asks the user to confirm deleting, trashing or emptying the trash; true to go on.
    virtual bool askDeleteConfirmation(const QList<QUrl> &urls, DeletionType deletionType,
                                       ConfirmationType confirmationType) = 0;
    // An object, a child of the job, that keeps the clipboard's URLs in step with what the job
    // does; the base class makes none (null).
    virtual QObject *createClipboardUpdater(Tovo::Job *job, ClipboardUpdaterMode mode);
    // Replaces src by dest in the clipboard; the base class does nothing.
    virtual void updateUrlInClipboard(const QUrl &src, const QUrl &dest);

private:
    Q_DISABLE_COPY(JobUiDelegateExtension)
};

// The process-wide default extension (not owned; null until a user-interface library sets it).
TOVOCORE_EXPORT void setDefaultJobUiDelegateExtension(JobUiDelegateExtension *extension);
TOVOCORE_EXPORT JobUiDelegateExtension *defaultJobUiDelegateExtension();
} // namespace Tovo
