#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "core/one_shot_signal.h"
#include "providers/smtp/smtp_reply_parser.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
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
// else is said after the greeting. Two limits bound every wait. The inactivity limit starts again
// whenever bytes move in either direction: a slow upload or a server that answers a long message
// in many lines is not idle. The exchange limit counts from open() and nothing extends it, so a
// server that keeps a reply trickling in a byte at a time still lets go of the connection.
class SmtpClient : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds inactivity = std::chrono::seconds(20);
        std::chrono::milliseconds exchange = std::chrono::seconds(60);
    };

    SmtpClient(QSslConfiguration tls, Limits limits, Clock &clock = Clock::system());
    ~SmtpClient() override;

    // Connects, reads the greeting, says EHLO (HELO when refused), secures the connection and
    // authenticates.
    QCoro::Task<void> open(SmtpSettings settings, std::chrono::milliseconds connectTimeout);
    // MAIL, RCPT for each recipient, DATA with the message dot-stuffed.
    QCoro::Task<void> send(QString from, QStringList recipients, QByteArray message);
    // QUIT; never raises.
    QCoro::Task<void> close();

private:
    using Reply = SmtpReply;
    // `fromProgress`: the limit counts from the last bytes moved, not from the start of the wait.
    QCoro::Task<void> waitUntil(std::function<bool()> ready, std::chrono::milliseconds timeout, bool fromProgress);
    QCoro::Task<Reply> readReply();
    QCoro::Task<Reply> command(QByteArray line);
    QCoro::Task<void> hello();
    QCoro::Task<void> authenticate(SmtpSettings settings);
    [[noreturn]] void failWaiting();
    void wake();
    void progress();
    qint64 elapsed() const; // since open(), on clock_

    QSslConfiguration tls_;
    Limits limits_;
    Clock &clock_;

    QPointer<QSslSocket> socket_;
    QPointer<OneShotSignal> waker_;
    SmtpReplyParser replies_;
    QByteArrayList extensions_; // upper case EHLO keywords with their arguments
    std::optional<QAbstractSocket::SocketError> socketError_;
    bool encrypted_ = false;
    bool dataSent_ = false;
    QDateTime openedAt_;
    qint64 progressAt_ = 0; // on elapsed()
};

} // namespace corvane
