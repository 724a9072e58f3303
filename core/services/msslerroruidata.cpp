/*
 * Copies the details of a TLS connection out of a socket or network reply, so they remain
 * available after the source is gone. Both constructors that take a source pass its session cipher
 * to takeCipher(), and each object owns its data alone.
 */
#include "msslerroruidata.h"
#include "msslerroruidata_p.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {
void takeCipher(MSslErrorUiDataPrivate *d, const QSslCipher &cipher)
{
    d->cipher = cipher.name();
    d->usedBits = cipher.usedBits();
    d->bits = cipher.supportedBits();
}
} // namespace

MSslErrorUiData::MSslErrorUiData()
    : d(new MSslErrorUiDataPrivate)
{ }

MSslErrorUiData::MSslErrorUiData(const QSslSocket *socket)
    : d(new MSslErrorUiDataPrivate)
{
    // Without a socket the object stays as the default constructor would leave it.
    if (!socket) {
        return;
    }
    d->certificateChain = socket->peerCertificateChain();
    d->sslErrors = socket->sslHandshakeErrors();
    d->ip = socket->peerAddress().toString();
    d->host = socket->peerName();
    const QSslCipher cipher = socket->sessionCipher();
    if (socket->isEncrypted()) {
        d->sslProtocol = cipher.protocolString();
    }
    takeCipher(d.data(), cipher);
}

MSslErrorUiData::MSslErrorUiData(const QNetworkReply *reply, const QList<QSslError> &sslErrors)
    : d(new MSslErrorUiDataPrivate)
{
    // Stored before the null check, so the given errors are kept even without a reply.
    d->sslErrors = sslErrors;
    if (!reply) {
        return;
    }
    const QSslConfiguration configuration = reply->sslConfiguration();
    d->certificateChain = configuration.peerCertificateChain();
    // Taken from the request, since a reply offers no peer name or address; the ip field is not
    // set here.
    d->host = reply->request().url().host(QUrl::FullyDecoded);
    const QSslCipher cipher = configuration.sessionCipher();
    d->sslProtocol = cipher.protocolString();
    takeCipher(d.data(), cipher);
}

MSslErrorUiData::MSslErrorUiData(const MSslErrorUiData &other)
    : d(new MSslErrorUiDataPrivate(*other.d))
{ }

// Replaces the contents and keeps the private object, so the two sides stay independent.
MSslErrorUiData &MSslErrorUiData::operator=(const MSslErrorUiData &other)
{
    *d = *other.d;
    return *this;
}

MSslErrorUiData::~MSslErrorUiData() = default;
