/*
 * Stands in for the dialogs a job would show. Each question is first recorded and then takes an
 * answer, if there is one, which a zero timer sends through the matching answer method as a result
 * signal. Without an answer the question stays open until the test calls that method itself.
 */
#include "fakeaskuser.h"

#include "mjob.h"
#include "mjobuidelegate.h"

#include <QTimer>

namespace TovoTest {

namespace {
// Runs the answer on a later turn of the event loop, unless the interface is gone by then.
template<typename Answer>
void later(FakeAskUser *askUser, Answer answer)
{
    QTimer::singleShot(0, askUser, std::move(answer));
}

// The next answer of a kind: the first one queued, else the standing one.
template<typename T>
std::optional<T> nextAnswer(QList<T> &queued, const std::optional<T> &standing)
{
    // A queued answer is used up, while the standing one is copied and stays: with A and B queued
    // and C standing, four questions get A, B, C, C. Without either the result is empty.
    if (!queued.isEmpty()) {
        return queued.takeFirst();
    }
    return standing;
}
} // namespace

FakeAskUser *FakeAskUser::giveTo(MJob *job)
{
    // The interface is created as a child of the delegate, so it is deleted along with it.
    auto *delegate = new MJobUiDelegate;
    job->setUiDelegate(delegate);
    return new FakeAskUser(delegate);
}

void FakeAskUser::answerRename(Tovo::RenameDialog_Result result, const QUrl &newUrl)
{
    // The signal names the job of the latest recorded question at the time of sending, or null if
    // nothing was asked yet.
    Q_EMIT askUserRenameResult(result, newUrl, renames.isEmpty() ? nullptr : renames.constLast().job);
}

void FakeAskUser::answerSkip(Tovo::SkipDialog_Result result)
{
    Q_EMIT askUserSkipResult(result, skips.isEmpty() ? nullptr : skips.constLast().job);
}

void FakeAskUser::answerDelete(bool allowDelete)
{
    // The copy keeps the signal's arguments valid even if a slot asks again and the list grows.
    // With no question recorded, the defaults of DeleteQuestion are sent.
    const DeleteQuestion asked = deletes.isEmpty() ? DeleteQuestion() : deletes.constLast();
    Q_EMIT askUserDeleteResult(allowDelete, asked.urls, asked.deletionType, asked.parent);
}

void FakeAskUser::askUserRename(MJob *job, const QString &title, const QUrl &src, const QUrl &dest,
                                Tovo::RenameDialog_Options options, quint64 sizeSrc, quint64 sizeDest,
                                const QDateTime &ctimeSrc, const QDateTime &ctimeDest, const QDateTime &mtimeSrc,
                                const QDateTime &mtimeDest)
{
    renames.append({job, title, src, dest, options, sizeSrc, sizeDest, ctimeSrc, ctimeDest, mtimeSrc, mtimeDest});
    // The question is recorded before this, so the answer method finds it as the last one when the
    // timer fires.
    if (const std::optional<RenameAnswer> answer = nextAnswer(renameAnswers, standingRenameAnswer)) {
        later(this, [this, answer] { answerRename(answer->result, answer->newUrl); });
    }
}

void FakeAskUser::askUserSkip(MJob *job, Tovo::SkipDialog_Options options, const QString &errorText)
{
    skips.append({job, options, errorText});
    // There is no standing answer for this kind: once the queue is empty, questions wait for the
    // test.
    if (!skipAnswers.isEmpty()) {
        const Tovo::SkipDialog_Result answer = skipAnswers.takeFirst();
        later(this, [this, answer] { answerSkip(answer); });
    }
}

void FakeAskUser::askUserDelete(const QList<QUrl> &urls, DeletionType deletionType, ConfirmationType confirmationType,
                                QWidget *parent)
{
    deletes.append({urls, deletionType, confirmationType, parent});
    if (!deleteAnswers.isEmpty()) {
        const bool answer = deleteAnswers.takeFirst();
        later(this, [this, answer] { answerDelete(answer); });
    }
}

void FakeAskUser::requestUserMessageBox(MessageDialogType type, const QString &text, const QString &title,
                                        const QString &primaryActionText, const QString &secondaryActionText,
                                        const QString &primaryActionIconName, const QString &secondaryActionIconName,
                                        const QString &dontAskAgainName, const QString &details, QWidget *parent)
{
    // The strings keep a fixed order that tests index into, from the text at 0 to the details at
    // 7.
    boxes.append({int(type),
                  {text, title, primaryActionText, secondaryActionText, primaryActionIconName, secondaryActionIconName,
                   dontAskAgainName, details},
                  parent});
    if (!messageBoxAnswers.isEmpty()) {
        const int answer = messageBoxAnswers.takeFirst();
        later(this, [this, answer] { answerMessageBox(answer); });
    }
}

void FakeAskUser::askIgnoreSslErrors(const QVariantMap &sslErrorData, QWidget *parent)
{
    sslQuestions.append({sslErrorData, parent});
    // The optional tells an answer of 0 from no answer at all.
    if (const std::optional<int> answer = nextAnswer(sslAnswers, standingSslAnswer)) {
        later(this, [this, answer] { answerSsl(*answer); });
    }
}

} // namespace TovoTest
