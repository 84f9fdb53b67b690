#pragma once

#include "core/clock.h"
#include "providers/imap_smtp_configuration.h"
#include "security/account_secret_store.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace corvane {

enum class OAuthReleaseState { unconfigured, released };

// One provider's OAuth client registration. Both built-in registrations are unconfigured, so
// this build never asks a provider for a token.
struct MailOAuthConfiguration {
    QString providerId;
    QString clientId;
    QString redirectUri;
    OAuthReleaseState releaseState = OAuthReleaseState::unconfigured;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;

    QStringList scopes() const;
    // Released, for Google or Microsoft, with a client id and an absolute redirect address.
    bool valid() const;

    static MailOAuthConfiguration google();
    static MailOAuthConfiguration microsoft();
};

// Keeps an OAuth account's access token fresh before each server connection.
class MailOAuthService {
public:
    explicit MailOAuthService(const Clock &clock = Clock::system());
    // Other registrations and TLS trust than the built-in ones; only tests make these.
    MailOAuthService(const Clock &clock, QList<MailOAuthConfiguration> configurations, QSslConfiguration tls);

    // The Google registration for "google", the Microsoft one for anything else.
    MailOAuthConfiguration config(const QString &providerId) const;
    bool canAuthorize(const QString &providerId) const;

    // The authorization to connect with: unchanged, or refreshed and already stored. Every
    // problem is MailFailure(authentication); the stored authorization changes only on success.
    QCoro::Task<ImapSmtpAuthorization> refreshIfNeeded(ImapSmtpAuthorization authorization, QString accountId,
                                                       std::shared_ptr<AccountSecretStore> secrets) const;

private:
    struct TokenAnswer {
        QString accessToken;
        QDateTime expiresAt;
        std::optional<QString> refreshToken;
    };
    QCoro::Task<TokenAnswer> requestTokens(MailOAuthConfiguration configuration, QString refreshToken) const;

    const Clock *clock_;
    QList<MailOAuthConfiguration> configurations_;
    QSslConfiguration tls_;
};

} // namespace corvane
