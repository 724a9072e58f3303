/*
 * Runs HTTP requests on a dedicated network thread and lets a blocking worker thread consume the
 * answers. HttpNetwork::send queues a request to Context, whose reply signals copy status,
 * headers, errors and body bytes into a shared HttpReplyState. HttpReply waits on that state's
 * condition variable and takes the bytes out. Each read posts a pump back to the network thread,
 * so a slow reader holds up the transfer instead of filling memory. Calls from the worker to
 * Context go through queued invocations, because the access manager and its replies may be used
 * only on their own thread.
 */
#include "httpnetwork.h"

#include <QAuthenticator>
#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QWaitCondition>

namespace Tovo {

namespace {
// What the access manager buffers per reply before it stops reading the socket.
constexpr qint64 ReadBufferSize = 1024 * 1024;
// What waits for the worker before the network thread stops taking more from the reply.
constexpr qint64 HandOverLimit = 4 * 1024 * 1024;
// How often a waiting worker looks whether it was killed.
constexpr unsigned long PollMs = 100;
} // namespace

// Shared by the worker thread (which waits on it) and the network thread (which fills it).
class HttpReplyState
{
public:
    // Guards the fields from headReady to buffer. Whoever changes something a waiter tests wakes
    // changed while holding it.
    mutable QMutex mutex;
    QWaitCondition changed;

    // Also set when a request finishes without any status line, so a waiter is released on a
    // failed connection.
    bool headReady = false;
    // The reply has finished, though bytes may still sit in it; drained follows once they are
    // handed over.
    bool networkDone = false;
    // The reply has handed over its last byte (or was aborted).
    bool drained = false;
    int status = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QList<QSslError> sslErrors;
    QList<QSslCertificate> chain;
    bool encrypted = false;
    QString realm;
    bool credentialsTried = false;
    QByteArray buffer;

    // Network thread only.
    QString user;
    QString password;
    // Null once the reply is released, which turns late pumps and aborts into no-ops.
    QPointer<QNetworkReply> reply;
    bool abortRequested = false;
};

// Lives on the network thread. Apart from construction, its methods run there, so its own members
// need no lock.
class HttpNetwork::Context : public QObject
{
public:
    void start(const std::shared_ptr<HttpReplyState> &state, const std::shared_ptr<HttpRequest> &request);
    void pump(const std::shared_ptr<HttpReplyState> &state);
    void abort(const std::shared_ptr<HttpReplyState> &state);

private:
    QNetworkAccessManager *manager();
    void onHead(HttpReplyState &state, QNetworkReply *reply);
    void onFinished(const std::shared_ptr<HttpReplyState> &state);
    void onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    void release(HttpReplyState &state);

    QNetworkAccessManager *m_manager = nullptr;
    // The account of the last request: the manager keeps credentials it was given.
    QString m_lastUser;
    QString m_lastPassword;
    // The authentication signal names only the reply, and this map leads back to its state. The
    // weak pointers do not prolong a state's life.
    QHash<QNetworkReply *, std::weak_ptr<HttpReplyState>> m_states;
};

// Created on first use rather than in the constructor, because Context is built on the caller's
// thread and the manager must belong to the network thread.
QNetworkAccessManager *HttpNetwork::Context::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        // The worker talks to the server it was given; redirects are the job's to follow.
        m_manager->setProxy(QNetworkProxy::NoProxy);
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_manager->setAutoDeleteReplies(false);
        QObject::connect(
            m_manager, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply *reply, QAuthenticator *authenticator) { onAuthentication(reply, authenticator); });
    }
    return m_manager;
}

void HttpNetwork::Context::start(const std::shared_ptr<HttpReplyState> &state,
                                 const std::shared_ptr<HttpRequest> &request)
{
    if (state->abortRequested) {
        return;
    }
    QNetworkRequest networkRequest(request->url);
    for (const auto &header : std::as_const(request->headers)) {
        networkRequest.setRawHeader(header.first, header.second);
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Keeps requests on HTTP/1.x.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Answers come from the server and not from a cache.
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (request->transferTimeoutMs > 0) {
        networkRequest.setTransferTimeout(request->transferTimeoutMs);
    }
    // Kept on the state because the server's challenge arrives after this method has returned.
    state->user = request->user;
    state->password = request->password;
    if (request->user != m_lastUser || request->password != m_lastPassword) {
        // Another account, or none: what the last one was allowed must not carry over.
        manager()->clearAccessCache();
        m_lastUser = request->user;
        m_lastPassword = request->password;
    }

    QNetworkReply *reply = nullptr;
    // A streamed body wins over bodyBytes; when both are empty the request goes out without a
    // body.
    if (request->body) {
        QIODevice *body = request->body.release();
        reply = manager()->sendCustomRequest(networkRequest, request->method, body);
        // The reply now owns the device, so the body lives as long as the transfer and is deleted
        // with it.
        body->setParent(reply);
    } else if (!request->bodyBytes.isEmpty()) {
        reply = manager()->sendCustomRequest(networkRequest, request->method, request->bodyBytes);
    } else {
        reply = manager()->sendCustomRequest(networkRequest, request->method);
    }
    state->reply = reply;
    m_states.insert(reply, state);
    reply->setReadBufferSize(ReadBufferSize);
    if (!request->ignoredSslErrors.isEmpty()) {
        // Only the listed errors are passed over; any other certificate error still fails the
        // request.
        reply->ignoreSslErrors(request->ignoredSslErrors);
    }

    // A raw pointer is enough here: the readyRead and finished handlers hold the shared pointer,
    // and release() disconnects all of them together.
    HttpReplyState *raw = state.get();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, raw, reply]() { onHead(*raw, reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, this, [this, state]() { pump(state); });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, state]() { onFinished(state); });
    QObject::connect(reply, &QNetworkReply::sslErrors, this, [raw, reply](const QList<QSslError> &errors) {
        QMutexLocker locker(&raw->mutex);
        raw->sslErrors = errors;
        // Copied now, since the worker may ask for the chain after the reply is gone.
        raw->chain = reply->sslConfiguration().peerCertificateChain();
    });
}

void HttpNetwork::Context::onHead(HttpReplyState &state, QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status there is no head to announce yet; onFinished releases the waiter if none
    // ever comes.
    if (!status.isValid()) {
        return;
    }
    QMutexLocker locker(&state.mutex);
    state.status = status.toInt();
    state.headers = reply->rawHeaderPairs();
    state.encrypted = reply->attribute(QNetworkRequest::ConnectionEncryptedAttribute).toBool();
    state.headReady = true;
    state.changed.wakeAll();
}

void HttpNetwork::Context::pump(const std::shared_ptr<HttpReplyState> &state)
{
    QNetworkReply *reply = state->reply;
    if (!reply) {
        return;
    }
    QMutexLocker locker(&state->mutex);
    if (state->drained) {
        return;
    }
    // The buffer never exceeds the limit: with 3 MiB waiting, at most 1 MiB more is taken. The
    // rest stays in the reply, whose own full buffer then stops the socket reads.
    const qint64 room = HandOverLimit - state->buffer.size();
    if (room > 0 && reply->bytesAvailable() > 0) {
        state->buffer += reply->read(room);
        state->changed.wakeAll();
    }
    // Both conditions are needed: an empty reply may still receive data, and a finished one may
    // still hold bytes that did not fit.
    if (state->networkDone && reply->bytesAvailable() == 0) {
        state->drained = true;
        state->changed.wakeAll();
        locker.unlock();
        release(*state);
    }
}

void HttpNetwork::Context::onFinished(const std::shared_ptr<HttpReplyState> &state)
{
    QNetworkReply *reply = state->reply;
    if (!reply) {
        return;
    }
    // Called before the lock is taken, because onHead locks the same mutex.
    onHead(*state, reply);
    {
        QMutexLocker locker(&state->mutex);
        state->networkDone = true;
        state->error = reply->error();
        state->errorString = reply->errorString();
        // Set after the error fields and under the same lock, so a worker released by a failure
        // sees its cause.
        state->headReady = true;
        state->changed.wakeAll();
    }
    if (state->abortRequested) {
        release(*state);
        return;
    }
    // Moves the last bytes and, if they all fit, drains the state. Otherwise the worker's reads
    // drive the remaining pumps, since readyRead no longer fires.
    pump(state);
}

void HttpNetwork::Context::abort(const std::shared_ptr<HttpReplyState> &state)
{
    // Must be set before reply->abort(), which can emit finished at once: onFinished then releases
    // the reply instead of pumping it.
    state->abortRequested = true;
    {
        // The lock ends before reply->abort() for the same reason, as onFinished would otherwise
        // deadlock on it.
        QMutexLocker locker(&state->mutex);
        state->drained = true;
        state->buffer.clear();
        state->changed.wakeAll();
    }
    if (QNetworkReply *reply = state->reply) {
        reply->abort();
    }
    release(*state);
}

// May run twice for one state; the second call finds no reply and does nothing.
void HttpNetwork::Context::release(HttpReplyState &state)
{
    if (QNetworkReply *reply = state.reply) {
        m_states.remove(reply);
        state.reply = nullptr;
        // No handler may run after this, and dropping the handlers also drops their references to
        // the state.
        reply->disconnect(this);
        // Deferred, because this can be running inside one of the reply's own signals.
        reply->deleteLater();
    }
}

void HttpNetwork::Context::onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    const std::shared_ptr<HttpReplyState> state = m_states.value(reply).lock();
    if (!state) {
        return;
    }
    QMutexLocker locker(&state->mutex);
    // Recorded even when no credentials are offered, so the worker can tell which realm asked.
    // Leaving the authenticator untouched lets the request end with an authentication error.
    state->realm = authenticator->realm();
    // One try of the URL's credentials; being asked again means they were refused.
    if (!state->credentialsTried && !state->user.isEmpty()) {
        state->credentialsTried = true;
        authenticator->setUser(state->user);
        authenticator->setPassword(state->password);
    }
}

HttpReply::HttpReply(std::shared_ptr<HttpReplyState> state, QObject *context)
    : m_state(std::move(state)),
      m_context(context)
{ }

HttpReply::~HttpReply()
{
    abort();
}

// The action is a plain function pointer, so it captures nothing. The queued call holds its own
// reference to the state and can outlive this HttpReply, but the context must still exist. Calls
// run in posting order, so start precedes any pump or abort.
void HttpReply::post(void (*action)(QObject *context, const std::shared_ptr<HttpReplyState> &state)) const
{
    QObject *context = m_context;
    QMetaObject::invokeMethod(
        context, [context, action, state = m_state]() { action(context, state); }, Qt::QueuedConnection);
}

bool HttpReply::waitForHead(const Cancelled &cancelled)
{
    QMutexLocker locker(&m_state->mutex);
    while (!m_state->headReady) {
        // The callback runs with the mutex held, so it must not call back into this reply. The
        // timed wait makes sure it is asked again even when no data arrives.
        if (cancelled && cancelled()) {
            return false;
        }
        m_state->changed.wait(&m_state->mutex, PollMs);
    }
    return true;
}

QByteArray HttpReply::read(const Cancelled &cancelled)
{
    QMutexLocker locker(&m_state->mutex);
    while (m_state->buffer.isEmpty() && !m_state->drained) {
        if (cancelled && cancelled()) {
            return QByteArray();
        }
        m_state->changed.wait(&m_state->mutex, PollMs);
    }
    // Takes everything at once and leaves an empty buffer, so the network thread regains its full
    // room.
    QByteArray piece = std::exchange(m_state->buffer, QByteArray());
    const bool more = !m_state->drained;
    locker.unlock();
    if (more) {
        // Room again: the network thread takes the next bytes from the reply.
        post([](QObject *context, const std::shared_ptr<HttpReplyState> &state) {
            static_cast<HttpNetwork::Context *>(context)->pump(state);
        });
    }
    return piece;
}

void HttpReply::waitForEnd(const Cancelled &cancelled)
{
    while (!atEnd()) {
        read(cancelled);
        // A cancelled read returns at once with the end not reached; without this check the loop
        // would spin.
        if (cancelled && cancelled()) {
            return;
        }
    }
}

bool HttpReply::atEnd() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->drained && m_state->buffer.isEmpty();
}

void HttpReply::abort()
{
    {
        QMutexLocker locker(&m_state->mutex);
        // Nothing is left to stop, which makes a repeated abort, or the destructor after a full
        // read, free of cost.
        if (m_state->drained && m_state->buffer.isEmpty()) {
            return;
        }
    }
    post([](QObject *context, const std::shared_ptr<HttpReplyState> &state) {
        static_cast<HttpNetwork::Context *>(context)->abort(state);
    });
    // The worker reads nothing more; the network thread finishes the abort on its own.
    QMutexLocker locker(&m_state->mutex);
    // Set here as well, without waiting for the posted abort, so read() and atEnd() report the end
    // immediately.
    m_state->drained = true;
    m_state->buffer.clear();
}

// 0 until a status line has arrived, and still 0 if the connection failed before one.
int HttpReply::status() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->status;
}

// Names match without regard to case and the first match wins; an absent header gives an empty
// array.
QByteArray HttpReply::header(const QByteArray &name) const
{
    QMutexLocker locker(&m_state->mutex);
    for (const auto &pair : std::as_const(m_state->headers)) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            return pair.second;
        }
    }
    return QByteArray();
}

// Final only when the request has finished; before that it reads NoError even if the transfer
// later fails.
QNetworkReply::NetworkError HttpReply::error() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->error;
}

QString HttpReply::errorString() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->errorString;
}

QList<QSslError> HttpReply::sslErrors() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->sslErrors;
}

QList<QSslCertificate> HttpReply::peerCertificateChain() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->chain;
}

bool HttpReply::encrypted() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->encrypted;
}

QString HttpReply::realm() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->realm;
}

bool HttpReply::credentialsTried() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->credentialsTried;
}

HttpNetwork::HttpNetwork()
    : m_thread(new QThread),
      m_context(new Context)
{
    m_thread->setObjectName(QStringLiteral("http network"));
    m_context->moveToThread(m_thread);
    // The context is deleted on its own thread as that thread ends, and takes the access manager
    // with it.
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

HttpNetwork::~HttpNetwork()
{
    m_thread->quit();
    // Deleting a running QThread is fatal, so wait for it. Replies must be gone before this point,
    // since they post to the context through a raw pointer.
    m_thread->wait();
    delete m_thread;
}

std::unique_ptr<HttpReply> HttpNetwork::send(HttpRequest request)
{
    auto state = std::make_shared<HttpReplyState>();
    // The request holds a unique_ptr and cannot be copied, so the queued call shares ownership of
    // it instead.
    auto moved = std::make_shared<HttpRequest>(std::move(request));
    if (moved->body) {
        // The network thread reads the body: it must live there.
        moved->body->moveToThread(m_thread);
    }
    Context *context = m_context;
    QMetaObject::invokeMethod(
        context, [context, state, moved]() { context->start(state, moved); }, Qt::QueuedConnection);
    // Returns before the request has started; the reply's getters give defaults until the network
    // thread fills the state.
    return std::unique_ptr<HttpReply>(new HttpReply(state, context));
}
} // namespace Tovo
