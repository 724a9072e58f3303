#pragma once
// An ask-user interface that never answers: for tests where only where it lives matters, and a
// base for test interfaces that answer one kind of question.
#include "askuseractioninterface.h"

class SilentAsker : public Tovo::AskUserActionInterface
{
public:
    using Tovo::AskUserActionInterface::AskUserActionInterface;
    void askUserRename(MJob *, const QString &, const QUrl &, const QUrl &, Tovo::RenameDialog_Options, quint64,
                       quint64, const QDateTime &, const QDateTime &, const QDateTime &, const QDateTime &) override
    { }
    void askUserSkip(MJob *, Tovo::SkipDialog_Options, const QString &) override { }
    void askUserDelete(const QList<QUrl> &, DeletionType, ConfirmationType, QWidget *) override { }
    void requestUserMessageBox(MessageDialogType, const QString &, const QString &, const QString &, const QString &,
                               const QString &, const QString &, const QString &, const QString &, QWidget *) override
    { }
    void askIgnoreSslErrors(const QVariantMap &, QWidget *) override { }
};
