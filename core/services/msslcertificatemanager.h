#pragma once
// The process-wide store of trusted CA certificates, the system's plus those the user added,
// minus those the user blacklisted, and of the certificate rules.
//
// Rules are not stored in this build: asking always gives an empty rule and storing one does
// nothing, so the user is asked again on every connection.
#include "msslcacertificate.h"
#include "msslcertificaterule.h"
#include "tovocore_export.h"

#include <QList>
#include <QScopedPointer>
#include <QSslCertificate>
#include <QSslError>

class MSslCertificateManagerPrivate;

class TOVOCORE_EXPORT MSslCertificateManager
{
public:
    // Null once the process is shutting down.
    static MSslCertificateManager *self();

    void setRule(const MSslCertificateRule &rule);
    void clearRule(const MSslCertificateRule &rule);
    void clearRule(const QSslCertificate &certificate, const QString &hostName);
    MSslCertificateRule rule(const QSslCertificate &certificate, const QString &hostName) const;

    // Loaded on first use; safe from any thread.
    QList<QSslCertificate> caCertificates() const;

    // The errors no rule may ignore: no peer certificate, path length exceeded, no SSL support.
    static QList<QSslError> nonIgnorableErrors(const QList<QSslError> &errors);

private:
    friend class MSslCertificateManagerContainer;
    friend TOVOCORE_EXPORT QList<MSslCaCertificate> _allMsslCaCertificates(MSslCertificateManager *cm);
    friend TOVOCORE_EXPORT void _setAllMsslCaCertificates(MSslCertificateManager *cm,
                                                          const QList<MSslCaCertificate> &certsIn);
    MSslCertificateManager();
    ~MSslCertificateManager();
    Q_DISABLE_COPY(MSslCertificateManager)
    QScopedPointer<MSslCertificateManagerPrivate> d;
};

// Every CA certificate with its store and blacklist flag, for the certificate settings.
TOVOCORE_EXPORT QList<MSslCaCertificate> _allMsslCaCertificates(MSslCertificateManager *cm);
// Makes the stores and the blacklist match `certsIn`: user certificates missing from it are
// deleted, new ones written to the user folder, changed flags written; then the list is reloaded.
TOVOCORE_EXPORT void _setAllMsslCaCertificates(MSslCertificateManager *cm, const QList<MSslCaCertificate> &certsIn);
