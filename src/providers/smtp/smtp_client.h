#pragma once

#include "core/errors.h"
#include "core/one_shot_signal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

#include <chrono>
#include <optional>

namespace corvane {

// Why a submission failed, in the distinctions that decide whether a message may have gone out.
class SmtpError : public CorvaneError {
public:
    enum class Kind {
        authenticationRefused,
        notEncrypted,    // the server would not upgrade the connection; nothing secret was sent
        tls,             // handshake or certificate
        validation,      // the message cannot be sent as it is; refused before sending
        unsupportedAuthentication,
        noGreeting,      // no greeting in time
        timeout,
        network,
        refused,         // a refusal before any byte of the message was sent
        afterData,       // anything once the message began to go out: it may have been accepted
    };
    SmtpError(Kind kind, QString message);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct SmtpSettings {
    QString host;
    quint16 port = 0;
    bool implicitTls = true;
    QString username;
    QString password;
    std::optional<QString> accessToken; // XOAUTH2 instead of the password
};

// A submission client that only ever talks over TLS: implicit TLS, or STARTTLS before anything
// else is said after the greeting. Every wait is bounded by the inactivity limit, which starts
// again whenever bytes move in either direction: a slow upload or a server that answers a long
// message in many lines is not idle.
class SmtpClient : public QObject {
    Q_OBJECT
public:
    explicit SmtpClient(QSslConfiguration tls, std::chrono::milliseconds inactivity = std::chrono::seconds(20));
    ~SmtpClient() override;

    // Connects, reads the greeting, says EHLO (HELO when refused), secures the connection and
    // authenticates.
    QCoro::Task<void> open(SmtpSettings settings, std::chrono::milliseconds connectTimeout);
    // MAIL, RCPT for each recipient, DATA with the message dot-stuffed.
    QCoro::Task<void> send(QString from, QStringList recipients, QByteArray message);
    // QUIT; never raises.
    QCoro::Task<void> close();

private:
    struct Reply {
        int code = 0;
        QByteArrayList lines;
    };
    // `fromProgress`: the limit counts from the last bytes moved, not from the start of the wait.
    QCoro::Task<void> waitUntil(std::function<bool()> ready, std::chrono::milliseconds timeout, bool fromProgress);
    QCoro::Task<Reply> readReply();
    QCoro::Task<Reply> command(QByteArray line);
    QCoro::Task<void> hello();
    QCoro::Task<void> authenticate(SmtpSettings settings);
    std::optional<Reply> takeReply();
    [[noreturn]] void failWaiting();

    QSslConfiguration tls_;
    std::chrono::milliseconds inactivity_;
    void wake();
    void progress();

    QPointer<QSslSocket> socket_;
    QPointer<OneShotSignal> waker_;
    QByteArray buffer_;
    QByteArrayList extensions_; // upper case EHLO keywords with their arguments
    std::optional<QAbstractSocket::SocketError> socketError_;
    bool encrypted_ = false;
    bool dataSent_ = false;
    QElapsedTimer clock_;
    qint64 progressAt_ = 0; // on clock_
};

} // namespace corvane
