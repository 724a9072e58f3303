#pragma once
// An ask-user interface for the copy and delete job tests: it records every rename and skip
// question (title, URLs, options, sizes and times) and answers each from the queue the test
// filled, on a later turn of the event loop as a dialog would. With the queue empty it keeps
// silent, and the job waits.
#include "silentasker.h"

#include "mjobuidelegate.h"

#include <QDateTime>
#include <QList>
#include <QTimer>
#include <QUrl>

class ScriptedAskUser : public SilentAsker
{
public:
    struct Question
    {
        QString title;
        QUrl src;
        QUrl dest;
        Tovo::RenameDialog_Options options;
        quint64 sizeSrc = 0;
        quint64 sizeDest = 0;
        QDateTime mtimeSrc;
        QDateTime mtimeDest;
    };
    struct Answer
    {
        Tovo::RenameDialog_Result result;
        QUrl newUrl;
    };

    using SilentAsker::SilentAsker;

    QList<Question> questions;
    QList<Answer> answers;

    void askUserRename(MJob *job, const QString &title, const QUrl &src, const QUrl &dest,
                       Tovo::RenameDialog_Options options, quint64 sizeSrc, quint64 sizeDest, const QDateTime &,
                       const QDateTime &, const QDateTime &mtimeSrc, const QDateTime &mtimeDest) override
    {
        questions.append({title, src, dest, options, sizeSrc, sizeDest, mtimeSrc, mtimeDest});
        if (answers.isEmpty()) {
            return;
        }
        const Answer answer = answers.takeFirst();
        QTimer::singleShot(0, this,
                           [this, answer, job] { Q_EMIT askUserRenameResult(answer.result, answer.newUrl, job); });
    }

    // A new interface where jobs look: a direct child of a new UI delegate of the job.
    static ScriptedAskUser *giveTo(MJob *job)
    {
        auto *delegate = new MJobUiDelegate;
        job->setUiDelegate(delegate);
        return new ScriptedAskUser(delegate);
    }
};
