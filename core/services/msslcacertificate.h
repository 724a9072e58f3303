#pragma once
// One trusted CA certificate as the certificate settings list it: where it comes from and
// whether the user blacklisted it.
#include "tovocore_export.h"

#include <QByteArray>
#include <QSslCertificate>

class TOVOCORE_EXPORT MSslCaCertificate
{
public:
    enum Store {
        SystemStore = 0,
        UserStore = 1,
    };

    MSslCaCertificate(const QSslCertificate &certificate, Store store, bool isBlacklisted);

    QSslCertificate cert() const { return m_cert; }
    // The lower-case hex MD5 digest: the certificate's name in the user folder and its key in the
    // blacklist. Worked out from the certificate, so it is always a plain file name.
    QByteArray certHash() const { return m_certHash; }
    Store store() const { return m_store; }
    bool isBlacklisted() const { return m_isBlacklisted; }
    void setBlacklisted(bool blacklisted) { m_isBlacklisted = blacklisted; }

private:
    QSslCertificate m_cert;
    QByteArray m_certHash;
    Store m_store;
    bool m_isBlacklisted;
};
