#pragma once

#include "providers/mail_discovery_rules.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct MailDiscoveryOptions {
    // The trust anchors of every HTTPS fetch.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The public DNS-over-HTTPS resolver, asked in its JSON form.
    QString resolverHost = QStringLiteral("cloudflare-dns.com");
    // One DNS question or one fetch, from start to end: a fetch closes its connection then,
    // however steadily the server keeps sending.
    std::chrono::milliseconds stepLimit = std::chrono::seconds(5);
    // Resolving, connecting, sending, and the wait for each next piece of an answer.
    std::chrono::milliseconds networkLimit = std::chrono::seconds(4);
};

// Finds the IMAP and SMTP settings of an address without the user typing a server: the provider
// table, then the domain's MX hosts, autoconfiguration files, Autodiscover and SRV records. It
// never sends a password. Whoever controls a mail domain chooses the hosts it reaches, so every
// step is bounded in time and size, refuses private destinations and fails quietly; servers the
// domain names are kept only when every address of their names is public, or the user's
// confirmation would send a connection into the local network.
class MailProviderDiscovery : public MailDiscoveryRules {
public:
    // A GET (no body) or POST over HTTPS; none for any failure.
    using HttpsFetcher = std::function<QCoro::Task<std::optional<QString>>(QUrl uri, std::optional<QString> body)>;
    // The answers of one DNS question ("MX" or "SRV").
    using DnsLookup = std::function<QCoro::Task<QStringList>(QString name, QString type)>;
    // The addresses of a host name; none when it has none or cannot be resolved in time.
    using AddressLookup = std::function<QCoro::Task<std::optional<QList<QHostAddress>>>(QString host)>;

    using Options = MailDiscoveryOptions;

    MailProviderDiscovery();
    explicit MailProviderDiscovery(Options options);
    // Replaces the fetcher and the lookups; an empty function keeps the default one.
    MailProviderDiscovery(HttpsFetcher https, DnsLookup lookup, AddressLookup addresses = {}, Options options = {});

    // The first method that finds settings wins; none when nothing is found. An address without
    // a domain is a FormatError "Invalid email".
    QCoro::Task<std::optional<DiscoveredMailSettings>> discover(QString address);

    // Whether every address of both servers is public now. Found settings are checked again when
    // the user confirms them: their names may lead elsewhere by then.
    QCoro::Task<bool> serversArePublic(DiscoveredMailSettings settings) const;

    static DiscoveredMailSettings preset(const MailProviderDefinition &definition, const QString &address);
    // False for loopback, link-local, multicast, private and reserved IPv4 addresses and for IPv6
    // outside global unicast.
    static bool publicAddress(const QHostAddress &address);

    // The default operations.
    static QCoro::Task<std::optional<QString>> https(QUrl uri, std::optional<QString> body, Options options);
    static QCoro::Task<QStringList> lookup(QString name, QString type, HttpsFetcher https, QString resolverHost);
    static QCoro::Task<std::optional<QList<QHostAddress>>> hostAddresses(QString host, std::chrono::milliseconds limit);

private:
    struct Operations;
    static QCoro::Task<QStringList> safeDns(std::shared_ptr<const Operations> operations, QString name, QString type);
    static QCoro::Task<bool> publicServers(std::shared_ptr<const Operations> operations, DiscoveredMailSettings settings);
    static QCoro::Task<std::optional<QString>> safeFetch(std::shared_ptr<const Operations> operations, QUrl uri,
                                                         std::optional<QString> body);
    static QCoro::Task<std::optional<DiscoveredMailSettings>> run(std::shared_ptr<const Operations> operations,
                                                                  QString address, QString domain);

    std::shared_ptr<const Operations> operations_;
};

} // namespace corvane
