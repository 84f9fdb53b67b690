#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane::testing {

// A scripted line server on 127.0.0.1 for misbehaving peers: it sends `greeting` to every
// connection, records every line it receives, and answers each with `onLine`. With a
// certificate it speaks TLS from the first byte.
class FakeServer : public QObject {
public:
    using LineHandler = std::function<void(QTcpSocket &socket, const QByteArray &line)>;

    FakeServer(QByteArray greeting, LineHandler onLine, const QString &certificate = {}, const QString &key = {});

    // From now on, connections read at most `bytes` every `interval`, like a server on a slow
    // line: what the client sends waits in the network buffers.
    void readAtPace(qint64 bytes, std::chrono::milliseconds interval)
    {
        paceBytes_ = bytes;
        paceInterval_ = interval;
    }

    quint16 port() const { return server_->serverPort(); }
    int connections() const { return connections_; }
    const QByteArrayList &lines() const { return lines_; }

private:
    void serve(QTcpSocket *socket);

    QByteArray greeting_;
    LineHandler onLine_;
    std::unique_ptr<QTcpServer> server_;
    int connections_ = 0;
    qint64 paceBytes_ = 0;
    std::chrono::milliseconds paceInterval_{0};
    QByteArrayList lines_;
};

} // namespace corvane::testing
