/*
 * Accepts connections, cuts what they send into CRLF lines, records each line and hands it to the
 * handler. Everything happens in signal handlers, so the thread that owns the server must run its
 * event loop for anything to be accepted or answered.
 */
#include "support/fake_server.h"

#include <QFile>
#include <QSslKey>
#include <QTimer>

namespace corvane::testing {

FakeServer::FakeServer(QByteArray greeting, LineHandler onLine, const QString &certificate, const QString &key)
    : greeting_(std::move(greeting)), onLine_(std::move(onLine))
{
    if (certificate.isEmpty()) {
        server_ = std::make_unique<QTcpServer>();
    } else {
        auto tls = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(QSslCertificate::fromPath(certificate));
        QFile keyFile(key);
        keyFile.open(QIODevice::ReadOnly);
        configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(configuration);
        server_ = std::move(tls);
    }
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = server_->nextPendingConnection())
            serve(socket);
    });
    // Port 0 lets the system pick a free port, which port() then reports.
    server_->listen(QHostAddress::LocalHost, 0);
}

void FakeServer::serve(QTcpSocket *socket)
{
    ++connections_;
    socket->setParent(this);
    if (!greeting_.isEmpty())
        socket->write(greeting_);
    // Shared by all copies of `take`, so a line split over two reads is joined: "NO" and then
    // "OP\r\n" gives "NOOP".
    auto buffer = std::make_shared<QByteArray>();
    const auto take = [this, socket, buffer](const QByteArray &bytes) {
        *buffer += bytes;
        qsizetype end;
        while ((end = buffer->indexOf("\r\n")) >= 0) {
            const QByteArray line = buffer->left(end);
            buffer->remove(0, end + 2);
            lines_ << line;
            if (onLine_)
                onLine_(*socket, line);
        }
    };
    // Looked up once per connection, so a pace set later leaves open connections as they are.
    if (paceBytes_ > 0) {
        // Without this limit Qt would keep draining the system's buffer, and the client would
        // never feel the slow reader.
        socket->setReadBufferSize(paceBytes_);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, static_cast<int>(paceBytes_));
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, this, [socket, take, bytes = paceBytes_] { take(socket->read(bytes)); });
        timer->start(paceInterval_);
    } else {
        connect(socket, &QTcpSocket::readyRead, this, [socket, take] { take(socket->readAll()); });
    }
}

} // namespace corvane::testing
