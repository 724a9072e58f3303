#pragma once
// A private nginx for tests: Debian's binary with the WebDAV and echo modules, run as a child
// ("daemon off", "master_process off") on a free port of 127.0.0.1 from a configuration in a
// temporary folder that also holds its pid, logs, temporary files and document root. It is
// stopped by its pid; the system's own nginx service is never touched.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class NginxServer
{
public:
    struct Options
    {
        // Also serve https (a self-signed certificate made with openssl) on a second port.
        bool https = false;
        // Extra directives inside the server blocks, after the built-in locations.
        QString extraLocations;
    };

    NginxServer();
    ~NginxServer();
    Q_DISABLE_COPY(NginxServer)

    // Whether the nginx binary and both modules are installed.
    static bool isAvailable();

    // Writes the configuration and starts nginx; false with a reason when it did not come up.
    bool start(const Options &options, QString *error);
    void stop();

    quint16 port() const { return m_port; }
    quint16 httpsPort() const { return m_httpsPort; }
    // The document root, served under "/" (WebDAV methods allowed).
    QString documentRoot() const;
    // A URL of the server: scheme "http", "https", "webdav" or "webdavs".
    QUrl url(const QString &path, const QString &scheme = QStringLiteral("http")) const;
    // Writes a file below the document root, making its folders.
    bool writeFile(const QString &relativePath, const QByteArray &contents) const;
    QByteArray readFile(const QString &relativePath) const;
    QString errorLog() const;
    // One line per request: the combined format, then range="..." with the Range header.
    QString accessLog() const;

    // The basic-auth account of the "/private/" location.
    static QString user() { return QStringLiteral("tester"); }
    static QString password() { return QStringLiteral("s3cret-pw"); }
    static QString realm() { return QStringLiteral("Tovo Test Realm"); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_httpsPort = 0;
};
