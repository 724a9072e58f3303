#pragma once
// What the user decided about one server certificate for one host: reject it, or accept it in
// spite of some of its errors until a date.
#include "tovocore_export.h"

#include <QDateTime>
#include <QList>
#include <QScopedPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class MSslCertificateRulePrivate;

class TOVOCORE_EXPORT MSslCertificateRule
{
public:
    MSslCertificateRule(const QSslCertificate &certificate = QSslCertificate(), const QString &hostName = QString());
    MSslCertificateRule(const MSslCertificateRule &other);
    MSslCertificateRule &operator=(const MSslCertificateRule &other);
    ~MSslCertificateRule();

    QSslCertificate certificate() const;
    QString hostName() const;
    void setExpiryDateTime(const QDateTime &dateTime);
    QDateTime expiryDateTime() const;
    void setRejected(bool rejected);
    bool isRejected() const;

    bool isErrorIgnored(QSslError::SslError error) const;
    // Each replaces the list, keeping the first of repeated codes.
    void setIgnoredErrors(const QList<QSslError> &errors);
    void setIgnoredErrors(const QList<QSslError::SslError> &errors);
    QList<QSslError::SslError> ignoredErrors() const;
    // The errors this rule does not ignore, in order.
    QList<QSslError> filterErrors(const QList<QSslError> &errors) const;

private:
    QScopedPointer<MSslCertificateRulePrivate> d;
};
