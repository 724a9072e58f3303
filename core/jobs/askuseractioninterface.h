#pragma once
// The questions a job asks the user, answered asynchronously.
//
// A user-interface library implements this interface and creates it as a direct child of the
// UI delegate it gives a job; the core finds it there (QObject children of the delegate,
// grandchildren are not searched). The asker connects to the answer signal first, then asks;
// an implementation answers later, never from within the asking call.
//
// Answer signals (one exact signature each):
//   askUserRenameResult(Tovo::RenameDialog_Result result, const QUrl &newUrl, MJob *parentJob)
//                              newUrl is set for Result_Rename; parentJob is the job that asked
//   askUserSkipResult(Tovo::SkipDialog_Result result, MJob *parentJob)
//   askUserDeleteResult(bool allowDelete, const QList<QUrl> &urls,
//                       Tovo::AskUserActionInterface::DeletionType deletionType, QWidget *parent)
//   messageBoxResult(int result)          the button code the implementation defines
//   askIgnoreSslErrorsResult(int result)  non-zero to go on despite the SSL errors, 0 to refuse
#include "jobuidelegateextension.h"
#include "tovocore_export.h"
#include <QDateTime>
#include <QObject>
#include <QVariantMap>
#include <memory>

class MJob;
class QWidget;

namespace Tovo {
class AskUserActionInterfacePrivate;

class TOVOCORE_EXPORT AskUserActionInterface : public QObject
{
    Q_OBJECT
public:
    enum DeletionType {
        Delete = 0,
        Trash = 1,
        EmptyTrash = 2,
        DeleteInsteadOfTrash = 3, // moving to the trash failed (an item is too large for it)
    };
    enum ConfirmationType {
        DefaultConfirmation = 0, // the confirmation settings decide
        ForceConfirmation = 1, // always ask
    };
    enum MessageDialogType {
        QuestionTwoActions = 1, // two actions
        QuestionTwoActionsCancel = 2, // two actions and Cancel
        WarningTwoActions = 3, // two actions
        WarningTwoActionsCancel = 4, // two actions and Cancel
        WarningContinueCancel = 5, // two actions and Cancel
        Information = 7, // information, with "Do not show this message again"
        Error = 9, // an error
    };

    explicit AskUserActionInterface(QObject *parent = nullptr);
    ~AskUserActionInterface() override;

    virtual void askUserRename(MJob *job, const QString &title, const QUrl &src, const QUrl &dest,
                               Tovo::RenameDialog_Options options, quint64 sizeSrc, quint64 sizeDest,
                               const QDateTime &ctimeSrc, const QDateTime &ctimeDest, const QDateTime &mtimeSrc,
                               const QDateTime &mtimeDest) = 0;
    virtual void askUserSkip(MJob *job, Tovo::SkipDialog_Options options, const QString &errorText) = 0;
    virtual void askUserDelete(const QList<QUrl> &urls, DeletionType deletionType, ConfirmationType confirmationType,
                               QWidget *parent) = 0;
    virtual void requestUserMessageBox(MessageDialogType type, const QString &text, const QString &title,
                                       const QString &primaryActionText, const QString &secondaryActionText,
                                       const QString &primaryActionIconName, const QString &secondaryActionIconName,
                                       const QString &dontAskAgainName, const QString &details, QWidget *parent) = 0;
    virtual void askIgnoreSslErrors(const QVariantMap &sslErrorData, QWidget *parent) = 0;

Q_SIGNALS:
    void askUserRenameResult(Tovo::RenameDialog_Result result, const QUrl &newUrl, MJob *parentJob);
    void askUserSkipResult(Tovo::SkipDialog_Result result, MJob *parentJob);
    void askUserDeleteResult(bool allowDelete, const QList<QUrl> &urls,
                             Tovo::AskUserActionInterface::DeletionType deletionType, QWidget *parent);
    void messageBoxResult(int result);
    void askIgnoreSslErrorsResult(int result);

private:
    const std::unique_ptr<AskUserActionInterfacePrivate> d_ptr;
    Q_DECLARE_PRIVATE(AskUserActionInterface)
};
} // namespace Tovo
