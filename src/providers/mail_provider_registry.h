#pragma once

#include "core/enum_names.h"
#include "providers/imap_smtp_configuration.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

enum class MailAuthentication { googleOAuth, microsoftOAuth, appPassword, password };
template <>
struct EnumNames<MailAuthentication> {
    static constexpr std::array<std::string_view, 4> names{"googleOAuth", "microsoftOAuth", "appPassword",
                                                          "password"};
};

// One mail service the client knows by name.
struct MailProviderDefinition {
    QString id;
    QString name;
    QStringList domains;
    MailAuthentication authentication = MailAuthentication::password;
    std::optional<QString> imapHost;
    std::optional<QString> smtpHost;
    std::optional<QString> helpUrl;
    std::optional<QString> family;
    int smtpPort = 0;
    MailTransportSecurity smtpSecurity = MailTransportSecurity::tls;

    // Only for rows with both hosts; callers test first.
    MailServerEndpoint imap() const;
    MailServerEndpoint smtp() const;
    // Every provider signs in with the whole address as typed.
    QString incomingUsername(const QString &address) const { return address; }
    bool availableForNewAccounts() const;
};

// The built-in provider table, in its fixed order.
class MailProviderRegistry {
public:
    static const QList<MailProviderDefinition> &providers();
    static const MailProviderDefinition *byId(const QString &id);
    // The lower-cased domain of a well-formed address (at least two labels), or nothing.
    static std::optional<QString> emailDomain(const QString &address);
    static const MailProviderDefinition *detect(const QString &address);
    // Google or Microsoft when one of the MX hosts (in order) belongs to their mail exchangers.
    static const MailProviderDefinition *fromMxHosts(const QStringList &hosts);
    // The providers a user may pick for a new account: no OAuth ones.
    static QList<const MailProviderDefinition *> selectableProviders();

    // Display hints name providers by their own short types ("163", "gmail", "imap"). The hint
    // type of a provider id, and the provider id of a hint type; a name without a counterpart
    // comes back as it was, so a hint rule refuses it where one applies.
    static QString hintProviderType(const QString &providerId);
    static QString providerIdOfHintType(const QString &hintType);
};

} // namespace corvane
