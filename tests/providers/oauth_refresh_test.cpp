/*
 * Checks how MailOAuthService renews access tokens, against a real HTTPS token endpoint that runs
 * on loopback inside the test. The fixture builds an old authorization whose expiry is counted
 * from a manual clock, the service posts a refresh form to the endpoint, and the tests read the
 * result, the recorded forms and the in-memory secret store. A test must set the endpoint's status
 * and answer before it calls the service, because the reply is put together when the request
 * arrives.
 */
#include "adapter_fixture.h"
#include "core/mail_failure.h"
#include "providers/mail_oauth.h"
#include "support/manual_clock.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QUrlQuery>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A token endpoint over HTTPS on loopback: answers every POST with the prepared body and keeps
// the form fields it was sent.
class TokenEndpoint : public QObject {
public:
    // Listening starts last, so the certificate, key and connection handler are in place before a
    // client can connect.
    explicit TokenEndpoint(MailPeers &peers)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(QSslCertificate::fromPath(peers.certificate("server.pem")));
        QFile key(peers.certificate("server.key"));
        key.open(QIODevice::ReadOnly);
        configuration.setPrivateKey(QSslKey(&key, QSsl::Rsa));
        // The server asks clients for no certificate. Whether the client accepts the server's
        // certificate is decided by the configuration given to the service.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        // QSslServer offers a socket here only after its TLS handshake, so a client that breaks
        // off the handshake leaves no entry in requests. The loop takes every waiting socket,
        // since one signal may find several.
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, so parallel test runs don't collide. url()
        // reads the chosen port back.
        server_.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const { return QUrl(QStringLiteral("https://localhost:%1/token").arg(server_.serverPort())); }

    // Read at the moment of replying, so a change applies to the next request on the same
    // endpoint.
    int status = 200;
    QByteArray answer;
    // One entry for each complete request, in order of arrival. Nothing clears it, so a test with
    // several calls has to compare sizes.
    QList<QUrlQuery> requests;

private:
    // Gathers one request over as many reads as it takes, records its body, replies and closes. A
    // connection serves a single request.
    void serve(QTcpSocket *socket)
    {
        // Ownership moves from server_ to this object, so the socket lives until the endpoint is
        // destroyed.
        socket->setParent(this);
        // The handler runs once per chunk and needs the bytes of earlier chunks. The lambda's copy
        // of the pointer keeps the buffer alive after serve() returns.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Stays 0 without a Content-Length header, and the body then counts as empty.
            qsizetype length = 0;
            // Lines are split at \n, so each still ends in \r. For "Content-Length: 93\r", mid(15)
            // gives " 93\r" and trimming leaves 93.
            for (const QByteArray &line : buffer->left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank-line separator. With end at 200 and a length of 93, nothing is
            // answered before 297 bytes have arrived.
            if (buffer->size() < end + 4 + length)
                return;
            // Recorded before the reply is written, so a client that has its answer can rely on
            // the form being in the list.
            requests << QUrlQuery(QString::fromUtf8(buffer->mid(end + 4, length)));
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
            // Closes only after the pending reply bytes have been written.
            socket->disconnectFromHost();
        });
    }

    QSslServer server_;
};

class OAuthRefreshTest : public ::testing::Test {
protected:
    // Turns the built-in Google registration into one that may ask for tokens and points it at the
    // loopback endpoint. The scopes stay as built in. The client id and redirect URI match the
    // defaults of authorization(), which the service needs to accept the tokens as its own.
    MailOAuthConfiguration released() const
    {
        MailOAuthConfiguration google = MailOAuthConfiguration::google();
        google.clientId = QStringLiteral("client-1");
        google.redirectUri = QStringLiteral("net.corvane.mail:/oauth");
        google.releaseState = OAuthReleaseState::released;
        google.tokenEndpoint = endpoint_.url();
        return google;
    }

    // Tokens that expire secondsLeft after the manual clock's present; a negative value means
    // already expired. A native session carries no refresh token. The other refresh token holds +,
    // / and =, which have meanings of their own in forms and URLs, so encoding mistakes can show.
    ImapSmtpAuthorization authorization(qint64 secondsLeft, const QString &clientId = QStringLiteral("client-1"),
                                        bool native = false) const
    {
        const MailOAuthTokens tokens(QStringLiteral("google"), QStringLiteral("old-access"), native ? QString() : QStringLiteral("refresh+/=1"),
                                     clock_.now().addSecs(secondsLeft), clientId, QStringLiteral("net.corvane.mail:/oauth"),
                                     native);
        return ImapSmtpAuthorization::oauth({QStringLiteral("imap.gmail.com"), 993, MailTransportSecurity::tls}, tokens,
                                            {QStringLiteral("smtp.gmail.com"), 465, MailTransportSecurity::tls},
                                            QStringLiteral("me@gmail.com"));
    }

    QString refreshedAccess(const MailOAuthService &service, const ImapSmtpAuthorization &old)
    {
        return wait(service.refreshIfNeeded(old, kAccountId, secrets_)).oauthTokens()->accessToken();
    }

    MailPeers &peers_ = MailPeers::instance();
    // Built from peers_, so it must stay declared below it.
    TokenEndpoint endpoint_{peers_};
    ManualClock clock_;
    std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
};

TEST_F(OAuthRefreshTest, BuiltInRegistrationsNeverAskForTokens)
{
    MailOAuthService builtIn(clock_);
    EXPECT_FALSE(builtIn.canAuthorize(QStringLiteral("google")));
    EXPECT_FALSE(builtIn.canAuthorize(QStringLiteral("microsoft")));
    // An unknown provider id falls back to the Microsoft registration.
    EXPECT_EQ(builtIn.config(QStringLiteral("yahoo")).providerId, QStringLiteral("microsoft"));
    EXPECT_EQ(builtIn.config(QStringLiteral("microsoft")).scopes().last(), QStringLiteral("offline_access"));

    // Brackets the renewal limit: with 121 seconds left the authorization comes back unchanged,
    // with 119 the service wants a refresh, which this registration cannot make.
    const ImapSmtpAuthorization fresh = authorization(121, QString());
    EXPECT_EQ(wait(builtIn.refreshIfNeeded(fresh, kAccountId, secrets_)), fresh);
    EXPECT_EQ(failureOf([&] { wait(builtIn.refreshIfNeeded(authorization(119, QString()), kAccountId, secrets_)); }),
              MailFailureCode::authentication);
    EXPECT_EQ(failureOf([&] { wait(builtIn.refreshIfNeeded(authorization(-60, QString()), kAccountId, secrets_)); }),
              MailFailureCode::authentication);
    // Without OAuth tokens there is nothing to renew, so a password authorization passes through
    // unchanged.
    const ImapSmtpAuthorization password({QStringLiteral("imap.qq.com"), 993, MailTransportSecurity::tls},
                                         {QStringLiteral("smtp.qq.com"), 465, MailTransportSecurity::tls},
                                         QStringLiteral("me@qq.com"), QStringLiteral("code"), QStringLiteral("me@qq.com"),
                                         QStringLiteral("code"));
    EXPECT_EQ(wait(builtIn.refreshIfNeeded(password, kAccountId, secrets_)), password);
    EXPECT_TRUE(endpoint_.requests.isEmpty());
    EXPECT_EQ(secrets_->authorizationWrites, 0);
}

TEST_F(OAuthRefreshTest, RefreshGrantStoresTheNewTokens)
{
    const MailOAuthService service(clock_, {released()}, peers_.tls());
    endpoint_.answer = R"({"access_token":"new-access","expires_in":3600,"token_type":"Bearer"})";
    const ImapSmtpAuthorization refreshed = wait(service.refreshIfNeeded(authorization(119), kAccountId, secrets_));
    ASSERT_EQ(endpoint_.requests.size(), 1);
    // Refers into the list, which may move its elements when the next request is added, so don't
    // use it after the second refresh below.
    const QUrlQuery &form = endpoint_.requests.first();
    EXPECT_EQ(form.queryItemValue("grant_type"), QStringLiteral("refresh_token"));
    EXPECT_EQ(form.queryItemValue("refresh_token", QUrl::FullyDecoded), QStringLiteral("refresh+/=1"));
    EXPECT_EQ(form.queryItemValue("client_id"), QStringLiteral("client-1"));
    EXPECT_EQ(form.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("https://mail.google.com/"));

    const MailOAuthTokens &tokens = *refreshed.oauthTokens();
    EXPECT_EQ(tokens.accessToken(), QStringLiteral("new-access"));
    EXPECT_EQ(tokens.refreshToken(), QStringLiteral("refresh+/=1")); // none in the answer: the old one stays
    // The lifetime is counted from the service's clock, with no margin taken off.
    EXPECT_EQ(tokens.expiresAt(), clock_.now().addSecs(3600));
    EXPECT_EQ(tokens.clientId(), QStringLiteral("client-1"));
    EXPECT_EQ(refreshed.imapUsername(), QStringLiteral("me@gmail.com"));
    // What is stored is exactly what the caller gets back.
    EXPECT_EQ(secrets_->authorizations.value(kAccountId), refreshed.toJsonText());

    // This time the answer brings its own refresh token, which must replace the old one.
    endpoint_.answer = R"({"access_token":"newer","refresh_token":"rotated","expires_in":60})";
    const ImapSmtpAuthorization rotated = wait(service.refreshIfNeeded(authorization(0), kAccountId, secrets_));
    EXPECT_EQ(rotated.oauthTokens()->refreshToken(), QStringLiteral("rotated"));
}

TEST_F(OAuthRefreshTest, EveryProblemIsAnAuthenticationFailure)
{
    const MailOAuthService service(clock_, {released()}, peers_.tls());
    // asks tells whether the request should reach the endpoint. Bad answers are found after one
    // request, while tokens of another client and native sessions are refused before any is sent.
    const struct {
        const char *what;
        int status;
        QByteArray answer;
        ImapSmtpAuthorization old;
        bool asks;
    } cases[] = {
        {"no access token", 200, R"({"expires_in":3600})", authorization(10), true},
        {"no expiry", 200, R"({"access_token":"a"})", authorization(10), true},
        {"access token with a line break", 200, R"({"access_token":"a\nb","expires_in":5})", authorization(10), true},
        {"refused grant", 400, R"({"error":"invalid_grant"})", authorization(10), true},
        {"not JSON", 200, "<html>", authorization(10), true},
        {"another client's tokens", 200, R"({"access_token":"a","expires_in":5})", authorization(10, "client-2"), false},
        {"native session", 200, R"({"access_token":"a","expires_in":5})", authorization(10, "client-1", true), false},
    };
    for (const auto &c : cases) {
        endpoint_.status = c.status;
        endpoint_.answer = c.answer;
        // Requests add up over the cases, so each case counts only its own.
        const int before = endpoint_.requests.size();
        EXPECT_EQ(failureOf([&] { wait(service.refreshIfNeeded(c.old, kAccountId, secrets_)); }),
                  MailFailureCode::authentication)
            << c.what;
        EXPECT_EQ(endpoint_.requests.size() - before, c.asks ? 1 : 0) << c.what;
    }
    EXPECT_EQ(secrets_->authorizationWrites, 0);
}

TEST_F(OAuthRefreshTest, UntrustedEndpointIsRefused)
{
    // The default TLS configuration replaces peers_.tls(), and the prepared answer is valid, so
    // only the distrusted certificate can make this refresh fail.
    const MailOAuthService service(clock_, {released()}, QSslConfiguration::defaultConfiguration());
    endpoint_.answer = R"({"access_token":"a","expires_in":5})";
    EXPECT_EQ(failureOf([&] { wait(service.refreshIfNeeded(authorization(10), kAccountId, secrets_)); }),
              MailFailureCode::authentication);
    EXPECT_TRUE(endpoint_.requests.isEmpty());
}

} // namespace
