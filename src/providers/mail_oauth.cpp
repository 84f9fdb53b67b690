/*
 * Decides whether an account's access token can still be used for a connection and, if not, trades
 * its refresh token for a new one at the provider's token endpoint. refreshIfNeeded is the way in:
 * it checks the expiry time, matches the tokens with the registration that config finds, lets
 * requestTokens do the POST, and writes the result to the secret store before handing it back.
 * Exceptions from the request, the token checks and the store all leave as the same authentication
 * failure. The service keeps no state per account.
 */
#include "providers/mail_oauth.h"

#include "core/mail_failure.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace corvane {

namespace {
// A token with 119 seconds left is refreshed and one with 121 seconds left is used as it is, so a
// connection does not start with a token about to expire.
constexpr auto kRefreshMargin = std::chrono::seconds(120);
constexpr int kTokenRequestTimeoutMs = 20000;
constexpr qint64 kTokenAnswerByteLimit = 64 * 1024;

[[noreturn]] void authenticationFailure()
{
    throw MailFailure(MailFailureCode::authentication);
}
} // namespace

QStringList MailOAuthConfiguration::scopes() const
{
    if (providerId == QLatin1String("google"))
        return {QStringLiteral("https://mail.google.com/")};
    return {QStringLiteral("https://outlook.office.com/IMAP.AccessAsUser.All"),
            QStringLiteral("https://outlook.office.com/SMTP.Send"), QStringLiteral("offline_access")};
}

bool MailOAuthConfiguration::valid() const
{
    // The state is tested first, so an unconfigured registration is refused even when its other
    // fields are filled in. The token endpoint must be https because the refresh token is posted
    // to it; the authorization endpoint is not examined here.
    if (releaseState == OAuthReleaseState::unconfigured)
        return false;
    if (providerId != QLatin1String("google") && providerId != QLatin1String("microsoft"))
        return false;
    const QUrl redirect(redirectUri, QUrl::StrictMode);
    return !clientId.isEmpty() && redirect.isValid() && !redirect.isRelative() && tokenEndpoint.isValid() &&
           tokenEndpoint.scheme() == QLatin1String("https");
}

MailOAuthConfiguration MailOAuthConfiguration::google()
{
    return {QStringLiteral("google"), QString(), QString(), OAuthReleaseState::unconfigured,
            QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
            QUrl(QStringLiteral("https://oauth2.googleapis.com/token"))};
}

MailOAuthConfiguration MailOAuthConfiguration::microsoft()
{
    return {QStringLiteral("microsoft"), QString(), QString(), OAuthReleaseState::unconfigured,
            QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize")),
            QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"))};
}

MailOAuthService::MailOAuthService(const Clock &clock)
    : MailOAuthService(clock, {MailOAuthConfiguration::google(), MailOAuthConfiguration::microsoft()},
                       QSslConfiguration::defaultConfiguration())
{
}

// Only the address of the clock is kept, so the clock must outlive the service.
MailOAuthService::MailOAuthService(const Clock &clock, QList<MailOAuthConfiguration> configurations,
                                   QSslConfiguration tls)
    : clock_(&clock), configurations_(std::move(configurations)), tls_(std::move(tls))
{
}

MailOAuthConfiguration MailOAuthService::config(const QString &providerId) const
{
    const QString wanted = providerId == QLatin1String("google") ? QStringLiteral("google") : QStringLiteral("microsoft");
    // The first registration with the wanted id wins. A list without one falls through to the
    // built-in registration, which is unconfigured and so fails valid().
    for (const auto &configuration : configurations_)
        if (configuration.providerId == wanted)
            return configuration;
    return wanted == QLatin1String("google") ? MailOAuthConfiguration::google() : MailOAuthConfiguration::microsoft();
}

bool MailOAuthService::canAuthorize(const QString &providerId) const
{
    return config(providerId).valid();
}

QCoro::Task<ImapSmtpAuthorization> MailOAuthService::refreshIfNeeded(ImapSmtpAuthorization authorization,
                                                                      QString accountId,
                                                                      std::shared_ptr<AccountSecretStore> secrets) const
{
    if (!authorization.oauthTokens())
        co_return authorization;
    const MailOAuthTokens tokens = *authorization.oauthTokens();
    if (tokens.expiresAt() > clock_->now().addSecs(kRefreshMargin.count()))
        co_return authorization;

    // This comes after the expiry test, so a native Google session still works until its token
    // nears expiry. It cannot be refreshed here, since such a session may have been built without
    // a refresh token.
    if (tokens.nativeGoogleSession() || !canAuthorize(tokens.providerId()))
        authenticationFailure();
    const MailOAuthConfiguration configuration = config(tokens.providerId());
    // A refresh token belongs to the client it was issued to, so tokens from another client id or
    // redirect address are refused before anything is sent.
    if (tokens.clientId() != configuration.clientId || tokens.redirectUri() != configuration.redirectUri)
        authenticationFailure();

    try {
        auto requesting = requestTokens(configuration, tokens.refreshToken());
        const TokenAnswer answer = co_await std::move(requesting);
        // The answer may leave out a new refresh token, and then the old one stays in use. The
        // constructor checks the values again, so an empty access token throws and ends as an
        // authentication failure too.
        const MailOAuthTokens refreshed(tokens.providerId(), answer.accessToken,
                                        answer.refreshToken.value_or(tokens.refreshToken()), answer.expiresAt,
                                        configuration.clientId, configuration.redirectUri, false);
        const ImapSmtpAuthorization updated =
            ImapSmtpAuthorization::oauth(authorization.imap(), refreshed, authorization.smtp(),
                                         authorization.imapUsername());
        // The new tokens are stored before they are returned. If the write throws, the caller gets
        // the failure and not tokens that exist only in memory.
        auto storing = secrets->writeProviderAuthorization(accountId, updated.toJsonText());
        co_await std::move(storing);
        co_return updated;
    } catch (...) {
    }
    authenticationFailure();
}

QCoro::Task<MailOAuthService::TokenAnswer> MailOAuthService::requestTokens(MailOAuthConfiguration configuration,
                                                                           QString refreshToken) const
{
    QNetworkAccessManager network;
    QNetworkRequest request(configuration.tokenEndpoint);
    request.setSslConfiguration(tls_);
    // A redirect is not followed, so the form with the refresh token goes to the configured
    // endpoint alone; a 3xx answer then fails the test for status 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTokenRequestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QByteArray form;
    const auto add = [&form](const char *key, const QString &value) {
        if (!form.isEmpty())
            form += '&';
        form += key;
        form += '=';
        // Encoding keeps characters such as & and = inside a value from splitting the form; the
        // space between two scopes becomes %20.
        form += QUrl::toPercentEncoding(value);
    };
    add("grant_type", QStringLiteral("refresh_token"));
    add("refresh_token", refreshToken);
    add("client_id", configuration.clientId);
    add("scope", configuration.scopes().join(QLatin1Char(' ')));
    // Declared after the manager, so the reply is destroyed before the manager that is its parent.
    std::unique_ptr<QNetworkReply> reply(network.post(request, form));
    QNetworkReply *raw = reply.get();
    // Aborting sets an error on the reply, which the check after the wait turns into a failure.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64) {
        if (received > kTokenAnswerByteLimit)
            raw->abort();
    });
    // This bounds the whole wait to 21 seconds, whereas the transfer timeout starts again whenever
    // bytes move.
    auto finishing = qCoro(raw).waitForFinished(std::chrono::milliseconds(kTokenRequestTimeoutMs + 1000));
    co_await std::move(finishing);
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (raw->error() != QNetworkReply::NoError || status != 200)
        authenticationFailure();
    // Reading one byte past the limit tells a body of exactly 65536 bytes, which passes, from a
    // longer one.
    const QByteArray body = raw->read(kTokenAnswerByteLimit + 1);
    if (body.size() > kTokenAnswerByteLimit)
        authenticationFailure();
    // With exceptions switched off, malformed JSON gives a discarded value, which is not an object
    // and fails the next check.
    const Json answer = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string() ||
        !answer.contains("expires_in") || !answer["expires_in"].is_number() || answer["expires_in"].get<double>() <= 0)
        authenticationFailure();
    TokenAnswer result;
    result.accessToken = fromUtf8String(answer["access_token"].get<std::string>());
    // The lifetime counts from the arrival of the answer, and a fraction is cut off: 3599.9 adds
    // 3599 seconds.
    result.expiresAt = clock_->now().addSecs(static_cast<qint64>(answer["expires_in"].get<double>()));
    if (answer.contains("refresh_token") && answer["refresh_token"].is_string())
        result.refreshToken = fromUtf8String(answer["refresh_token"].get<std::string>());
    co_return result;
}

} // namespace corvane
