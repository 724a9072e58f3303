#include "usernotificationhandler_p.h"

#include "askuseractioninterface_p.h"
#include "simplejob.h"
#include "tovocorelogging.h"
#include "worker.h"
#include "workerinterface_p.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace Tovo {

namespace {
// Tovo::WorkerBase::MessageBoxType of the worker's privilege confirmation.
constexpr int PrivilegeConfirmationType = 10;

// No user reads a question this long. It is refused rather than cut, so that no part of what
// the user agrees to is hidden.
constexpr qsizetype MaxMessageBoxStringLength = 64 * 1024;

// The dialog shown for each worker message-box type, 1 to 10.
constexpr AskUserActionInterface::MessageDialogType DialogTypes[] = {
    AskUserActionInterface::QuestionTwoActions,    AskUserActionInterface::WarningTwoActions,
    AskUserActionInterface::WarningContinueCancel, AskUserActionInterface::WarningTwoActionsCancel,
    AskUserActionInterface::Information,           AskUserActionInterface::QuestionTwoActions,
    AskUserActionInterface::QuestionTwoActions,    AskUserActionInterface::QuestionTwoActions,
    AskUserActionInterface::QuestionTwoActions,
    AskUserActionInterface::WarningContinueCancel, // the privilege confirmation, with details
};
constexpr int MaxMessageBoxType = int(std::size(DialogTypes));

QString textOf(const QHash<int, QVariant> &data, int key)
{
    return data.value(key).toString();
}

// Why a message-box request cannot be put to the user, or null when it can.
const char *malformation(int type, const QHash<int, QVariant> &data)
{
    if (type < 1 || type > MaxMessageBoxType) {
        return "unknown type";
    }
    if (textOf(data, MsgBoxText).isEmpty()) {
        return "empty text";
    }
    for (const QVariant &value : data) {
        if (value.toString().size() > MaxMessageBoxStringLength) {
            return "text too long";
        }
    }
    return nullptr;
}

QString workerName(const WorkerInterface *handle)
{
    const auto *worker = qobject_cast<const Worker *>(handle);
    if (!worker) {
        return QString();
    }
    return worker->host().isEmpty() ? worker->protocol() : worker->protocol() + QLatin1String("://") + worker->host();
}

// The ask-user interface of the job the worker serves.
AskUserActionInterface *askUserInterface(const Worker *worker)
{
    return askUserActionInterface(worker ? worker->job() : nullptr);
}

// The question as the cache knows it. Every field carries its length, so that no two
// different questions make the same key.
QString requestKey(const Worker *worker, int type, const QHash<int, QVariant> &data)
{
    QString key;
    const auto append = [&key](const QString &field) {
        key += QString::number(field.size()) + QLatin1Char(':') + field;
    };
    append(worker->protocol());
    append(worker->host());
    append(QString::number(worker->port()));
    append(QString::number(type));
    append(textOf(data, MsgBoxText));
    append(textOf(data, MsgBoxDetails));
    return key;
}

bool isHandlerThread(const QObject *handler, const char *what)
{
    if (QThread::currentThread() == handler->thread()) {
        return true;
    }
    qCWarning(logCategoryCore) << "Cannot prompt user for a" << what
                               << "of a worker outside the application's main thread";
    return false;
}

void relayMessageBox(QObject *worker, int type, const QHash<int, QVariant> &data)
{
    UserNotificationHandler::self()->requestMessageBox(worker, type, data);
}

void relaySslError(QObject *worker, const QVariantMap &sslErrorData)
{
    UserNotificationHandler::self()->sslError(worker, sslErrorData);
}

// Only two pointers are stored at load; the handler itself is made by the first question.
void registerRelays()
{
    setWorkerQuestionRelays(&relayMessageBox, &relaySslError);
}
Q_CONSTRUCTOR_FUNCTION(registerRelays)
} // namespace

UserNotificationHandler::UserNotificationHandler()
{
    // The ask-user interfaces are part of the user interface, which lives in the main thread.
    if (const QCoreApplication *app = QCoreApplication::instance()) {
        if (thread() != app->thread()) {
            moveToThread(app->thread());
        }
    }
}

UserNotificationHandler::~UserNotificationHandler() = default;

UserNotificationHandler *UserNotificationHandler::self()
{
    static UserNotificationHandler handler;
    return &handler;
}

void UserNotificationHandler::requestMessageBox(QObject *worker, int type, const QHash<int, QVariant> &data)
{
    auto *handle = qobject_cast<WorkerInterface *>(worker);
    if (!isHandlerThread(this, "message box")) {
        if (handle) {
            handle->sendMessageBoxAnswer(NotAskedAnswer);
        }
        return;
    }
    if (const char *why = malformation(type, data)) {
        qCWarning(logCategoryCore).nospace().noquote()
            << "Not showing the message box of type " << type << " from worker " << workerName(handle) << ": " << why;
        if (handle) {
            handle->sendMessageBoxAnswer(NotAskedAnswer);
        }
        return;
    }

    dropRequestsOfDeadWorkers();
    m_pendingRequests.append(Request{type, qobject_cast<Worker *>(worker), data});
    // Otherwise an earlier request is being processed and this one waits its turn.
    if (m_pendingRequests.size() == 1) {
        scheduleProcessing();
    }
}

void UserNotificationHandler::scheduleProcessing()
{
    if (!m_processingScheduled) {
        m_processingScheduled = true;
        QTimer::singleShot(0, this, &UserNotificationHandler::processRequest);
    }
}

void UserNotificationHandler::dropRequestsOfDeadWorkers()
{
    // The request with the user stays: its answer is still to come.
    const qsizetype firstWaiting = m_asking ? 1 : 0;
    for (qsizetype i = m_pendingRequests.size() - 1; i >= firstWaiting; --i) {
        if (!m_pendingRequests.at(i).worker) {
            logDeadWorker(m_pendingRequests.at(i));
            m_pendingRequests.removeAt(i);
        }
    }
    if (m_pendingRequests.isEmpty()) {
        m_cachedResults.clear();
    }
}

void UserNotificationHandler::processRequest()
{
    m_processingScheduled = false;
    // Called again from within an answer, or by a timer while the user is being asked.
    if (m_asking || m_processing) {
        return;
    }
    const QScopedValueRollback<bool> processing(m_processing, true);

    while (!m_pendingRequests.isEmpty() && !m_asking) {
        const Request request = m_pendingRequests.constFirst();
        if (!request.worker) {
            logDeadWorker(request);
            answerFirst(NotAskedAnswer, false);
            continue;
        }
        // The privilege confirmation is about one operation: it is always asked.
        if (request.type != PrivilegeConfirmationType) {
            if (const int *cached = m_cachedResults.object(requestKey(request.worker, request.type, request.data))) {
                answerFirst(*cached, false);
                continue;
            }
        }
        AskUserActionInterface *askUser = askUserInterface(request.worker);
        if (!askUser) {
            answerFirst(NotAskedAnswer, false);
            continue;
        }
        ask(askUser, request);
    }
}

void UserNotificationHandler::ask(AskUserActionInterface *askUser, const Request &request)
{
    m_asking = true;
    m_answerConnection = connect(askUser, &AskUserActionInterface::messageBoxResult, this,
                                 &UserNotificationHandler::slotProcessRequest, Qt::SingleShotConnection);
    // An interface that goes away without answering would hold up every later request.
    m_lostConnection = connect(askUser, &QObject::destroyed, this, &UserNotificationHandler::askedInterfaceLost);

    const auto text = [&request](int key) { return textOf(request.data, key); };
    const QString details = request.type == PrivilegeConfirmationType ? text(MsgBoxDetails) : QString();
    askUser->requestUserMessageBox(DialogTypes[request.type - 1], text(MsgBoxText), text(MsgBoxTitle),
                                   text(MsgBoxPrimaryActionText), text(MsgBoxSecondaryActionText),
                                   text(MsgBoxPrimaryActionIconName), text(MsgBoxSecondaryActionIconName),
                                   text(MsgBoxDontAskAgainName), details, nullptr);
}

void UserNotificationHandler::slotProcessRequest(int result)
{
    // Nothing waits for an answer.
    if (!m_asking) {
        return;
    }
    stopAsking();
    answerFirst(result, true);
    processRequest();
}

void UserNotificationHandler::stopAsking()
{
    disconnect(m_answerConnection);
    disconnect(m_lostConnection);
    m_asking = false;
}

void UserNotificationHandler::askedInterfaceLost()
{
    qCWarning(logCategoryCore) << "The user interface went away before it answered a worker's question;"
                               << "answering Cancel";
    stopAsking();
    answerFirst(CancelAnswer, false);
    // Not from within the interface's destruction: the next request may be of the same job.
    scheduleProcessing();
}

void UserNotificationHandler::logDeadWorker(const Request &request)
{
    qCWarning(logCategoryCore) << "Cannot prompt user because the requesting Tovo worker died!"
                               << request.worker.data();
}

void UserNotificationHandler::answerFirst(int result, bool fromUser)
{
    const Request request = m_pendingRequests.takeFirst();
    if (m_pendingRequests.isEmpty()) {
        // Answers are reused only while requests keep queueing.
        m_cachedResults.clear();
    } else if (fromUser && request.worker && request.type != PrivilegeConfirmationType) {
        m_cachedResults.insert(requestKey(request.worker, request.type, request.data), new int(result));
    }
    // This resumes the worker's connection, which the handle suspended when the request came.
    if (request.worker) {
        request.worker->sendMessageBoxAnswer(result);
    }
}

void UserNotificationHandler::sslError(QObject *worker, const QVariantMap &sslErrorData)
{
    auto *handle = qobject_cast<WorkerInterface *>(worker);
    if (!handle) {
        qCWarning(logCategoryCore) << "Ignoring an SSL question from" << worker << "which is no worker";
        return;
    }
    if (!isHandlerThread(this, "SSL question")) {
        handle->sendSslErrorAnswer(RefusedSslAnswer);
        return;
    }
    AskUserActionInterface *askUser = askUserInterface(qobject_cast<Worker *>(worker));
    if (!askUser) {
        qCInfo(logCategoryCore).noquote()
            << "Refusing the SSL errors of" << workerName(handle) << "as nobody can be asked";
        handle->sendSslErrorAnswer(RefusedSslAnswer);
        return;
    }

    const bool busy = std::any_of(m_sslQuestions.cbegin(), m_sslQuestions.cend(),
                                  [askUser](const SslQuestion &question) { return question.asker == askUser; });
    m_sslQuestions.append(SslQuestion{handle, askUser, askUser, sslErrorData, false});
    // The answer signal does not say which question it answers: one question per interface.
    if (!busy) {
        askNextSslQuestion(askUser);
    }
}

void UserNotificationHandler::askNextSslQuestion(const QObject *asker)
{
    const auto isNext = [asker](const SslQuestion &question) { return question.asker == asker; };
    auto next = std::find_if(m_sslQuestions.begin(), m_sslQuestions.end(), isNext);
    // Workers that went away while they waited need no answer.
    while (next != m_sslQuestions.end() && !next->worker) {
        m_sslQuestions.erase(next);
        next = std::find_if(m_sslQuestions.begin(), m_sslQuestions.end(), isNext);
    }
    if (next == m_sslQuestions.end()) {
        disconnect(m_sslWatches.take(asker));
        return;
    }
    // Its first question is with the user already.
    if (next->asked) {
        return;
    }

    AskUserActionInterface *askUser = next->askUser;
    if (!m_sslWatches.contains(asker)) {
        m_sslWatches.insert(asker,
                            connect(askUser, &QObject::destroyed, this, [this, asker] { sslInterfaceLost(asker); }));
    }
    next->asked = true;
    const QVariantMap data = next->data;
    connect(
        askUser, &AskUserActionInterface::askIgnoreSslErrorsResult, this,
        [this, asker](int result) { sslAnswered(asker, result); }, Qt::SingleShotConnection);
    askUser->askIgnoreSslErrors(data, nullptr);
}

void UserNotificationHandler::sslAnswered(const QObject *asker, int result)
{
    const auto asked = std::find_if(m_sslQuestions.begin(), m_sslQuestions.end(), [asker](const SslQuestion &question) {
        return question.asker == asker && question.asked;
    });
    if (asked != m_sslQuestions.end()) {
        const QPointer<WorkerInterface> worker = asked->worker;
        m_sslQuestions.erase(asked);
        if (worker) {
            worker->sendSslErrorAnswer(result);
        }
    }
    askNextSslQuestion(asker);
}

void UserNotificationHandler::sslInterfaceLost(const QObject *asker)
{
    m_sslWatches.remove(asker);
    QList<QPointer<WorkerInterface>> unanswered;
    m_sslQuestions.removeIf([asker, &unanswered](const SslQuestion &question) {
        if (question.asker != asker) {
            return false;
        }
        unanswered.append(question.worker);
        return true;
    });
    qCWarning(logCategoryCore) << "The user interface went away before it answered" << unanswered.size()
                               << "SSL question(s); refusing";
    for (const QPointer<WorkerInterface> &worker : std::as_const(unanswered)) {
        if (worker) {
            worker->sendSslErrorAnswer(RefusedSslAnswer);
        }
    }
}

} // namespace Tovo
