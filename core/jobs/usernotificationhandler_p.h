#pragma once
// Relays the questions workers ask the user (message boxes and SSL errors) to the ask-user
// interface of the job a worker serves, and sends the answer back to that worker.
//
// Message boxes are shown one at a time, oldest first. While more requests are queued, the
// answer to a question is reused for the same question (type, text and details) from the same
// protocol, host and port, so that several workers of one site ask the user once; the cache is
// emptied whenever the queue runs empty. The worker's privilege confirmation is always asked.
// SSL questions are not queued behind message boxes, but each ask-user interface gets one at a
// time, so that every answer reaches the worker that asked.
//
// Every request ends with an answer to the worker while it lives: -1 when nobody can be asked
// (no job, UI delegate or interface; a malformed request), Cancel (2) when the interface goes
// away before it answers; an SSL question that cannot be asked, or whose interface goes away,
// is refused (0).
//
// The worker handle reaches it only through the relays it registers with
// setWorkerQuestionRelays(), so the worker layer never depends on jobs.
#include "tovocore_export.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace Tovo {
class AskUserActionInterface;
class Worker;
class WorkerInterface;

class TOVOCORE_TESTS_EXPORT UserNotificationHandler : public QObject
{
    Q_OBJECT
public:
    // Answers the handler gives itself.
    static constexpr int NotAskedAnswer = -1;
    static constexpr int CancelAnswer = 2; // the message-box library's Cancel button
    static constexpr int RefusedSslAnswer = 0;

    // The process-wide handler. It lives in the application's main thread once an application
    // object exists, else in the thread of the first call.
    static UserNotificationHandler *self();

    // Queues a message box of worker (a Tovo::Worker). type is the worker's
    // Tovo::WorkerBase::MessageBoxType (1 to 10), data holds the MessageBoxDataKey values
    // (workerinterface_p.h).
    void requestMessageBox(QObject *worker, int type, const QHash<int, QVariant> &data);
    // Asks whether worker (a Tovo::Worker) may ignore the SSL errors described by the map.
    void sslError(QObject *worker, const QVariantMap &sslErrorData);

    ~UserNotificationHandler() override;

public Q_SLOTS:
    // Works through the queue until a request waits for the user or the queue is empty.
    void processRequest();
    // The answer to the request that waits for the user.
    void slotProcessRequest(int result);

private:
    struct Request
    {
        int type = 0;
        QPointer<Worker> worker;
        QHash<int, QVariant> data;
    };
    struct SslQuestion
    {
        QPointer<WorkerInterface> worker;
        // Identity of the interface asked; it may be gone already.
        const QObject *asker = nullptr;
        QPointer<AskUserActionInterface> askUser;
        QVariantMap data;
        bool asked = false;
    };

    UserNotificationHandler();
    Q_DISABLE_COPY_MOVE(UserNotificationHandler)

    void scheduleProcessing();
    // Their answers could go nowhere; nothing need wait for them.
    void dropRequestsOfDeadWorkers();
    static void logDeadWorker(const Request &request);
    void ask(AskUserActionInterface *askUser, const Request &request);
    void stopAsking();
    // Ends the first request. Only the user's own answers are kept for the requests behind it.
    void answerFirst(int result, bool fromUser);
    void askedInterfaceLost();

    void askNextSslQuestion(const QObject *asker);
    void sslAnswered(const QObject *asker, int result);
    void sslInterfaceLost(const QObject *asker);

    // At most 100 answers, the least recently used dropped first.
    QCache<QString, int> m_cachedResults{100};
    QList<Request> m_pendingRequests;
    // Set while the first request waits for the user.
    bool m_asking = false;
    bool m_processing = false;
    bool m_processingScheduled = false;
    QMetaObject::Connection m_answerConnection;
    QMetaObject::Connection m_lostConnection;

    QList<SslQuestion> m_sslQuestions;
    // The destroyed() watch of every interface with SSL questions.
    QHash<const QObject *, QMetaObject::Connection> m_sslWatches;
};
} // namespace Tovo
