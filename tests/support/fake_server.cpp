#include "support/fake_server.h"

#include <QFile>
#include <QSslKey>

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
        while (QTcpSocket *socket = server_->nextPendingConnection())
            serve(socket);
    });
    server_->listen(QHostAddress::LocalHost, 0);
}

void FakeServer::serve(QTcpSocket *socket)
{
    ++connections_;
    socket->setParent(this);
    if (!greeting_.isEmpty())
        socket->write(greeting_);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer->indexOf("\r\n")) >= 0) {
            const QByteArray line = buffer->left(end);
            buffer->remove(0, end + 2);
            lines_ << line;
            if (onLine_)
                onLine_(*socket, line);
        }
    });
}

} // namespace corvane::testing
