#pragma once

#include "providers/imap_smtp_configuration.h"
#include "providers/mail_provider_registry.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Server settings found for one address.
struct DiscoveredMailSettings {
    std::optional<MailServerEndpoint> imap;
    std::optional<MailServerEndpoint> smtp;
    QString imapUsername;
    QString smtpUsername;
    // The table row when the settings come from the provider table.
    std::optional<MailProviderDefinition> provider;
};

// How discovery reads what a mail domain publishes: autoconfiguration files, Autodiscover
// answers, the resolver's JSON answers and SRV records. Everything here is pure, has no network
// and treats its input as hostile.
struct MailDiscoveryRules {
    // The most any answer may hold: bytes received, characters of XML.
    static constexpr qsizetype kAnswerLimit = 262144;

    static std::optional<DiscoveredMailSettings> parseAutoconfig(const QString &xml, const QString &address);
    static std::optional<DiscoveredMailSettings> parseAutodiscover(const QString &xml, const QString &address);
    // A name discovery may contact: a public DNS name, never an address literal, a local or
    // reserved name, or one of the product's own.
    static bool publicHost(const QString &host);
    // The "data" texts of the resolver's answer of the given record type; anything malformed
    // gives none.
    static QStringList dnsAnswers(const QString &json, const QString &type);
    // The first SRV record (by priority) that names a usable endpoint.
    static std::optional<MailServerEndpoint> srv(const QStringList &records, MailTransportSecurity security);

protected:
    static std::optional<MailServerEndpoint> endpoint(const QString &host, const QString &port, const QString &socket);
    static std::optional<QString> username(const QString &pattern, const QString &address);
};

} // namespace corvane
