/*
 * Holds an OAuth token set that is checked once, in the constructor, and converts it to and from
 * the JSON kept in storage. fromJson builds through that same constructor, so stored data meets
 * the same rules as a fresh answer. Expiry times are kept in UTC, in memory and as text.
 */
#include "providers/mail_oauth_tokens.h"

#include "core/errors.h"
#include "core/mail_failure.h"

namespace corvane {

namespace {
constexpr qsizetype kTokenCharacterLimit = 8192;

bool isToken(const QString &text)
{
    if (text.isEmpty() || text.size() > kTokenCharacterLimit)
        return false;
    // Control characters are refused because ^A separates the fields of the XOAUTH2 response; one
    // inside a token would end its field early.
    for (QChar c : text)
        if (c.unicode() <= 0x1F)
            return false;
    return true;
}
} // namespace

MailOAuthTokens::MailOAuthTokens(QString providerId, QString accessToken, QString refreshToken, QDateTime expiresAt,
                                 QString clientId, QString redirectUri, bool nativeGoogleSession)
    : nativeGoogleSession_(nativeGoogleSession), providerId_(std::move(providerId)),
      accessToken_(std::move(accessToken)), refreshToken_(std::move(refreshToken)),
      expiresAt_(expiresAt.toUTC()), clientId_(std::move(clientId)), redirectUri_(std::move(redirectUri))
{
    // The checks read the members, since the parameters have been moved from by now.
    const bool knownProvider = providerId_ == QLatin1String("google") || providerId_ == QLatin1String("microsoft");
    if (!knownProvider || !isToken(accessToken_) || (!nativeGoogleSession_ && !isToken(refreshToken_)) ||
        !expiresAt_.isValid())
        throw MailFailure(MailFailureCode::configuration);
}

Json MailOAuthTokens::toJson() const
{
    Json object = Json::object();
    object["native_google_session"] = nativeGoogleSession_;
    object["provider_id"] = toUtf8String(providerId_);
    object["access_token"] = toUtf8String(accessToken_);
    object["refresh_token"] = toUtf8String(refreshToken_);
    object["expires_at"] = toUtf8String(formatExpiryTime(expiresAt_));
    object["client_id"] = toUtf8String(clientId_);
    object["redirect_uri"] = toUtf8String(redirectUri_);
    return object;
}

MailOAuthTokens MailOAuthTokens::fromJson(const Json &object)
{
    // Data without the native_google_session flag counts as an ordinary session and therefore
    // needs a refresh token.
    return MailOAuthTokens(jsonText(object, "provider_id"), jsonText(object, "access_token"),
                           jsonText(object, "refresh_token"), parseExpiryTime(jsonText(object, "expires_at")),
                           jsonText(object, "client_id"), jsonText(object, "redirect_uri"),
                           jsonOptionalBool(object, "native_google_session").value_or(false));
}

QByteArray xoauth2InitialResponse(const QString &user, const QString &accessToken)
{
    // The ^A literal stands apart from "auth" because a hex escape takes in following hex digits:
    // joined together, the "a" would become part of the escape.
    return ("user=" + user.toUtf8() + "\x01" + "auth=Bearer " + accessToken.toUtf8() + "\x01\x01").toBase64();
}

QString formatExpiryTime(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QDateTime parseExpiryTime(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        throw FormatError(QStringLiteral("Invalid expiry time"));
    return time.toUTC();
}

} // namespace corvane
