#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QString>

namespace corvane {

// An OAuth account's token set. A failed check is MailFailure(configuration).
class MailOAuthTokens {
public:
    MailOAuthTokens(QString providerId, QString accessToken, QString refreshToken, QDateTime expiresAt,
                    QString clientId, QString redirectUri, bool nativeGoogleSession = false);

    bool nativeGoogleSession() const { return nativeGoogleSession_; }
    const QString &providerId() const { return providerId_; }
    const QString &accessToken() const { return accessToken_; }
    const QString &refreshToken() const { return refreshToken_; }
    const QDateTime &expiresAt() const { return expiresAt_; }
    const QString &clientId() const { return clientId_; }
    const QString &redirectUri() const { return redirectUri_; }

    Json toJson() const;
    static MailOAuthTokens fromJson(const Json &object);

    friend bool operator==(const MailOAuthTokens &, const MailOAuthTokens &) = default;

private:
    bool nativeGoogleSession_;
    QString providerId_;
    QString accessToken_;
    QString refreshToken_;
    QDateTime expiresAt_;
    QString clientId_;
    QString redirectUri_;
};

// The SASL XOAUTH2 initial response for IMAP and SMTP, Base64 encoded:
// "user=" user ^A "auth=Bearer " token ^A ^A.
QByteArray xoauth2InitialResponse(const QString &user, const QString &accessToken);

// UTC ISO-8601 with milliseconds and "Z", e.g. 2026-01-31T08:15:00.000Z.
QString formatExpiryTime(const QDateTime &time);
// Any ISO-8601 time, honouring a zone suffix; unreadable text is a FormatError.
QDateTime parseExpiryTime(const QString &text);

} // namespace corvane
