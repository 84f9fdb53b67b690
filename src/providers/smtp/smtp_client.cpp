/*
 * Runs one mail submission over a QSslSocket as a chain of coroutines: connect, greet, secure,
 * authenticate, hand over the message, quit. Socket signals feed received bytes to replies_, note
 * progress and wake the current wait; each step then resumes in waitUntil(), which rechecks its
 * condition. Commands go out one at a time through command(), which pairs each with the next
 * reply. open() must finish before send(), because send() relies on the extension list and the
 * encrypted session it leaves behind. Failures surface as SmtpError, and once dataSent_ is set
 * their kind becomes afterData, which tells the caller that the message may have been accepted.
 */
#include "providers/smtp/smtp_client.h"

#include "providers/mail_oauth_tokens.h"

#include <QHostInfo>
#include <QRegularExpression>

#include <algorithm>

namespace corvane {

namespace {
constexpr qsizetype kReplyByteLimit = 64 * 1024;
// Kept small so that "written" means close to "sent": a kernel buffer of megabytes would take a
// whole message at once and leave an upload without any sign of progress.
constexpr int kSendBufferBytes = 64 * 1024;

// The whole host name must match, so a name with a space, an underscore or a non-ASCII letter is
// replaced as a whole: "my_pc" gives "localhost". What remains always fits on the EHLO line as a
// single word.
QByteArray helloName()
{
    static const QRegularExpression hostName(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9.-]{1,253}")));
    const QString name = QHostInfo::localHostName();
    return hostName.match(name).hasMatch() ? name.toLatin1() : QByteArray("localhost");
}

bool isPrintableAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    return true;
}

// Lines that begin with "." get another one, and the message ends in CRLF "." CRLF.
QByteArray dotStuffed(const QByteArray &message)
{
    QByteArray normalised = message;
    // CRLF is folded to LF first; otherwise the CR step would turn each CRLF into two line breaks.
    // "a\rb\r\nc\n" becomes "a\nb\nc\n", and then every LF becomes CRLF.
    normalised.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    // The loop below depends on this ending: every search then finds a CRLF, and `end` moves past
    // `start` each time. An empty message becomes a single empty line.
    if (!normalised.endsWith("\r\n"))
        normalised += "\r\n";
    QByteArray out;
    out.reserve(normalised.size() + 64);
    qsizetype start = 0;
    while (start < normalised.size()) {
        const qsizetype end = normalised.indexOf("\r\n", start) + 2;
        if (normalised.at(start) == '.')
            out += '.';
        out += QByteArrayView(normalised).sliced(start, end - start);
        start = end;
    }
    // The last line already ends in CRLF, so the dot stands alone on its line. The message ".a"
    // leaves as "..a", CRLF, ".", CRLF.
    out += ".\r\n";
    return out;
}
} // namespace

SmtpError::SmtpError(Kind kind, QString message) : CorvaneError(std::move(message)), kind_(kind) {}

SmtpClient::SmtpClient(QSslConfiguration tls, Limits limits, Clock &clock)
    : tls_(std::move(tls)), limits_(limits), clock_(clock), replies_(kReplyByteLimit)
{
}

SmtpClient::~SmtpClient()
{
    // Deleted here while the members used by the socket's handlers still exist; left to QObject,
    // the child would go only after those members were destroyed.
    if (socket_) {
        socket_->abort();
        delete socket_.data();
    }
}

// Picks the error for a wait that cannot go on, from state alone. The order matters: dataSent_
// outranks the socket error, and with neither present the only cause left is an expired limit.
void SmtpClient::failWaiting()
{
    // Once the message was handed over, any break leaves its fate unknown.
    if (dataSent_)
        throw SmtpError(SmtpError::Kind::afterData, QStringLiteral("SMTP connection broke after the message"));
    if (socketError_) {
        switch (*socketError_) {
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            throw SmtpError(SmtpError::Kind::tls, QStringLiteral("TLS handshake failed"));
        default:
            break;
        }
        // A connection that breaks while TLS is being set up never became secure.
        if (socket_ && socket_->mode() != QSslSocket::UnencryptedMode && !encrypted_)
            throw SmtpError(SmtpError::Kind::tls, QStringLiteral("TLS handshake failed"));
        throw SmtpError(SmtpError::Kind::network, QStringLiteral("SMTP connection failed"));
    }
    throw SmtpError(SmtpError::Kind::timeout, QStringLiteral("SMTP server did not answer in time"));
}

void SmtpClient::wake()
{
    // Null between waits, since the signal lives only inside one pass of waitUntil(). Nothing is
    // lost then: the next wait tests its condition before it sleeps.
    if (waker_)
        waker_->fire();
}

void SmtpClient::progress()
{
    progressAt_ = elapsed();
}

qint64 SmtpClient::elapsed() const
{
    return openedAt_.msecsTo(clock_.now());
}

QCoro::Task<void> SmtpClient::waitUntil(std::function<bool()> ready, std::chrono::milliseconds timeout,
                                        bool fromProgress)
{
    const qint64 startedAt = elapsed();
    // The condition is tested before the socket error, so a full reply that arrived just before
    // the connection broke is still delivered.
    while (!ready()) {
        if (socketError_)
            failWaiting();
        // Say the inactivity limit is 20 s and the exchange limit 60 s. With the last bytes moved
        // at 12 s and the time now 15 s, 17 s are left. At 55 s with bytes moved at 54 s,
        // inactivity would allow 19 s, but the exchange limit cuts that to 5 s.
        const qint64 from = fromProgress ? std::max(startedAt, progressAt_) : startedAt;
        const qint64 now = elapsed();
        const auto left = std::min(timeout - std::chrono::milliseconds(now - from),
                                   limits_.exchange - std::chrono::milliseconds(now));
        if (left <= std::chrono::milliseconds(0))
            failWaiting();
        OneShotSignal waker;
        waker_ = &waker;
        // The timer only wakes the loop and does not itself mean failure. If bytes moved in the
        // meantime, the next pass works out a later deadline and sleeps again.
        const auto timer = clock_.schedule(left, false, [&waker] { waker.fire(); });
        auto waiting = waker.wait();
        co_await std::move(waiting);
    }
}

QCoro::Task<SmtpClient::Reply> SmtpClient::readReply()
{
    // The parser keeps answering `complete` until take(), so testing the condition again is
    // harmless. An exception thrown inside it leaves through waitUntil() to the caller.
    auto waiting = waitUntil(
        [this] {
            switch (replies_.next()) {
            case SmtpReplyParser::State::complete:
                return true;
            case SmtpReplyParser::State::incomplete:
                return false;
            case SmtpReplyParser::State::malformed:
                throw SmtpError(dataSent_ ? SmtpError::Kind::afterData : SmtpError::Kind::refused,
                                QStringLiteral("Malformed SMTP reply"));
            case SmtpReplyParser::State::tooLong:
                break;
            }
            throw SmtpError(dataSent_ ? SmtpError::Kind::afterData : SmtpError::Kind::refused,
                            QStringLiteral("SMTP reply too long"));
        },
        limits_.inactivity, true);
    co_await std::move(waiting);
    co_return replies_.take();
}

QCoro::Task<SmtpClient::Reply> SmtpClient::command(QByteArray line)
{
    // The reply is matched to the command by order alone, so a second command must not be written
    // before this reply has been taken.
    socket_->write(line + "\r\n");
    auto reading = readReply();
    co_return co_await std::move(reading);
}

QCoro::Task<void> SmtpClient::hello()
{
    auto ehlo = command("EHLO " + helloName());
    Reply reply = co_await std::move(ehlo);
    // Cleared on each call, so that what the server announced before TLS does not survive the
    // second hello after the upgrade.
    extensions_.clear();
    if (reply.code == 250) {
        for (qsizetype i = 1; i < reply.lines.size(); ++i)
            extensions_ << reply.lines.at(i).toUpper();
        co_return;
    }
    // HELO announces no extensions and the list stays empty. open() then ends with notEncrypted
    // when STARTTLS is needed, or with unsupportedAuthentication under implicit TLS.
    auto helo = command("HELO " + helloName());
    reply = co_await std::move(helo);
    if (reply.code != 250)
        throw SmtpError(SmtpError::Kind::refused, QStringLiteral("SMTP server refused HELO"));
}

QCoro::Task<void> SmtpClient::open(SmtpSettings settings, std::chrono::milliseconds connectTimeout)
{
    // Zero point for elapsed(), and so for the exchange limit; it must be set before the first
    // wait.
    openedAt_ = clock_.now();
    socket_ = new QSslSocket(this);
    socket_->setSslConfiguration(tls_);
    socket_->setPeerVerifyName(settings.host);
    const auto received = [this] {
        if (socket_) {
            const QByteArray bytes = socket_->readAll();
            if (!bytes.isEmpty())
                progress();
            replies_.feed(bytes);
        }
        wake();
    };
    connect(socket_, &QSslSocket::readyRead, this, received);
    connect(socket_, &QSslSocket::encrypted, this, [this, received] {
        // Set before the wake, so that the waiting condition already sees it.
        encrypted_ = true;
        received();
    });
    // Written bytes only move the deadline and wake nobody; the wait notices them when its timer
    // fires.
    connect(socket_, &QAbstractSocket::bytesWritten, this, &SmtpClient::progress);
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, &SmtpClient::progress);
    connect(socket_, &QAbstractSocket::connected, this, [this] {
        socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
        wake();
    });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Keeps the first error, as later ones may only be consequences of it.
        if (!socketError_)
            socketError_ = error;
        wake();
    });

    if (settings.implicitTls) {
        socket_->connectToHostEncrypted(settings.host, settings.port);
        // Covers both the TCP connect and the handshake. With `fromProgress` false, bytes
        // trickling in do not extend the connect limit.
        auto connecting = waitUntil([this] { return encrypted_; }, connectTimeout, false);
        co_await std::move(connecting);
    } else {
        socket_->connectToHost(settings.host, settings.port);
        auto connecting = waitUntil([this] { return socket_->state() == QAbstractSocket::ConnectedState; },
                                    connectTimeout, false);
        co_await std::move(connecting);
    }

    try {
        auto greeting = readReply();
        const Reply reply = co_await std::move(greeting);
        if (reply.code != 220)
            throw SmtpError(SmtpError::Kind::refused, QStringLiteral("SMTP server refused the connection"));
    } catch (const SmtpError &error) {
        // Only a timeout is renamed; a broken connection or a bad reply keeps its own kind.
        if (error.kind() == SmtpError::Kind::timeout)
            throw SmtpError(SmtpError::Kind::noGreeting, QStringLiteral("SMTP server sent no greeting"));
        throw;
    }

    auto greetingHello = hello();
    co_await std::move(greetingHello);
    if (!settings.implicitTls) {
        if (!extensions_.contains("STARTTLS"))
            throw SmtpError(SmtpError::Kind::notEncrypted, QStringLiteral("SMTP server offers no STARTTLS"));
        auto starting = command("STARTTLS");
        const Reply reply = co_await std::move(starting);
        if (reply.code != 220)
            throw SmtpError(SmtpError::Kind::notEncrypted, QStringLiteral("SMTP server refused STARTTLS"));
        // Bytes the server sent after its answer would be read as if they came through TLS.
        if (replies_.holdsBytes() || socket_->bytesAvailable() > 0)
            throw SmtpError(SmtpError::Kind::tls, QStringLiteral("Data after STARTTLS"));
        socket_->startClientEncryption();
        auto handshake = waitUntil([this] { return encrypted_; }, limits_.inactivity, true);
        co_await std::move(handshake);
        auto secureHello = hello();
        co_await std::move(secureHello);
    }
    // Last check before credentials are sent, for both ways of connecting.
    if (!encrypted_)
        throw SmtpError(SmtpError::Kind::notEncrypted, QStringLiteral("SMTP connection is not encrypted"));

    auto authenticating = authenticate(settings);
    co_await std::move(authenticating);
}

QCoro::Task<void> SmtpClient::authenticate(SmtpSettings settings)
{
    QByteArrayList mechanisms;
    for (const QByteArray &extension : extensions_)
        if (extension.startsWith("AUTH ") || extension.startsWith("AUTH="))
            mechanisms += extension.mid(5).simplified().split(' ');

    Reply reply;
    // A token commits to XOAUTH2 and never falls back to the password. Without one, LOGIN is
    // preferred to PLAIN when both are offered.
    if (settings.accessToken) {
        if (!mechanisms.contains("XOAUTH2"))
            throw SmtpError(SmtpError::Kind::unsupportedAuthentication, QStringLiteral("No XOAUTH2"));
        auto sending = command("AUTH XOAUTH2 " + xoauth2InitialResponse(settings.username, *settings.accessToken));
        reply = co_await std::move(sending);
        if (reply.code == 334) {
            // The server explains the refusal in a challenge; an empty answer ends the exchange.
            auto ending = command(QByteArray());
            reply = co_await std::move(ending);
        }
    } else if (mechanisms.contains("LOGIN")) {
        auto starting = command("AUTH LOGIN");
        reply = co_await std::move(starting);
        // Each credential goes out only after a 334 prompt; any other code skips the remaining
        // steps and is judged below.
        if (reply.code == 334) {
            auto user = command(settings.username.toUtf8().toBase64());
            reply = co_await std::move(user);
        }
        if (reply.code == 334) {
            auto password = command(settings.password.toUtf8().toBase64());
            reply = co_await std::move(password);
        }
    } else if (mechanisms.contains("PLAIN")) {
        // The leading NUL leaves the authorization identity empty. User "ann" with password "pw"
        // gives "AGFubgBwdw==".
        const QByteArray plain = ('\0' + settings.username.toUtf8() + '\0' + settings.password.toUtf8()).toBase64();
        auto sending = command("AUTH PLAIN " + plain);
        reply = co_await std::move(sending);
    } else {
        throw SmtpError(SmtpError::Kind::unsupportedAuthentication, QStringLiteral("No usable AUTH mechanism"));
    }
    if (reply.code == 235)
        co_return;
    // A 5xx, or a challenge still open at the end, counts as refused credentials. Other codes,
    // such as a temporary 454, become the general `refused`.
    if (reply.code >= 500 || reply.code == 334)
        throw SmtpError(SmtpError::Kind::authenticationRefused, QStringLiteral("SMTP authentication refused"));
    throw SmtpError(SmtpError::Kind::refused, QStringLiteral("SMTP authentication failed"));
}

QCoro::Task<void> SmtpClient::send(QString from, QStringList recipients, QByteArray message)
{
    // Any address beyond ASCII, the sender's or a recipient's, needs the server's SMTPUTF8.
    QStringList addresses = recipients;
    addresses << from;
    const bool international =
        std::any_of(addresses.cbegin(), addresses.cend(), [](const QString &address) { return !isPrintableAscii(address); });
    if (international && !extensions_.contains("SMTPUTF8"))
        throw SmtpError(SmtpError::Kind::validation, QStringLiteral("Address needs SMTPUTF8"));

    auto mailFrom = command("MAIL FROM:<" + from.toUtf8() + ">" + (international ? " SMTPUTF8" : ""));
    Reply reply = co_await std::move(mailFrom);
    if (reply.code != 250)
        throw SmtpError(SmtpError::Kind::refused, QStringLiteral("Sender refused"));
    for (const QString &recipient : recipients) {
        auto rcpt = command("RCPT TO:<" + recipient.toUtf8() + ">");
        reply = co_await std::move(rcpt);
        // 251 also accepts: the server will forward the mail. One refused recipient stops the
        // whole submission before DATA, so nobody receives it.
        if (reply.code != 250 && reply.code != 251)
            throw SmtpError(SmtpError::Kind::refused, QStringLiteral("Recipient refused"));
    }
    auto data = command("DATA");
    reply = co_await std::move(data);
    if (reply.code != 354)
        throw SmtpError(SmtpError::Kind::refused, QStringLiteral("DATA refused"));
    // Set before the write, so that a break during the upload is already reported as afterData.
    dataSent_ = true;
    socket_->write(dotStuffed(message));
    auto accepted = readReply();
    reply = co_await std::move(accepted);
    // Even a plain refusal gets afterData here, like every other failure past this point.
    if (reply.code != 250)
        throw SmtpError(SmtpError::Kind::afterData, QStringLiteral("Message refused"));
}

QCoro::Task<void> SmtpClient::close()
{
    if (socket_ && !socketError_ && socket_->state() == QAbstractSocket::ConnectedState) {
        try {
            // The wait for the answer still obeys both limits. If the exchange limit is already
            // used up, it ends at once, the error is swallowed and the socket is aborted below.
            auto quitting = command("QUIT");
            co_await std::move(quitting);
        } catch (...) {
        }
    }
    if (socket_)
        socket_->abort();
}

} // namespace corvane
