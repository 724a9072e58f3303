/*
 * Runs a private nginx on local ports for the tests, with its configuration, logs, certificate and
 * document root in one temporary folder. start() writes the password file and certificate, then
 * the configuration, launches nginx and polls until the ports accept connections. After that url()
 * gives addresses for the chosen ports, while writeFile() and readFile() work on the document root
 * directly, without going through nginx. The process is ended by stop(), which the destructor
 * calls as well.
 */
#include "nginxserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {
// Used both to check that the modules exist and for the load_module lines, so the two cannot
// disagree.
const QString ModuleDir = QStringLiteral("/usr/lib/nginx/modules");
const QString DavModule = QStringLiteral("ngx_http_dav_ext_module.so");
const QString EchoModule = QStringLiteral("ngx_http_echo_module.so");

QString nginxBinary()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!found.isEmpty()) {
        return found;
    }
    // /usr/sbin is often not in an ordinary user's PATH, so it is tried second. The result is
    // empty if neither search finds nginx.
    return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
}

// Port 0 makes the system pick one. The probe closes on return, so the port is free but not
// reserved. Returns 0 if listening fails.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

// True if a TCP connection is made within 200 ms; no request is sent.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// The locations every test server has.
QString builtInLocations(const QString &dir)
{
    // %1 is the temporary folder and %2 the realm, filled in by one arg() call so that a percent
    // sign in either is not expanded again. An exact "location =" wins over the prefix "/", so
    // /missing-page and the like never reach the disk. The large buffer for /echo keeps request
    // bodies in memory, where the echo module can send them back.
    return QStringLiteral(R"(
        location / {
            dav_methods PUT DELETE MKCOL COPY MOVE;
            dav_ext_methods PROPFIND OPTIONS;
            create_full_put_path on;
            dav_access user:rw group:r all:r;
        }
        location = /echo {
            client_body_buffer_size 16m;
            echo_read_request_body;
            echo_request_body;
        }
        location = /r301 { return 301 /hello.txt; }
        location = /r302 { return 302 /hello.txt; }
        location = /r303 { return 303 /hello.txt; }
        location = /r308 { return 308 /hello.txt; }
        location = /chain/1 { return 302 /chain/2; }
        location = /chain/2 { return 302 /chain/3; }
        location = /chain/3 { return 302 /hello.txt; }
        location = /loop { return 302 /loop; }
        location = /to-local { return 302 file:///etc/passwd; }
        location = /missing-page { return 404 "not here\n"; }
        location = /denied { return 403 "no\n"; }
        location = /broken { return 500 "oops\n"; }
        location /attach/ {
            add_header Content-Disposition 'attachment; filename="../../etc/report.pdf"';
        }
        location /private/ {
            auth_basic "%2";
            auth_basic_user_file %1/htpasswd;
        }
        location /gz/ {
            gzip on;
            gzip_types text/plain;
            gzip_min_length 1;
        }
)")
        .arg(dir, NginxServer::realm());
}
} // namespace

NginxServer::NginxServer() = default;

NginxServer::~NginxServer()
{
    // Keeps a test that ends early from leaving nginx running.
    stop();
}

bool NginxServer::isAvailable()
{
    // nginx refuses to start if a load_module file is missing, so both are checked beforehand.
    return !nginxBinary().isEmpty() && QFileInfo::exists(ModuleDir + QLatin1Char('/') + DavModule)
           && QFileInfo::exists(ModuleDir + QLatin1Char('/') + EchoModule);
}

bool NginxServer::start(const Options &options, QString *error)
{
    if (!isAvailable()) {
        *error = QStringLiteral("nginx with the dav-ext and echo modules is not installed");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_dir.path();
    QDir().mkpath(dir + QStringLiteral("/www"));
    // nginx creates the temp paths below this folder, but not the folder itself.
    QDir().mkpath(dir + QStringLiteral("/tmp"));
    QFile htpasswd(dir + QStringLiteral("/htpasswd"));
    if (!htpasswd.open(QIODevice::WriteOnly)) {
        *error = htpasswd.errorString();
        return false;
    }
    // {PLAIN} tells nginx that the password is stored unhashed.
    htpasswd.write((user() + QStringLiteral(":{PLAIN}") + password() + QLatin1Char('\n')).toUtf8());
    // Closing writes the buffered line out before nginx can read it.
    htpasswd.close();

    // A certificate from an earlier start() in the same folder is used again.
    if (options.https && !QFileInfo::exists(dir + QStringLiteral("/cert.pem"))) {
        QProcess openssl;
        // Self-signed, and with -nodes the key has no passphrase, which nginx could not ask for
        // here.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                       dir + QStringLiteral("/cert.pem")});
        // The exit code means something only once the process has finished, so the wait is checked
        // first. It also fails if openssl could not be started.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            *error = QStringLiteral("openssl req failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
            return false;
        }
    }

    // A port can be taken between the probe and nginx's bind: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        m_httpsPort = options.https ? freePort() : 0;
        // The same locations go into the HTTP and the HTTPS server, so a path behaves alike under
        // both schemes.
        const QString locations = builtInLocations(dir) + options.extraLocations;
        QString https;
        if (options.https) {
            https = QStringLiteral(R"(
    server {
        listen 127.0.0.1:%1 ssl;
        ssl_certificate %2/cert.pem;
        ssl_certificate_key %2/key.pem;
        root %2/www;
        %3
    })")
                        .arg(QString::number(m_httpsPort), dir, locations);
        }
        // With "daemon off" and "master_process off" nginx stays the single process that m_process
        // started, so stop() reaches it. All values go in with one arg() call, which leaves
        // percent signs in the inserted text alone.
        const QString config =
            QStringLiteral(R"(
load_module %1/%2;
load_module %1/%3;
daemon off;
master_process off;
worker_processes 1;
pid %4/nginx.pid;
error_log %4/error.log info;
events { worker_connections 128; }
http {
    # The combined format, and the Range header a resumed download sends.
    log_format tovo '$remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent '
                    '"$http_referer" "$http_user_agent" range="$http_range"';
    access_log %4/access.log tovo;
    client_body_temp_path %4/tmp/body;
    proxy_temp_path %4/tmp/proxy;
    fastcgi_temp_path %4/tmp/fastcgi;
    uwsgi_temp_path %4/tmp/uwsgi;
    scgi_temp_path %4/tmp/scgi;
    client_max_body_size 0;
    sendfile on;
    types {
        text/plain txt;
        text/html html;
        application/pdf pdf;
        image/png png;
    }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%5;
        root %4/www;
        %6
    }
    %7
}
)")
                .arg(ModuleDir, DavModule, EchoModule, dir, QString::number(m_port), locations, https);
        // Rewritten on every attempt, because the ports change.
        QFile file(dir + QStringLiteral("/nginx.conf"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = file.errorString();
            return false;
        }
        file.write(config.toUtf8());
        file.close();

        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(nginxBinary(),
                        {QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/error.log"),
                         QStringLiteral("-c"), dir + QStringLiteral("/nginx.conf")});
        if (!m_process.waitForStarted(10000)) {
            *error = m_process.errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        // Ends early if nginx exits, for example because a port was taken, so the next attempt
        // need not wait the full 10 seconds.
        while (m_process.state() == QProcess::Running && !timer.hasExpired(10000)) {
            // Both servers must answer before the caller may use either.
            if (accepts(m_port) && (!options.https || accepts(m_httpsPort))) {
                return true;
            }
            QThread::msleep(20);
        }
        // Ends an nginx that runs but never accepted, before the next one is started in the same
        // folder.
        stop();
    }
    *error = QStringLiteral("nginx did not start: ") + errorLog();
    return false;
}

void NginxServer::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // SIGTERM to the pid we started, nothing else.
    m_process.terminate();
    // After 5 seconds without an exit the process is killed, and the second wait collects it.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString NginxServer::documentRoot() const
{
    return m_dir.path() + QStringLiteral("/www");
}

QUrl NginxServer::url(const QString &path, const QString &scheme) const
{
    const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("webdavs");
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    // Without the https option the secure port is 0, so secure URLs are usable only if start() was
    // given it.
    url.setPort(secure ? m_httpsPort : m_port);
    url.setPath(path);
    return url;
}

bool NginxServer::writeFile(const QString &relativePath, const QByteArray &contents) const
{
    const QString path = documentRoot() + QLatin1Char('/') + relativePath;
    // Missing parent folders are created, so a test can name a nested path directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A partial write counts as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

QByteArray NginxServer::readFile(const QString &relativePath) const
{
    QFile file(documentRoot() + QLatin1Char('/') + relativePath);
    // A missing file and an empty one both give an empty array, so a test that must tell them
    // apart needs another check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString NginxServer::accessLog() const
{
    QFile file(m_dir.path() + QStringLiteral("/access.log"));
    // The log format includes the Range header, which shows whether a download was resumed.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString NginxServer::errorLog() const
{
    QFile file(m_dir.path() + QStringLiteral("/error.log"));
    // Only the last 2000 bytes, enough for the reason of a failed start without flooding the test
    // output.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(2000)) : QString();
}
