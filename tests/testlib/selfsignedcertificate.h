#pragma once
// Self-signed certificates made by openssl for the test that asks, never checked in.
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace TovoTest {

struct SelfSignedCertificate
{
    QSslCertificate certificate;
    QSslKey key;
    // openssl's complaint when it failed; empty on success.
    QString error;
};

// A CA certificate with an EC key for `commonName`, valid for ten years.
SelfSignedCertificate makeSelfSignedCertificate(const QString &commonName);

} // namespace TovoTest
