/*
 * Runs the openssl command to write a key and a certificate into a temporary folder, then loads
 * both into memory, since the folder is removed when the function returns. A failure it detects
 * fills error, so callers test that before using the other fields.
 */
#include "selfsignedcertificate.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace TovoTest {

SelfSignedCertificate makeSelfSignedCertificate(const QString &commonName)
{
    SelfSignedCertificate result;
    QTemporaryDir dir;
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // openssl complains on standard error; merging lets readAll() below pick that up for the
    // message.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // With -nodes the key is left unencrypted and loads without a passphrase; CA:TRUE lets the
    // certificate serve as its own issuer.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                   QStringLiteral("3650"), QStringLiteral("-subj"), QLatin1String("/CN=") + commonName,
                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE")});
    // A program that cannot start ends up here too, as does one still running after 30 seconds.
    // The exit code means something only after a normal exit.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        result.error = QStringLiteral("openssl failed: %1 %2")
                           .arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return result;
    }
    QFile cert(certPath);
    QFile key(keyPath);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("openssl wrote no certificate");
        return result;
    }
    result.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    result.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    if (result.certificate.isNull() || result.key.isNull()) {
        result.error = QStringLiteral("openssl's certificate or key does not load");
    }
    return result;
}

} // namespace TovoTest
