#pragma once
#include "msslcertificatemanager.h"

#include "mconfig.h"

#include <QMutex>
#include <QSet>

class MConfigGroup;

class MSslCertificateManagerPrivate
{
public:
    MSslCertificateManagerPrivate();

    // The system's CA certificates, each digest once.
    static QList<QSslCertificate> systemCaCertificates();
    // Every certificate in the user folder; files that hold none are skipped with a log line.
    QList<QSslCertificate> userCaCertificates() const;
    // Fills caCertificates; the caller holds the mutex.
    void loadCaCertificates();

    // The steps of replacing the CA list; each logs its failure.
    bool removeUserCertificate(const MSslCaCertificate &record, MConfigGroup &blacklist);
    bool addCertificate(const MSslCaCertificate &record, MConfigGroup &blacklist);

    // The rules' file; opened, but rules are not stored in this build.
    MConfig ruleConfig;
    mutable QMutex mutex;
    QList<QSslCertificate> caCertificates;
    bool caCertificatesLoaded = false;
    const QString userCertDir;
    // Digests already in place during one replacement of the CA list.
    QSet<QByteArray> knownCerts;
};
