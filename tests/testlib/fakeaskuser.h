#pragma once
// An ask-user interface for job tests: it records every question with its arguments and
// answers from queues the test fills beforehand, then with the standing answer of the kind if
// one is set. A question with no answer waits until the test answers it through answer…(); an
// interface given no answers at all never answers.
//
// Queued answers leave on a later turn of the event loop, never from within the asking call,
// as a real dialog would.
#include "askuseractioninterface.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class MJob;
class QWidget;

namespace TovoTest {

class FakeAskUser : public Tovo::AskUserActionInterface
{
    Q_OBJECT
public:
    struct RenameQuestion
    {
        MJob *job = nullptr;
        QString title;
        QUrl src;
        QUrl dest;
        Tovo::RenameDialog_Options options;
        quint64 sizeSrc = 0;
        quint64 sizeDest = 0;
        QDateTime ctimeSrc;
        QDateTime ctimeDest;
        QDateTime mtimeSrc;
        QDateTime mtimeDest;
    };
    struct SkipQuestion
    {
        MJob *job = nullptr;
        Tovo::SkipDialog_Options options;
        QString errorText;
    };
    struct DeleteQuestion
    {
        QList<QUrl> urls;
        DeletionType deletionType = Delete;
        ConfirmationType confirmationType = DefaultConfirmation;
        QWidget *parent = nullptr;
    };
    struct Box
    {
        int type = 0;
        // text, title, primary and secondary action texts and icons, don't-ask-again, details
        QStringList strings;
        QWidget *parent = nullptr;
    };
    struct SslQuestion
    {
        QVariantMap errorData;
        QWidget *parent = nullptr;
    };
    struct RenameAnswer
    {
        Tovo::RenameDialog_Result result;
        QUrl newUrl;
    };

    using Tovo::AskUserActionInterface::AskUserActionInterface;

    // A new interface as the direct child of a new UI delegate of the job, where jobs look.
    static FakeAskUser *giveTo(MJob *job);

    // What was asked, in order.
    QList<RenameQuestion> renames;
    QList<SkipQuestion> skips;
    QList<DeleteQuestion> deletes;
    QList<Box> boxes;
    QList<SslQuestion> sslQuestions;

    // The answers still to give, the first one to the next question of its kind.
    QList<RenameAnswer> renameAnswers;
    QList<Tovo::SkipDialog_Result> skipAnswers;
    QList<bool> deleteAnswers;
    QList<int> messageBoxAnswers;
    QList<int> sslAnswers;
    // The answer to every further question of the kind once its queue is empty.
    std::optional<RenameAnswer> standingRenameAnswer;
    std::optional<int> standingSslAnswer;

    // Answer the last question of the kind now.
    void answerRename(Tovo::RenameDialog_Result result, const QUrl &newUrl = QUrl());
    void answerSkip(Tovo::SkipDialog_Result result);
    void answerDelete(bool allowDelete);
    void answerMessageBox(int result) { Q_EMIT messageBoxResult(result); }
    void answerSsl(int result) { Q_EMIT askIgnoreSslErrorsResult(result); }

    void askUserRename(MJob *job, const QString &title, const QUrl &src, const QUrl &dest,
                       Tovo::RenameDialog_Options options, quint64 sizeSrc, quint64 sizeDest, const QDateTime &ctimeSrc,
                       const QDateTime &ctimeDest, const QDateTime &mtimeSrc, const QDateTime &mtimeDest) override;
    void askUserSkip(MJob *job, Tovo::SkipDialog_Options options, const QString &errorText) override;
    void askUserDelete(const QList<QUrl> &urls, DeletionType deletionType, ConfirmationType confirmationType,
                       QWidget *parent) override;
    void requestUserMessageBox(MessageDialogType type, const QString &text, const QString &title,
                               const QString &primaryActionText, const QString &secondaryActionText,
                               const QString &primaryActionIconName, const QString &secondaryActionIconName,
                               const QString &dontAskAgainName, const QString &details, QWidget *parent) override;
    void askIgnoreSslErrors(const QVariantMap &sslErrorData, QWidget *parent) override;
};

} // namespace TovoTest
