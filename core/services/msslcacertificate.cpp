/*
 * Builds one CA certificate record, computing its digest once, up front, for later lookups.
 */
#include "msslcacertificate.h"

MSslCaCertificate::MSslCaCertificate(const QSslCertificate &certificate, Store store, bool isBlacklisted)
    : m_cert(certificate),
      m_certHash(certificate.digest(QCryptographicHash::Md5).toHex()),
      m_store(store),
      m_isBlacklisted(isBlacklisted)
{ }
