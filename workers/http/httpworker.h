#pragma once
// The "http", "https", "webdav" and "webdavs" worker, on QNetworkAccessManager.
#include "httpnetwork.h"
#include "workerbase.h"

#include <QHash>
#include <QList>
#include <QSslError>
#include <functional>

namespace Tovo {

class HttpWorker : public WorkerBase
{
public:
    HttpWorker(const QByteArray &protocol, const QByteArray &poolSocket, const QByteArray &appSocket);
    ~HttpWorker() override;

    void setHost(const QString &host, quint16 port, const QString &user, const QString &pass) override;
    WorkerResult get(const QUrl &url) override;
    WorkerResult mimetype(const QUrl &url) override;
    WorkerResult put(const QUrl &url, int permissions, JobFlags flags) override;
    WorkerResult stat(const QUrl &url) override;
    WorkerResult listDir(const QUrl &url) override;
    WorkerResult mkdir(const QUrl &url, int permissions) override;
    WorkerResult rename(const QUrl &src, const QUrl &dest, JobFlags flags) override;
    WorkerResult copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags) override;
    WorkerResult del(const QUrl &url, bool isFile) override;
    WorkerResult special(const QByteArray &data) override;

private:
    enum class Body {
        Stream, // MIME type, size, the data and the end chunk
        MimeTypeOnly, // MIME type, then the request is dropped
    };
    using RequestMaker = std::function<HttpRequest()>;

    // A request of the method on the URL with its credentials and time-out; the body (if any)
    // comes from makeRequest's caller.
    HttpRequest request(const QByteArray &method, const QUrl &url) const;
    // Sends the request, asking the user about certificate errors once. Null with *failure set
    // when no head arrived.
    std::unique_ptr<HttpReply> send(const QUrl &url, const RequestMaker &make, WorkerResult *failure);
    // The answer of a get or post: a redirection, an error, or the body.
    WorkerResult receive(HttpReply &reply, const QUrl &url, qint64 rangeStart, Body body);
    // Sends a redirection for a 3xx answer; false when the status is no redirect.
    bool redirect(HttpReply &reply, const QUrl &url, WorkerResult *result);
    WorkerResult failure(const HttpReply &reply, const QUrl &url, const QByteArray &method) const;
    // A whole answer body, refused above a limit.
    bool readAll(HttpReply &reply, QByteArray *body, WorkerResult *failure, const QUrl &url);
    // Copies the application's data to an unlinked temporary file; its descriptor, or -1.
    int spoolUpload(WorkerResult *failure);
    // Spools the application's data, then sends it as the body of the request.
    std::unique_ptr<HttpReply> sendUpload(const QByteArray &method, const QUrl &url,
                                          const QList<QPair<QByteArray, QByteArray>> &headers, WorkerResult *failure);
    WorkerResult davRequest(const QByteArray &method, const QUrl &url,
                            const QList<QPair<QByteArray, QByteArray>> &headers, const QList<int> &success);
    WorkerResult propFind(const QUrl &url, bool listing);
    bool isKilled() const { return wasKilled(); }

    HttpNetwork m_network;
    QString m_user;
    QString m_password;
    // Certificate errors the user accepted, by host and port.
    QHash<QString, QList<QSslError>> m_acceptedSslErrors;
};
} // namespace Tovo
