#pragma once
// What a dialog shows about a TLS handshake that met certificate errors, taken while the socket
// or reply still exists.
#include "tovocore_export.h"

#include <QList>
#include <QScopedPointer>
#include <QSslError>

class QNetworkReply;
class QSslSocket;
class MSslErrorUiDataPrivate;

class TOVOCORE_EXPORT MSslErrorUiData
{
public:
    MSslErrorUiData();
    // The socket's peer chain, handshake errors, peer address and name, and session cipher; the
    // protocol only when the session is encrypted.
    explicit MSslErrorUiData(const QSslSocket *socket);
    // The reply's peer chain and cipher, the given errors and the host of the request's URL.
    MSslErrorUiData(const QNetworkReply *reply, const QList<QSslError> &sslErrors);
    MSslErrorUiData(const MSslErrorUiData &other);
    MSslErrorUiData &operator=(const MSslErrorUiData &other);
    ~MSslErrorUiData();

private:
    friend class MSslErrorUiDataPrivate;
    QScopedPointer<MSslErrorUiDataPrivate> d;
};
