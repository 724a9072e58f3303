// The user-notification handler: message boxes and SSL questions of workers reach the ask-user
// interface of their job's UI delegate, and each answer goes back to the worker that asked.
// Most cases run on worker handles whose worker end the test plays over a real local socket,
// so every question and answer is exact; the last ones run the "tovotest" worker in tovoworker.
#include "askuseractioninterface.h"
#include "buildtree.h"
#include "fakeaskuser.h"
#include "mcompositejob.h"
#include "mjobuidelegate.h"
#include "packing_p.h"
#include "simplejob.h"
#include "statjob.h"
#include "usernotificationhandler_p.h"
#include "worker.h"
#include "workercommands.h"
#include "workerpeer.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using Tovo::UserNotificationHandler;
using TovoTest::FakeAskUser;

namespace {
using Tovo::pack;

// A job that is never scheduled (its URL is invalid) and stays after its result, to be the job
// a handle serves.
Tovo::SimpleJob *idleJob()
{
    // Ownership passes to the caller: an `Asker` deletes its job in its destructor, and
    // `interfaceLookup()` keeps the job it uses as a parent in a `unique_ptr`.
    Tovo::SimpleJob *job = Tovo::special(QUrl(), QByteArray(), Tovo::HideProgressInfo);
    job->setAutoDelete(false);
    return job;
}

// Exists only to carry a UI delegate while standing above the asking job in the QObject tree. The
// empty `start()` makes the class concrete; no case starts it.
class ParentCompositeJob : public MCompositeJob
{
public:
    void start() override { }
};

// One worker handle with the test as its worker, serving an idle job.
struct Asker
{
    // `WithoutDelegate` leaves the job bare, so that a case can place the interface somewhere else
    // or nowhere.
    enum Setup {
        WithAskUser,
        WithoutDelegate,
    };

    // The defaults put each handle on the same site, "site" port 21, so two askers can share a
    // cached answer unless a case passes another host or port.
    explicit Asker(Setup setup = WithAskUser, const QString &host = QStringLiteral("site"), quint16 port = 21)
        : worker(new Tovo::Worker(QStringLiteral("tovotest"))),
          job(idleJob())
    {
        worker->setHost(host, port, QString(), QString());
        worker->setJob(job);
        if (setup == WithAskUser) {
            askUser = FakeAskUser::giveTo(job);
        }
        // A constructor cannot fail a test, so the result is kept and each case checks `connected`
        // before it sends anything.
        connected = peer.connectTo(worker);
    }

    ~Asker()
    {
        // Null once a case has released the handle itself, as `deadWorkerIsSkipped()` does; a
        // second `deref()` would then touch a deleted object. The job is detached first, so the
        // handle does not end while still tied to it.
        if (worker) {
            worker->setJob(nullptr);
            worker->deref();
        }
        // `lostInterface()` may already have deleted the job; the pointer is null then and the
        // delete does nothing.
        delete job.data();
    }

    void askMessageBox(int type, const QString &text, const QString &title = QStringLiteral("Title"))
    {
        // The order is the wire format: type, text, title, the two button labels, then the "don't
        // ask again" name, which stays empty here. `typeMapping()` packs the same fields itself
        // because it needs its own labels and name.
        peer.send(Tovo::MSG_MESSAGE_BOX,
                  pack(qint32(type), text, title, QStringLiteral("Yes"), QStringLiteral("No"), QString()));
    }
    // The SSL question, followed by a message whose signal shows that the question was handed on.
    bool askSsl(const QVariantMap &question)
    {
        // The spy must exist before anything is sent, or the signal could pass unseen. Both
        // messages travel over one socket and arrive in order, so `infoMessage` proves that the
        // SSL question before it was already handled. A false return means that the signal did not
        // come within 20 seconds.
        QSignalSpy handedOn(worker.data(), &Tovo::WorkerInterface::infoMessage);
        peer.send(Tovo::MSG_SSL_ERROR, pack(question));
        peer.send(Tovo::MSG_INFO_MESSAGE, pack(QStringLiteral("asked")));
        return handedOn.wait(20000);
    }
    // The handle suspends its worker from the message box until its answer; then the request
    // is queued.
    bool waitUntilQueued()
    {
        // Polls while the event loop runs, which the handle needs to read the request from its
        // socket. It gives up after a timeout and returns false, so callers have to check the
        // result.
        return QTest::qWaitFor([this] { return worker->suspended(); });
    }
    qint32 messageBoxAnswer() { return peer.answer(Tovo::CMD_MESSAGE_BOX_ANSWER); }
    qint32 sslAnswer() { return peer.answer(Tovo::CMD_SSL_ERROR_ANSWER); }

    // Cases delete the handle, the job or the interface on purpose. The `QPointer`s turn null
    // then, which both the destructor and the checks in the cases rely on.
    QPointer<Tovo::Worker> worker;
    QPointer<Tovo::SimpleJob> job;
    // Stays null in the `WithoutDelegate` setup; cases that attach an interface later keep their
    // own pointer to it.
    QPointer<FakeAskUser> askUser;
    // Members are destroyed after the destructor body has run, so the test's end of the socket
    // outlives the release of the handle there.
    TovoTest::WorkerPeer peer;
    bool connected = false;
};
} // namespace

// No case creates a handler: it is reached through the worker handles. Message boxes of different
// handles wait in one queue behind the box being shown, which is why many cases use a first asker
// just to keep that queue busy.
class UserNotificationHandlerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first case; `realWorker()` depends on it, since it starts an actual
    // worker rather than playing one.
    void initTestCase() { TovoTest::addBuildTreePlugins(); }

    // Worker types and dialog types are numbered differently, so the number must be translated and
    // not passed on: worker type 3 becomes dialog type 5, while 5 becomes 7.
    void typeMapping_data()
    {
        QTest::addColumn<int>("workerType");
        QTest::addColumn<int>("dialogType");
        QTest::newRow("1 question") << 1 << 1;
        QTest::newRow("2 warning, two actions") << 2 << 3;
        QTest::newRow("3 warning, continue") << 3 << 5;
        QTest::newRow("4 warning, two actions and cancel") << 4 << 4;
        QTest::newRow("5 information") << 5 << 7;
        // These four have no dialog of their own and are shown as a plain question. They are still
        // valid, unlike 0 and 11, which `badRequest()` expects to be refused.
        for (int type = 6; type <= 9; ++type) {
            QTest::addRow("%d", type) << type << 1;
        }
        // Shares dialog type 5 with worker type 3; what sets it apart is the details string, and
        // that its answer is not cached.
        QTest::newRow("10 privilege confirmation") << 10 << 5;
    }

    // Every field arrives in order; only the privilege confirmation carries the details.
    void typeMapping()
    {
        QFETCH(int, workerType);
        QFETCH(int, dialogType);
        Asker asker;
        QVERIFY(asker.connected);
        Tovo::MetaData details;
        details.insert(QStringLiteral("privilege_conf_details"), QStringLiteral("rm -r /srv/x"));
        // Sent ahead of the box, so the details are known when the request is handled. Every row
        // sends them, and thus rows 1 to 9 show that they are left out for the other types.
        asker.peer.send(Tovo::MSG_META_DATA, pack(details));
        asker.peer.send(Tovo::MSG_MESSAGE_BOX,
                        pack(qint32(workerType), QStringLiteral("Go on?"), QStringLiteral("Title"),
                             QStringLiteral("&Forever"), QStringLiteral("&Current Session only"),
                             QStringLiteral("dontAsk")));
        QTRY_COMPARE(asker.askUser->boxes.size(), 1);
        const FakeAskUser::Box box = asker.askUser->boxes.constFirst();
        QCOMPARE(box.type, dialogType);
        // The two icon names are not part of the worker's message; they are added on the way to
        // the interface, between the button labels and the "don't ask again" name.
        const QStringList expected{
            QStringLiteral("Go on?"),     QStringLiteral("Title"),
            QStringLiteral("&Forever"),   QStringLiteral("&Current Session only"),
            QStringLiteral("flag-green"), QStringLiteral("chronometer"),
            QStringLiteral("dontAsk"),    workerType == 10 ? QStringLiteral("rm -r /srv/x") : QString()};
        QCOMPARE(box.strings, expected);
        QCOMPARE(box.parent, nullptr);

        // Only the type is translated on the way in; the answer travels back as given, 3 in and 3
        // out.
        asker.askUser->answerMessageBox(3);
        QCOMPARE(asker.messageBoxAnswer(), 3);
        // The suspension that began with the message box must be over once the answer is out, or
        // the worker would stay blocked.
        QVERIFY(!asker.worker->suspended());
    }

    void interfaceLookup_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("found");
        QTest::newRow("direct child of the job's delegate") << "own" << true;
        QTest::newRow("grandchild of the job's delegate") << "grandchild" << false;
        QTest::newRow("job without delegate") << "none" << false;
        QTest::newRow("delegate of the parent job") << "parent job" << true;
        QTest::newRow("delegate of a composite QObject parent") << "composite" << true;
        QTest::newRow("composite above a plain QObject parent") << "plain parent" << false;
        QTest::newRow("worker without job") << "no job" << false;
    }

    // Where the interface is looked for; when there is none the worker gets -1 at once.
    void interfaceLookup()
    {
        QFETCH(QString, setup);
        QFETCH(bool, found);
        // Declared before `asker`, so these are destroyed after it: the asking job goes first,
        // then the jobs it was linked to.
        std::unique_ptr<ParentCompositeJob> composite;
        std::unique_ptr<Tovo::SimpleJob> parentJob;
        Asker asker(Asker::WithoutDelegate);
        QVERIFY(asker.connected);
        FakeAskUser *askUser = nullptr;
        // In the "no job" row the job does get a working interface. Only the link from worker to
        // job is cut further down, which shows that the lookup starts at the worker's current job.
        if (setup == QLatin1String("own") || setup == QLatin1String("no job")) {
            askUser = FakeAskUser::giveTo(asker.job);
        } else if (setup == QLatin1String("grandchild")) {
            askUser = FakeAskUser::giveTo(asker.job);
            // Moves the interface one level down, below a plain object that the delegate owns.
            // Only direct children of the delegate are searched, so it is no longer found, though
            // it is still deleted with the delegate.
            auto *between = new QObject(asker.job->uiDelegate());
            askUser->setParent(between);
        } else if (setup == QLatin1String("parent job")) {
            parentJob.reset(idleJob());
            askUser = FakeAskUser::giveTo(parentJob.get());
            // The parent job is a link of its own, separate from the QObject parent that the
            // composite rows set.
            asker.job->setParentJob(parentJob.get());
        } else if (setup == QLatin1String("composite") || setup == QLatin1String("plain parent")) {
            composite = std::make_unique<ParentCompositeJob>();
            askUser = FakeAskUser::giveTo(composite.get());
            QObject *parent = composite.get();
            if (setup == QLatin1String("plain parent")) {
                // The composite is now the grandparent. The lookup looks at the direct QObject
                // parent and does not climb past one that is no composite job.
                parent = new QObject(composite.get());
            }
            asker.job->setParent(parent);
        }
        if (setup == QLatin1String("no job")) {
            asker.worker->setJob(nullptr);
        }

        asker.askMessageBox(1, QStringLiteral("Go on?"));
        if (found) {
            QTRY_COMPARE(askUser->boxes.size(), 1);
            askUser->answerMessageBox(4);
            QCOMPARE(asker.messageBoxAnswer(), 4);
        } else {
            // This answer arrives although nobody answers anything in this branch, so the worker
            // is not left waiting.
            QCOMPARE(asker.messageBoxAnswer(), UserNotificationHandler::NotAskedAnswer);
            // The "none" row has no interface at all, so there is nothing to count.
            if (askUser) {
                QCOMPARE(askUser->boxes.size(), 0);
            }
        }
    }

    // The reuse key is made of host, port, type and text. Apart from the "queue ran empty" row,
    // each row that asks again differs from the first question in at least one of them.
    void cache_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("backToBack");
        QTest::addColumn<bool>("askedAgain");
        const QString site = QStringLiteral("site");
        const QString trust = QStringLiteral("Trust the key?");
        QTest::newRow("same question, same site") << site << 21 << 1 << trust << true << false;
        // Identical in all four fields, yet asked again: cached answers last only while requests
        // are waiting.
        QTest::newRow("after the queue ran empty") << site << 21 << 1 << trust << false << true;
        QTest::newRow("other type") << site << 21 << 2 << trust << true << true;
        QTest::newRow("other text") << site << 21 << 1 << "Trust it again?" << true << true;
        QTest::newRow("other host") << "elsewhere" << 21 << 1 << trust << true << true;
        QTest::newRow("other port") << site << 22 << 1 << trust << true << true;
        // "site"/21 and "site2"/1 would make the same key if fields ran together.
        QTest::newRow("host and port run together") << "site2" << 1 << 1 << trust << true << true;
    }

    // A second worker of the same site with the same question, while the first waits for the
    // user, gets the first answer without asking. Type 10 is covered by privilegeNeverCached.
    void cache()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, backToBack);
        QFETCH(bool, askedAgain);
        Asker first;
        Asker second(Asker::WithAskUser, host, quint16(port));
        QVERIFY(first.connected && second.connected);

        first.askMessageBox(1, QStringLiteral("Trust the key?"));
        QTRY_COMPARE(first.askUser->boxes.size(), 1);
        // Answering here, before the second request is sent, leaves the queue empty in between and
        // so ends the life of the cached answer.
        if (!backToBack) {
            first.askUser->answerMessageBox(3);
            QCOMPARE(first.messageBoxAnswer(), 3);
        }
        second.askMessageBox(type, text);
        // In the back-to-back rows the second request must be queued before the first is answered;
        // otherwise the queue would run empty and the row would test the wrong thing. The wait
        // holds for the other row too, because a shown box also suspends its worker.
        QVERIFY(second.waitUntilQueued());
        if (backToBack) {
            first.askUser->answerMessageBox(3);
            QCOMPARE(first.messageBoxAnswer(), 3);
        }
        if (askedAgain) {
            // The second answer is 4 and not 3, so a wrongly reused first answer would be noticed.
            QTRY_COMPARE(second.askUser->boxes.size(), 1);
            second.askUser->answerMessageBox(4);
            QCOMPARE(second.messageBoxAnswer(), 4);
        } else {
            QCOMPARE(second.messageBoxAnswer(), 3);
            QCOMPARE(second.askUser->boxes.size(), 0);
        }
        // The second question goes to the interface of its own job, so the first interface has
        // still seen one box.
        QCOMPARE(first.askUser->boxes.size(), 1);
    }

    // The privilege confirmation is about one operation: it is asked every time.
    void privilegeNeverCached()
    {
        // Site, type and text are equal and the requests come back to back. With any cacheable
        // type the second worker would get the first answer, 5, with no box; here it has to
        // receive its own answer, 2.
        Asker first;
        Asker second;
        QVERIFY(first.connected && second.connected);
        first.askMessageBox(10, QStringLiteral("Root privileges are required. Continue?"));
        QTRY_COMPARE(first.askUser->boxes.size(), 1);
        second.askMessageBox(10, QStringLiteral("Root privileges are required. Continue?"));
        QVERIFY(second.waitUntilQueued());
        first.askUser->answerMessageBox(5);
        QCOMPARE(first.messageBoxAnswer(), 5);
        QTRY_COMPARE(second.askUser->boxes.size(), 1);
        second.askUser->answerMessageBox(2);
        QCOMPARE(second.messageBoxAnswer(), 2);
    }

    // A -1 for a job nobody could ask is no answer of the user: the next job is asked.
    void onlyTheUsersAnswersAreReused()
    {
        // `head` keeps the queue busy so that the two equal questions both wait behind it. Without
        // it, `unasked` would be answered before `next` had sent its request, and reuse could not
        // be tested.
        Asker head;
        Asker unasked(Asker::WithoutDelegate);
        Asker next;
        QVERIFY(head.connected && unasked.connected && next.connected);
        head.askMessageBox(1, QStringLiteral("First?"));
        QTRY_COMPARE(head.askUser->boxes.size(), 1);
        unasked.askMessageBox(1, QStringLiteral("Same?"));
        // The missing interface does not show yet: while another box is open the request waits
        // like any other, and it gets its -1 only when its turn comes.
        QVERIFY(unasked.waitUntilQueued());
        next.askMessageBox(1, QStringLiteral("Same?"));
        QVERIFY(next.waitUntilQueued());

        head.askUser->answerMessageBox(3);
        QCOMPARE(head.messageBoxAnswer(), 3);
        QCOMPARE(unasked.messageBoxAnswer(), UserNotificationHandler::NotAskedAnswer);
        QTRY_COMPARE(next.askUser->boxes.size(), 1);
        next.askUser->answerMessageBox(4);
        QCOMPARE(next.messageBoxAnswer(), 4);
    }

    void lostInterface_data()
    {
        QTest::addColumn<QString>("lost");
        QTest::newRow("interface deleted") << "interface";
        QTest::newRow("delegate deleted") << "delegate";
        QTest::newRow("job deleted") << "job";
    }

    // A question whose interface goes away is answered Cancel, and the queue goes on; the
    // Cancel is not reused for the same question behind it.
    void lostInterface()
    {
        QFETCH(QString, lost);
        Asker first;
        Asker second;
        QVERIFY(first.connected && second.connected);
        first.askMessageBox(1, QStringLiteral("Go on?"));
        QTRY_COMPARE(first.askUser->boxes.size(), 1);
        second.askMessageBox(1, QStringLiteral("Go on?"));
        QVERIFY(second.waitUntilQueued());

        // Must be set before the loss that triggers the warning. It is also a check, since the
        // case fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("went away before it answered")));
        if (lost == QLatin1String("interface")) {
            delete first.askUser.data();
        } else if (lost == QLatin1String("delegate")) {
            // Replacing the delegate deletes the old one and the interface below it, as the null
            // check after the branches confirms.
            first.job->setUiDelegate(nullptr);
        } else {
            // The handle is detached first so that it keeps no pointer to the deleted job. The
            // Cancel must still reach this worker, although it has no job any more.
            first.worker->setJob(nullptr);
            delete first.job.data();
        }
        QVERIFY(!first.askUser);
        QCOMPARE(first.messageBoxAnswer(), UserNotificationHandler::CancelAnswer);
        // The second box shows both that the queue moved on and that the second worker was not
        // simply given the Cancel.
        QTRY_COMPARE(second.askUser->boxes.size(), 1);
        second.askUser->answerMessageBox(4);
        QCOMPARE(second.messageBoxAnswer(), 4);
    }

    // The rows differ in whether another request joins the queue before or after the handle dies,
    // so the dead entry is met both at the end of the queue and in its middle.
    void deadWorkerIsSkipped_data()
    {
        QTest::addColumn<bool>("diesBeforeNextRequest");
        QTest::newRow("dies after the next request came") << false;
        QTest::newRow("dies before the next request came") << true;
    }

    // A handle deleted while its request waits is skipped with a warning.
    void deadWorkerIsSkipped()
    {
        QFETCH(bool, diesBeforeNextRequest);
        Asker head;
        Asker dead;
        Asker next;
        QVERIFY(head.connected && dead.connected && next.connected);
        head.askMessageBox(1, QStringLiteral("First?"));
        QTRY_COMPARE(head.askUser->boxes.size(), 1);
        // Three different texts, so that no answer can come from the cache and the box shown at
        // the end can be identified by its text.
        dead.askMessageBox(1, QStringLiteral("Second?"));
        QVERIFY(dead.waitUntilQueued());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Cannot prompt user because the requesting Tovo worker died!")));
        if (diesBeforeNextRequest) {
            // The test holds the only reference, so this deletes the handle at once while its
            // request is still queued; `dead.worker` is checked for null below.
            dead.worker->deref();
        }
        next.askMessageBox(1, QStringLiteral("Third?"));
        QVERIFY(next.waitUntilQueued());
        if (!diesBeforeNextRequest) {
            dead.worker->deref();
        }
        QVERIFY(!dead.worker);

        head.askUser->answerMessageBox(3);
        QCOMPARE(head.messageBoxAnswer(), 3);
        QTRY_COMPARE(next.askUser->boxes.size(), 1);
        // The dead worker's question was skipped and not shown through another job's interface:
        // the next text seen is "Third?", not "Second?".
        QCOMPARE(next.askUser->boxes.constFirst().strings.constFirst(), QStringLiteral("Third?"));
        QCOMPARE(dead.askUser->boxes.size(), 0);
        next.askUser->answerMessageBox(4);
        QCOMPARE(next.messageBoxAnswer(), 4);
    }

    void badRequest_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("why");
        const QString question = QStringLiteral("Go on?");
        // The limit is inclusive: 65536 characters are still shown, 65537 are refused. It holds
        // for the title as well as for the text.
        const QString longest(64 * 1024, QLatin1Char('x'));
        const QString tooLong = longest + QLatin1Char('x');
        // 0 and 11 lie just outside the accepted range of 1 to 10.
        QTest::newRow("type 0") << 0 << question << QString() << "unknown type";
        QTest::newRow("type 11") << 11 << question << QString() << "unknown type";
        QTest::newRow("negative type") << -1 << question << QString() << "unknown type";
        QTest::newRow("empty text") << 1 << QString() << QStringLiteral("Title") << "empty text";
        QTest::newRow("huge text") << 1 << tooLong << QString() << "text too long";
        QTest::newRow("huge title") << 1 << question << tooLong << "text too long";
        QTest::newRow("longest text is asked") << 1 << longest << QString() << QString();
    }

    // Requests nobody could sensibly be shown are answered -1 at once, with a warning.
    void badRequest()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, why);
        Asker asker;
        QVERIFY(asker.connected);
        // An empty `why` marks the one row whose request is valid and has to reach the interface.
        if (!why.isEmpty()) {
            // A plain string here must match the whole warning, so changing its wording, the
            // worker URL in it or the reason breaks these rows.
            QTest::ignoreMessage(
                QtWarningMsg,
                qPrintable(QStringLiteral("Not showing the message box of type %1 from worker tovotest://site: %2")
                               .arg(type)
                               .arg(why)));
        }
        asker.askMessageBox(type, text, title);
        if (why.isEmpty()) {
            QTRY_COMPARE(asker.askUser->boxes.size(), 1);
            asker.askUser->answerMessageBox(3);
            QCOMPARE(asker.messageBoxAnswer(), 3);
        } else {
            QCOMPARE(asker.messageBoxAnswer(), UserNotificationHandler::NotAskedAnswer);
            QCOMPARE(asker.askUser->boxes.size(), 0);
        }
        // A refused request must not leave the worker suspended either, since no later answer
        // would resume it.
        QVERIFY(!asker.worker->suspended());
    }

    void sslQuestion_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("asked") << "own";
        QTest::newRow("no delegate") << "none";
        QTest::newRow("grandchild interface") << "grandchild";
    }

    // The map reaches the interface unchanged; with nobody to ask the worker is refused.
    void sslQuestion()
    {
        QFETCH(QString, setup);
        Asker asker(Asker::WithoutDelegate);
        QVERIFY(asker.connected);
        FakeAskUser *askUser = nullptr;
        if (setup != QLatin1String("none")) {
            askUser = FakeAskUser::giveTo(asker.job);
            if (setup == QLatin1String("grandchild")) {
                // Same rule as for message boxes: an interface that is not a direct child of the
                // delegate does not count.
                askUser->setParent(new QObject(asker.job->uiDelegate()));
            }
        }
        const QVariantMap question{{QStringLiteral("hostname"), QStringLiteral("example.org")},
                                   {QStringLiteral("sslErrors"), QVariantList{QStringLiteral("expired")}}};
        QVERIFY(asker.askSsl(question));
        if (setup == QLatin1String("own")) {
            // A plain compare is enough, without waiting, because `askSsl()` returns only after
            // the question was handed on.
            QCOMPARE(askUser->sslQuestions.size(), 1);
            QCOMPARE(askUser->sslQuestions.constFirst().errorData, question);
            askUser->answerSsl(1);
            QCOMPARE(asker.sslAnswer(), 1);
        } else {
            // With nobody to ask, the certificate problem must not count as accepted; the worker
            // gets the refusal and no question is shown.
            QCOMPARE(asker.sslAnswer(), UserNotificationHandler::RefusedSslAnswer);
            if (askUser) {
                QCOMPARE(askUser->sslQuestions.size(), 0);
            }
        }
    }

    // Two workers ask one interface (the second through its parent job): it gets one question
    // at a time, and each answer goes to the worker whose question it answers.
    void sslAnswersReachOnlyTheirWorker()
    {
        Asker first;
        Asker second(Asker::WithoutDelegate);
        QVERIFY(first.connected && second.connected);
        // Both questions now lead to the same interface object, which is what makes them compete.
        second.job->setParentJob(first.job);
        const QVariantMap firstQuestion{{QStringLiteral("hostname"), QStringLiteral("first.example")}};
        const QVariantMap secondQuestion{{QStringLiteral("hostname"), QStringLiteral("second.example")}};
        QVERIFY(first.askSsl(firstQuestion));
        QVERIFY(second.askSsl(secondQuestion));
        // Both requests have been handled by now, yet only one was shown: the second is held back
        // until the first has its answer.
        QCOMPARE(first.askUser->sslQuestions.size(), 1);
        QCOMPARE(first.askUser->sslQuestions.constFirst().errorData, firstQuestion);

        first.askUser->answerSsl(1);
        QCOMPARE(first.sslAnswer(), 1);
        // The first answer releases the waiting question. The two answers differ, 1 and 0, so a
        // mix-up between the workers would be seen.
        QTRY_COMPARE(first.askUser->sslQuestions.size(), 2);
        QCOMPARE(first.askUser->sslQuestions.at(1).errorData, secondQuestion);
        first.askUser->answerSsl(0);
        QCOMPARE(second.sslAnswer(), 0);
    }

    // Questions of an interface that goes away are refused, the one asked and the one waiting.
    void sslInterfaceLost()
    {
        Asker first;
        Asker second(Asker::WithoutDelegate);
        QVERIFY(first.connected && second.connected);
        second.job->setParentJob(first.job);
        QVERIFY(first.askSsl({{QStringLiteral("hostname"), QStringLiteral("first.example")}}));
        QVERIFY(second.askSsl({{QStringLiteral("hostname"), QStringLiteral("second.example")}}));
        // One warning covers both questions and names their number, 2: the one being shown and the
        // one still waiting.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("went away before it answered 2 SSL")));
        delete first.askUser.data();
        QCOMPARE(first.sslAnswer(), UserNotificationHandler::RefusedSslAnswer);
        QCOMPARE(second.sslAnswer(), UserNotificationHandler::RefusedSslAnswer);
    }

    // In the rows without a delegate `userAnswer` is unused; the worker then reports the fallback,
    // -1 for a message box and 0 for an SSL question.
    void realWorker_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("withAskUser");
        QTest::addColumn<int>("userAnswer");
        QTest::addColumn<QString>("workerGot");
        // The question mark is encoded as %3F because the text travels in a URL query; the
        // interface must receive it decoded, as "Overwrite?".
        const QString box = QStringLiteral("what=messagebox&type=2&text=Overwrite%3F");
        QTest::newRow("message box") << box << true << 4 << "4";
        QTest::newRow("message box, no delegate") << box << false << 0 << "-1";
        QTest::newRow("SSL question") << "what=ssl" << true << 1 << "1";
        QTest::newRow("SSL question, no delegate") << "what=ssl" << false << 0 << "0";
    }

    // The whole road: a job on the "tovotest" worker in tovoworker, whose question reaches the
    // job's interface and whose answer the worker reports back.
    void realWorker()
    {
        QFETCH(QString, query);
        QFETCH(bool, withAskUser);
        QFETCH(int, userAnswer);
        QFETCH(QString, workerGot);
        Tovo::StatJob *job = Tovo::stat(QUrl(QStringLiteral("tovotest://relay/ask?") + query), Tovo::HideProgressInfo);
        // Attached before the event loop runs again, so the interface is in place before the
        // worker's question can arrive.
        QPointer<FakeAskUser> askUser = withAskUser ? FakeAskUser::giveTo(job) : nullptr;
        int results = 0;
        QString answer;
        // The metadata is read inside the slot because this job, unlike an `idleJob()`, keeps its
        // auto-delete and is gone soon after its result.
        connect(job, &MJob::result, this, [&](MJob *) {
            ++results;
            answer = job->queryMetaData(QStringLiteral("answer"));
        });

        if (withAskUser) {
            const bool isSsl = query == QLatin1String("what=ssl");
            // The sum covers both kinds of question and must be exactly 1. The long timeout leaves
            // time for the worker to start.
            QTRY_COMPARE_WITH_TIMEOUT(askUser->boxes.size() + askUser->sslQuestions.size(), 1, 30000);
            if (isSsl) {
                QCOMPARE(askUser->sslQuestions.constFirst().errorData.value(QStringLiteral("host")).toString(),
                         QStringLiteral("tovotest"));
                askUser->answerSsl(userAnswer);
            } else {
                // The query asks for worker type 2, which is dialog type 3 in the `typeMapping()`
                // table.
                QCOMPARE(askUser->boxes.constFirst().type, int(Tovo::AskUserActionInterface::WarningTwoActions));
                // Only the first four strings are compared. The query names just type and text, so
                // the title and the button labels come from the worker's side.
                QCOMPARE(askUser->boxes.constFirst().strings.mid(0, 4),
                         (QStringList{QStringLiteral("Overwrite?"), QStringLiteral("tovotest"), QStringLiteral("Yes"),
                                      QStringLiteral("No")}));
                askUser->answerMessageBox(userAnswer);
            }
        }
        // The result must come exactly once, also without a delegate, where the fallback answer
        // alone lets the worker finish.
        QTRY_COMPARE_WITH_TIMEOUT(results, 1, 30000);
        QCOMPARE(answer, workerGot);
    }
};

// Needs no display: `FakeAskUser` takes the place of real dialogs, and the core application still
// supplies the event loop that the sockets and waits depend on.
QTEST_GUILESS_MAIN(UserNotificationHandlerTest)
#include "usernotificationhandlertest.moc"
