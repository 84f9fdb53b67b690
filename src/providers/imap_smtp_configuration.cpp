/*
 * Checks the connection data of one mail account and turns it into JSON and back. Both
 * constructors move their arguments into the members first and then test the members, throwing
 * MailFailure(configuration) on a bad value. Reading ends in the same constructors, so a stored
 * record is checked again whenever it is loaded, while a record of the wrong shape fails earlier
 * with another error. The text form carries passwords and tokens as they are, so it must be
 * handled as a secret.
 */
#include "providers/imap_smtp_configuration.h"

#include "core/errors.h"
#include "core/mail_failure.h"

#include <QRegularExpression>

namespace corvane {

namespace {
// The whole host has to match. The colon lets "2001:db8::1" through, but "::1" and "[::1]" fail on
// their first character, and a name with non-ASCII letters fails too.
const QRegularExpression kHostPattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9.:-]*")));
constexpr qsizetype kHostCharacterLimit = 253;
constexpr qsizetype kCredentialCharacterLimit = 4096;

void require(bool condition)
{
    if (!condition)
        throw MailFailure(MailFailureCode::configuration);
}

bool isCredential(const QString &value, bool mayBeEmpty)
{
    if (value.isEmpty())
        return mayBeEmpty;
    if (value.size() > kCredentialCharacterLimit)
        return false;
    // CR and LF end a command line in IMAP and SMTP, and NUL separates the fields of a SASL PLAIN
    // login, so none of them may stand inside a credential.
    return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')) && !value.contains(QChar(0));
}
} // namespace

MailServerEndpoint::MailServerEndpoint(QString host, int port, MailTransportSecurity security)
    : host_(std::move(host)), port_(port), security_(security)
{
    require(!host_.isEmpty() && host_.size() <= kHostCharacterLimit && kHostPattern.match(host_).hasMatch());
    require(port_ >= 1 && port_ <= 65535);
}

Json MailServerEndpoint::toJson() const
{
    Json object = Json::object();
    object["host"] = toUtf8String(host_);
    object["port"] = port_;
    object["security"] = toUtf8String(enumName(security_));
    return object;
}

MailServerEndpoint MailServerEndpoint::fromJson(const Json &object)
{
    const QString host = jsonText(object, "host");
    // Stays 64 bits wide until the range test below: cast straight to int, 4294968289 would wrap
    // to the valid port 993.
    const qint64 port = jsonInteger(object, "port");
    const auto security = enumFromName<MailTransportSecurity>(jsonText(object, "security"));
    if (!security)
        throw FormatError(QStringLiteral("Unknown transport security"));
    // Out-of-range ports reach the constructor as 0 and fail its check.
    return MailServerEndpoint(host, port >= 1 && port <= 65535 ? static_cast<int>(port) : 0, *security);
}

ImapSmtpAuthorization::ImapSmtpAuthorization(MailServerEndpoint imap, MailServerEndpoint smtp, QString imapUsername,
                                             QString imapPassword, QString smtpUsername, QString smtpPassword,
                                             std::optional<MailOAuthTokens> oauth)
    : imap_(std::move(imap)), smtp_(std::move(smtp)), imapUsername_(std::move(imapUsername)),
      imapPassword_(std::move(imapPassword)), smtpUsername_(std::move(smtpUsername)),
      smtpPassword_(std::move(smtpPassword)), oauth_(std::move(oauth))
{
    const bool hasTokens = oauth_.has_value();
    require(isCredential(imapUsername_, false) && isCredential(smtpUsername_, false));
    // Tokens only make an empty password acceptable; one that is present must still pass the other
    // checks.
    require(isCredential(imapPassword_, hasTokens) && isCredential(smtpPassword_, hasTokens));
}

ImapSmtpAuthorization ImapSmtpAuthorization::oauth(MailServerEndpoint imap, MailOAuthTokens tokens,
                                                   MailServerEndpoint smtp, QString username)
{
    // The user name is copied for both servers: the order in which arguments are evaluated is not
    // fixed, so moving it into one could leave the other empty. The empty passwords pass because
    // tokens are present.
    return ImapSmtpAuthorization(std::move(imap), std::move(smtp), username, QString(), username, QString(),
                                 std::move(tokens));
}

Json ImapSmtpAuthorization::toJson() const
{
    Json object = Json::object();
    object["imap"] = imap_.toJson();
    object["smtp"] = smtp_.toJson();
    object["imap_username"] = toUtf8String(imapUsername_);
    object["imap_password"] = toUtf8String(imapPassword_);
    object["smtp_username"] = toUtf8String(smtpUsername_);
    object["smtp_password"] = toUtf8String(smtpPassword_);
    // Without tokens the key is left out; fromJson() reads a missing key and a null alike as no
    // tokens.
    if (oauth_)
        object["oauth"] = oauth_->toJson();
    return object;
}

QString ImapSmtpAuthorization::toJsonText() const
{
    return fromUtf8String(toJson().dump());
}

ImapSmtpAuthorization ImapSmtpAuthorization::fromJson(const Json &object)
{
    if (!object.is_object())
        throw TypeError(QStringLiteral("Authorization is not an object"));
    std::optional<MailOAuthTokens> tokens;
    if (object.contains("oauth") && !object.at("oauth").is_null())
        tokens = MailOAuthTokens::fromJson(object.at("oauth"));
    if (!object.contains("imap") || !object.contains("smtp"))
        throw TypeError(QStringLiteral("Missing endpoint"));
    return ImapSmtpAuthorization(MailServerEndpoint::fromJson(object.at("imap")),
                                 MailServerEndpoint::fromJson(object.at("smtp")), jsonText(object, "imap_username"),
                                 jsonText(object, "imap_password"), jsonText(object, "smtp_username"),
                                 jsonText(object, "smtp_password"), std::move(tokens));
}

} // namespace corvane
