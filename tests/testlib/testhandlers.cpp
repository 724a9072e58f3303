/*
 * Stands in for the user: a handler notes the question, then emits the preset answer as a signal.
 * An answer given inside the call is emitted before the prompt returns, so the public fields must
 * be set and the signals connected beforehand.
 */
#include "testhandlers.h"
#include "mconfiggroup.h"
#include "msharedconfig.h"

#include <QTimer>

namespace TovoTest {

namespace {
// Runs the answer inside the call, or from the event loop a little later.
template<typename Answer>
void answerNowOrLater(QObject *handler, bool later, Answer answer)
{
    if (later) {
        // With the handler as context, the pending answer is dropped if the handler is destroyed
        // first.
        QTimer::singleShot(50, handler, answer);
    } else {
        answer();
    }
}
} // namespace

void OpenWithHandler::promptUserForApplication(MJob *job, const QList<QUrl> &urls, const QString &mimeType)
{
    ++prompts;
    askedJob = job;
    askedUrls = urls;
    askedMimeType = mimeType;
    // The answer and chosen fields are read when the lambda runs, so a test can still change them
    // while a later answer is pending.
    answerNowOrLater(this, later, [this] {
        switch (answer) {
        case Select:
            Q_EMIT serviceSelected(chosen);
            break;
        case Cancel:
            Q_EMIT canceled();
            break;
        case Handled:
            Q_EMIT handled();
            break;
        }
    });
}

void UntrustedHandler::showUntrustedProgramWarning(MJob *, const QString &programName)
{
    ++prompts;
    askedName = programName;
    if (beforeAnswer) {
        // Comes before allow is read, so the callback can still change the answer.
        beforeAnswer();
    }
    Q_EMIT result(allow);
}

void OpenOrExecuteHandler::promptUserOpenOrExecute(MJob *, const QString &mimeType)
{
    ++prompts;
    askedMimeType = mimeType;
    answerNowOrLater(this, later, [this] {
        if (answer == Cancel) {
            Q_EMIT canceled();
        } else {
            Q_EMIT executeFile(answer == Execute);
        }
    });
}

void setActionRestriction(const QString &key, bool allowed)
{
    MConfigGroup restrictions(MSharedConfig::openConfig(), QStringLiteral("Action Restrictions"));
    restrictions.writeEntry(key, allowed);
    restrictions.sync();
}

} // namespace TovoTest
