// The TLS error snapshot of real handshakes on a loopback port: a QSslServer with a self-signed
// certificate meets a QSslSocket and a QNetworkReply; and a socket that was never encrypted.
#include "msslerroruidata.h"
#include "msslerroruidata_p.h"
#include "selfsignedcertificate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCipher>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <optional>

// Takes snapshots of TLS state at different moments and compares their private fields with what
// the peer, the socket or the reply is known to hold. initTestCase() starts one TLS server that
// fromSocket() and fromReply() connect to, while the other two tests do without it. Server and
// client share one thread, so a test has to wait through the event loop; a blocking wait would
// keep the server from answering. Snapshots are taken inside the error signal, before the errors
// are ignored, and in fromSocket() once more after encryption.
class MSslErrorUiDataTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fromSocket();
    void fromReply();
    void fromUnencryptedSocket();
    void emptyAndCopies();

private:
    TovoTest::SelfSignedCertificate m_server;
    QSslServer m_sslServer;
};

void MSslErrorUiDataTest::initTestCase()
{
    // Skipping here skips the whole class, including the tests that need no handshake.
    if (!QSslSocket::supportsSsl()) {
        QSKIP("no TLS backend");
    }
    m_server = TovoTest::makeSelfSignedCertificate(QStringLiteral("tovo.test"));
    QVERIFY2(m_server.error.isEmpty(), qPrintable(m_server.error));
    // The certificate and its private key must both be set, or the server cannot prove its
    // identity in the handshake.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_server.certificate);
    configuration.setPrivateKey(m_server.key);
    m_sslServer.setSslConfiguration(configuration);
    // Every connection gets a minimal HTTP answer, for the reply's handshake.
    connect(&m_sslServer, &QSslServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QTcpSocket *socket = m_sslServer.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // The blank line ends the request header. The length of 2 matches the body "ok",
                // and disconnectFromHost() sends what is still buffered before it closes.
                if (socket->readAll().contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // No port is given, so the system picks a free one and the tests ask for it with serverPort().
    QVERIFY(m_sslServer.listen(QHostAddress::LocalHost));
}

void MSslErrorUiDataTest::fromSocket()
{
    QSslSocket socket;
    // Stays empty if the signal never comes, which the check after the wait reports.
    std::optional<MSslErrorUiData> duringHandshake;
    connect(&socket, &QSslSocket::sslErrors, this, [&](const QList<QSslError> &) {
        // The errors must be ignored before this handler returns, or the socket drops the
        // connection.
        duringHandshake.emplace(&socket);
        socket.ignoreSslErrors();
    });
    // The server runs in this thread: wait with the event loop running.
    QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
    // The last argument is the name the certificate is checked against. It matches the
    // certificate, so connecting by address adds no host name error; the snapshot must still
    // report the address as its host.
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_sslServer.serverPort(), QStringLiteral("tovo.test"));
    QVERIFY(encrypted.wait(10000));
    QVERIFY(duringHandshake);

    const MSslErrorUiData data(&socket);
    const MSslErrorUiDataPrivate *d = MSslErrorUiDataPrivate::get(&data);
    QCOMPARE(d->certificateChain, QList<QSslCertificate>{m_server.certificate});
    QVERIFY(!d->sslErrors.isEmpty());
    QCOMPARE(d->sslErrors.first().error(), QSslError::SelfSignedCertificate);
    QCOMPARE(d->sslErrors.first().certificate(), m_server.certificate);
    QCOMPARE(d->ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(d->host, QStringLiteral("127.0.0.1"));
    QCOMPARE(d->sslProtocol, socket.sessionCipher().protocolString());
    // Accepts TLS 1.2 as well as 1.3, whichever the two sides agree on.
    QVERIFY(d->sslProtocol.startsWith(QLatin1String("TLSv1.")));
    QCOMPARE(d->cipher, socket.sessionCipher().name());
    QVERIFY(!d->cipher.isEmpty());
    QVERIFY(d->usedBits >= 128);
    QCOMPARE(d->bits, socket.sessionCipher().supportedBits());

    // Taken while the handshake still waited on the errors: not encrypted yet, so no protocol.
    const MSslErrorUiDataPrivate *early = MSslErrorUiDataPrivate::get(&*duringHandshake);
    QVERIFY(early->sslProtocol.isEmpty());
    QCOMPARE(early->certificateChain, d->certificateChain);
    // The errors seen during the handshake are still available from the socket after encryption.
    QCOMPARE(early->sslErrors, d->sslErrors);
    QCOMPARE(early->ip, d->ip);
}

void MSslErrorUiDataTest::fromReply()
{
    QNetworkAccessManager manager;
    QUrl url(QStringLiteral("https://127.0.0.1/"));
    url.setPort(m_sslServer.serverPort());
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    std::optional<MSslErrorUiData> data;
    connect(reply, &QNetworkReply::sslErrors, this, [&](const QList<QSslError> &errors) {
        // The errors are passed in along with the reply, because a QNetworkReply offers no getter
        // for them.
        data.emplace(reply, errors);
        reply->ignoreSslErrors();
    });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QVERIFY(data);
    QCOMPARE(reply->readAll(), QByteArray("ok"));

    const MSslErrorUiDataPrivate *d = MSslErrorUiDataPrivate::get(&*data);
    QCOMPARE(d->certificateChain, QList<QSslCertificate>{m_server.certificate});
    QVERIFY(!d->sslErrors.isEmpty());
    QCOMPARE(d->host, QStringLiteral("127.0.0.1"));
    // A reply does not say which address it reached.
    QVERIFY(d->ip.isEmpty());
    QVERIFY(!d->cipher.isEmpty());
    QVERIFY(d->usedBits >= 128);
    // There is no socket to compare with here, so the test checks a relation: a cipher cannot use
    // more bits than it supports.
    QVERIFY(d->bits >= d->usedBits);
    // The snapshot is no longer needed by now. If a check above returns early, the manager deletes
    // the reply as its child.
    delete reply;
}

void MSslErrorUiDataTest::fromUnencryptedSocket()
{
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    QSslSocket socket;
    QSignalSpy connected(&socket, &QSslSocket::connected);
    // An ordinary TCP connection starts no handshake, so the addresses are known while protocol,
    // chain and errors stay empty.
    socket.connectToHost(QStringLiteral("127.0.0.1"), plain.serverPort());
    QVERIFY(connected.wait(10000));
    const MSslErrorUiData data(&socket);
    const MSslErrorUiDataPrivate *d = MSslErrorUiDataPrivate::get(&data);
    QVERIFY(d->sslProtocol.isEmpty());
    QVERIFY(d->certificateChain.isEmpty());
    QVERIFY(d->sslErrors.isEmpty());
    QCOMPARE(d->ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(d->host, QStringLiteral("127.0.0.1"));
    // Compared with the socket's own answer instead of a fixed text, as no cipher was negotiated.
    QCOMPARE(d->cipher, socket.sessionCipher().name());
    QCOMPARE(d->usedBits, socket.sessionCipher().usedBits());
}

void MSslErrorUiDataTest::emptyAndCopies()
{
    const MSslErrorUiData empty;
    const MSslErrorUiDataPrivate *d = MSslErrorUiDataPrivate::get(&empty);
    QVERIFY(d->certificateChain.isEmpty() && d->sslErrors.isEmpty() && d->host.isEmpty() && d->ip.isEmpty());
    QCOMPARE(d->usedBits, 0);
    QCOMPARE(d->bits, 0);
    // Neither a null socket nor a null reply crashes.
    const MSslErrorUiData noSocket(static_cast<const QSslSocket *>(nullptr));
    QVERIFY(MSslErrorUiDataPrivate::get(&noSocket)->host.isEmpty());
    const QList<QSslError> errors{QSslError(QSslError::CertificateExpired)};
    const MSslErrorUiData noReply(nullptr, errors);
    // The errors handed in are kept even though there is no reply to read the rest from.
    QCOMPARE(MSslErrorUiDataPrivate::get(&noReply)->sslErrors, errors);

    // Copies are deep.
    MSslErrorUiData copy(noReply);
    // Assigning the empty snapshot clears the copy's one error, and the source must still have its
    // own.
    copy = empty;
    QVERIFY(MSslErrorUiDataPrivate::get(&copy)->sslErrors.isEmpty());
    QCOMPARE(MSslErrorUiDataPrivate::get(&noReply)->sslErrors, errors);
}

QTEST_GUILESS_MAIN(MSslErrorUiDataTest)
#include "msslerroruidatatest.moc"
