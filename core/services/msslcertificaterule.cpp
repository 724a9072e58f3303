/*
 * Stores a decision about one certificate and host in a private object that each rule owns alone,
 * so changing a copy leaves the original as it was. Ignored errors are kept as distinct codes,
 * which isErrorIgnored() searches and filterErrors() uses to pass on the rest. The rejection flag
 * and expiry date are only stored: filterErrors() consults neither.
 */
#include "msslcertificaterule.h"

class MSslCertificateRulePrivate
{
public:
    QSslCertificate certificate;
    QString hostName;
    bool isRejected = false;
    QDateTime expiryDateTime;
    QList<QSslError::SslError> ignoredErrors;
};

MSslCertificateRule::MSslCertificateRule(const QSslCertificate &certificate, const QString &hostName)
    : d(new MSslCertificateRulePrivate)
{
    d->certificate = certificate;
    d->hostName = hostName;
}

MSslCertificateRule::MSslCertificateRule(const MSslCertificateRule &other)
    : d(new MSslCertificateRulePrivate(*other.d))
{ }

// Copies the contents into the existing private object, so assigning a rule to itself does no
// harm.
MSslCertificateRule &MSslCertificateRule::operator=(const MSslCertificateRule &other)
{
    *d = *other.d;
    return *this;
}

MSslCertificateRule::~MSslCertificateRule() = default;

QSslCertificate MSslCertificateRule::certificate() const
{
    return d->certificate;
}

QString MSslCertificateRule::hostName() const
{
    return d->hostName;
}

void MSslCertificateRule::setExpiryDateTime(const QDateTime &dateTime)
{
    d->expiryDateTime = dateTime;
}

QDateTime MSslCertificateRule::expiryDateTime() const
{
    return d->expiryDateTime;
}

void MSslCertificateRule::setRejected(bool rejected)
{
    d->isRejected = rejected;
}

bool MSslCertificateRule::isRejected() const
{
    return d->isRejected;
}

bool MSslCertificateRule::isErrorIgnored(QSslError::SslError error) const
{
    return d->ignoredErrors.contains(error);
}

// Only the codes are kept, so an ignored error applies to whichever certificate reports it.
// HostNameMismatch, CertificateExpired, HostNameMismatch is stored as the first two.
void MSslCertificateRule::setIgnoredErrors(const QList<QSslError> &errors)
{
    d->ignoredErrors.clear();
    for (const QSslError &error : errors) {
        if (!d->ignoredErrors.contains(error.error())) {
            d->ignoredErrors.append(error.error());
        }
    }
}

void MSslCertificateRule::setIgnoredErrors(const QList<QSslError::SslError> &errors)
{
    d->ignoredErrors.clear();
    for (QSslError::SslError error : errors) {
        if (!d->ignoredErrors.contains(error)) {
            d->ignoredErrors.append(error);
        }
    }
}

QList<QSslError::SslError> MSslCertificateRule::ignoredErrors() const
{
    return d->ignoredErrors;
}

// Repeated errors are not merged: two errors with the same code that is not ignored both come
// back.
QList<QSslError> MSslCertificateRule::filterErrors(const QList<QSslError> &errors) const
{
    QList<QSslError> kept;
    for (const QSslError &error : errors) {
        if (!isErrorIgnored(error.error())) {
            kept.append(error);
        }
    }
    return kept;
}
