#pragma once
// The HTTP worker's bridge to QNetworkAccessManager. The worker's dispatch loop has no event loop,
// so the access manager runs on a thread of its own; the worker hands it a request and then
// blocks on the answer: first the head, then the body in bounded pieces.
#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QIODevice;
class QObject;
class QThread;

namespace Tovo {

struct HttpRequest
{
    QByteArray method;
    // Without user information: credentials go through user and password, once.
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Owned by the request: the network thread reads it. Or bodyBytes, for small bodies.
    std::unique_ptr<QIODevice> body;
    QByteArray bodyBytes;
    QString user;
    QString password;
    // Errors the user chose to ignore for this host.
    QList<QSslError> ignoredSslErrors;
    // No bytes in this many milliseconds fail the request with a time-out.
    int transferTimeoutMs = 0;
};

class HttpReplyState;

// One request in flight. Destroying it aborts what is left of the transfer.
class HttpReply
{
public:
    ~HttpReply();

    // Returns true from the callback to give up waiting (the worker was killed).
    using Cancelled = std::function<bool()>;

    // Waits for the status line and headers (or the end of a failed request); false when cancelled.
    bool waitForHead(const Cancelled &cancelled);
    // The next piece of the body, at most a few hundred KiB; empty at the end of the body (see
    // atEnd()) or when cancelled.
    QByteArray read(const Cancelled &cancelled);
    // Waits for the end of the request and drops its body.
    void waitForEnd(const Cancelled &cancelled);
    bool atEnd() const;
    void abort();

    int status() const;
    QByteArray header(const QByteArray &name) const;
    QNetworkReply::NetworkError error() const;
    QString errorString() const;
    QList<QSslError> sslErrors() const;
    QList<QSslCertificate> peerCertificateChain() const;
    bool encrypted() const;
    QString realm() const;
    // Whether the URL's credentials were offered to the server.
    bool credentialsTried() const;

private:
    friend class HttpNetwork;
    class Poster;
    HttpReply(std::shared_ptr<HttpReplyState> state, QObject *context);
    // Runs on the network thread.
    void post(void (*action)(QObject *context, const std::shared_ptr<HttpReplyState> &state)) const;

    std::shared_ptr<HttpReplyState> m_state;
    QObject *m_context;
};

class HttpNetwork
{
public:
    HttpNetwork();
    ~HttpNetwork();
    Q_DISABLE_COPY(HttpNetwork)

    // Starts the request on the network thread.
    std::unique_ptr<HttpReply> send(HttpRequest request);

    class Context;

private:
    QThread *m_thread;
    Context *m_context;
};
} // namespace Tovo
