#pragma once

#include "core/enum_names.h"
#include "core/json.h"
#include "providers/mail_oauth_tokens.h"

#include <QString>

#include <optional>

namespace corvane {

enum class MailTransportSecurity { tls, startTls };
template <>
struct EnumNames<MailTransportSecurity> {
    static constexpr std::array<std::string_view, 2> names{"tls", "startTls"};
};

// One server: host, port and how the connection is secured. A record that exists passed its
// checks; a failed check is MailFailure(configuration).
class MailServerEndpoint {
public:
    MailServerEndpoint(QString host, int port, MailTransportSecurity security);

    const QString &host() const { return host_; }
    int port() const { return port_; }
    MailTransportSecurity security() const { return security_; }

    Json toJson() const;
    // Missing keys and wrong JSON types fail with the reader's own error, not MailFailure.
    static MailServerEndpoint fromJson(const Json &object);

    friend bool operator==(const MailServerEndpoint &, const MailServerEndpoint &) = default;

private:
    QString host_;
    int port_;
    MailTransportSecurity security_;
};

// Everything one account needs to reach its two servers: the endpoints, the user names and
// passwords, and for OAuth accounts the token set. Kept only in the account's secret slot.
class ImapSmtpAuthorization {
public:
    ImapSmtpAuthorization(MailServerEndpoint imap, MailServerEndpoint smtp, QString imapUsername,
                          QString imapPassword, QString smtpUsername, QString smtpPassword,
                          std::optional<MailOAuthTokens> oauth = std::nullopt);

    // The OAuth form: one user name for both servers, no passwords.
    static ImapSmtpAuthorization oauth(MailServerEndpoint imap, MailOAuthTokens tokens, MailServerEndpoint smtp,
                                       QString username);

    const MailServerEndpoint &imap() const { return imap_; }
    const MailServerEndpoint &smtp() const { return smtp_; }
    const QString &imapUsername() const { return imapUsername_; }
    const QString &imapPassword() const { return imapPassword_; }
    const QString &smtpUsername() const { return smtpUsername_; }
    const QString &smtpPassword() const { return smtpPassword_; }
    const std::optional<MailOAuthTokens> &oauthTokens() const { return oauth_; }

    Json toJson() const;
    // The compact JSON text stored in the account's slot.
    QString toJsonText() const;
    static ImapSmtpAuthorization fromJson(const Json &object);

    friend bool operator==(const ImapSmtpAuthorization &, const ImapSmtpAuthorization &) = default;

private:
    MailServerEndpoint imap_;
    MailServerEndpoint smtp_;
    QString imapUsername_;
    QString imapPassword_;
    QString smtpUsername_;
    QString smtpPassword_;
    std::optional<MailOAuthTokens> oauth_;
};

} // namespace corvane
