/*
 * Finds the IMAP and SMTP servers for a mail address by trying sources in a fixed order: the
 * provider table, the domain's MX hosts, autoconfiguration files, Autodiscover, then SRV records.
 * discover hands over to run, which stops at the first source that gives usable settings. Settings
 * read from published answers must also pass publicServers, while table rows skip that check.
 * Fetches and DNS questions go through safeFetch and safeDns, which turn failures and timeouts
 * into empty answers so that the next source gets its turn. The network calls sit in a shared
 * Operations object and can be replaced by the caller.
 */
#include "providers/mail_provider_discovery.h"

#include "core/errors.h"
#include "core/one_shot_signal.h"
#include "core/with_timeout.h"
#include "providers/http_response_reader.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

namespace corvane {

namespace {

// The pattern is anchored, so the whole name has to match. The underscore is needed for SRV names
// such as _imaps._tcp.
const QRegularExpression kDnsName(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]+")));
const QString kAutodiscoverRequest = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/requestschema/2006\">"
    "<Request><EMailAddress>%1</EMailAddress>"
    "<AcceptableResponseSchema>http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a"
    "</AcceptableResponseSchema></Request></Autodiscover>");
constexpr quint16 kHttpsPort = 443;
// A fetch ends itself at the step limit; the step's own timer, this much later, is there for
// fetchers that do not.
constexpr std::chrono::milliseconds kStepGrace(250);

QUrl httpsUrl(const QString &host, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    return url;
}

bool inRange(quint32 address, quint32 network, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (network & mask);
}

// One HTTPS exchange over a socket of its own: it ends once, with the body or with nothing, and
// closes the socket when it ends. Two timers end it: the network limit, which starts again with
// each piece of the answer, and the deadline, which nothing moves.
class HttpsExchange : public QObject {
public:
    HttpsExchange(const MailProviderDiscovery::Options &options, QDeadlineTimer deadline)
        : reader_(MailDiscoveryRules::kAnswerLimit)
    {
        limit_ = options.networkLimit;
        for (QTimer *timer : {&timer_, &deadline_}) {
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this] { finish(std::nullopt); });
        }
        // Takes what is left of the step's time, so time already spent on resolving the host
        // counts against the exchange.
        deadline_.start(std::chrono::milliseconds(deadline.remainingTime()));
    }

    OneShotSignal &ended() { return ended_; }
    const std::optional<QString> &result() const { return result_; }

    void start(const QHostAddress &address, const QString &host, QByteArray request,
               const QSslConfiguration &tls)
    {
        request_ = std::move(request);
        socket_ = new QSslSocket(this);
        socket_->setProxy(QNetworkProxy::NoProxy);
        socket_->setSslConfiguration(tls);
        socket_->setReadBufferSize(65536);
        // The request is written only once the handshake is done, so nothing of it leaves before
        // the certificate has been verified for the host.
        connect(socket_, &QSslSocket::encrypted, this, [this] {
            unwritten_ = request_.size();
            timer_.start(limit_);
            socket_->write(request_);
        });
        // This signal counts bytes after encryption, which are more than the request's own, so the
        // counter can drop below zero and is compared with <= 0.
        connect(socket_, &QSslSocket::encryptedBytesWritten, this, [this](qint64 written) {
            unwritten_ -= written;
            if (unwritten_ <= 0)
                timer_.start(limit_);
        });
        // An answer that begins before the request has gone out cannot be a reply to it and ends
        // the exchange with nothing.
        connect(socket_, &QSslSocket::readyRead, this, [this] {
            if (unwritten_ > 0)
                return finish(std::nullopt);
            timer_.start(limit_);
            // In a state other than complete or refused, the exchange stays open and waits for
            // more data.
            const auto state = reader_.feed(socket_->readAll());
            if (state == HttpResponseReader::State::complete)
                finish(reader_.text());
            else if (state == HttpResponseReader::State::refused)
                finish(std::nullopt);
        });
        // A server may mark the end of its body by closing the connection. The remaining bytes are
        // fed first, then close() lets the reader decide whether the answer is whole. Other
        // errors, a failed certificate check among them, give nothing.
        connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError && unwritten_ <= 0 && socket_->isEncrypted()) {
                reader_.feed(socket_->readAll());
                finish(reader_.close() == HttpResponseReader::State::complete ? reader_.text() : std::nullopt);
            } else {
                finish(std::nullopt);
            }
        });
        timer_.start(limit_);
        // The checked address itself, so that no second resolution can pick another one; the
        // certificate is verified for the host name.
        socket_->connectToHostEncrypted(address.toString(), kHttpsPort, host);
    }

    // Timers, socket errors and data can all lead here, and the first call wins. The result is set
    // before ended_ fires because the waiting coroutine reads it on waking. The socket is
    // disconnected before abort() so that its closing signals do not come back into this object.
    void finish(std::optional<QString> result)
    {
        if (ended_.fired())
            return;
        result_ = std::move(result);
        timer_.stop();
        deadline_.stop();
        if (socket_) {
            socket_->disconnect(this);
            socket_->abort();
        }
        ended_.fire();
    }

private:
    std::chrono::milliseconds limit_;
    QTimer timer_;
    QTimer deadline_;
    // Null until start() runs; afterwards owned by this object as its QObject parent.
    QSslSocket *socket_ = nullptr;
    QByteArray request_;
    // Bytes of the request still to be sent. It is zero until the handshake ends, which is why the
    // close handler also asks whether the socket is encrypted.
    qint64 unwritten_ = 0;
    HttpResponseReader reader_;
    OneShotSignal ended_;
    std::optional<QString> result_;
};

// The exchange connects directly to an address it has checked, which a proxy would make
// impossible, so https() gives up on hosts for which the system names a real proxy.
bool proxyConfigured(const QString &host)
{
    const QNetworkProxyQuery query(host, kHttpsPort, QStringLiteral("https"), QNetworkProxyQuery::TcpSocket);
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::proxyForQuery(query))
        if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy)
            return true;
    return false;
}

} // namespace

// Constant once built and held by shared pointer, so running searches can share it and keep it
// alive without locking or copying.
struct MailProviderDiscovery::Operations {
    HttpsFetcher https;
    DnsLookup lookup;
    AddressLookup addresses;
    Options options;
};

MailProviderDiscovery::MailProviderDiscovery() : MailProviderDiscovery(Options{}) {}

MailProviderDiscovery::MailProviderDiscovery(Options options) : MailProviderDiscovery({}, {}, {}, std::move(options)) {}

MailProviderDiscovery::MailProviderDiscovery(HttpsFetcher https, DnsLookup lookup, AddressLookup addresses,
                                             Options options)
{
    // The fetcher is settled first because the default lookup below captures it: a caller that
    // replaces only the fetcher also receives the resolver's queries through it.
    if (!https)
        https = [options](QUrl uri, std::optional<QString> body) {
            return MailProviderDiscovery::https(std::move(uri), std::move(body), options);
        };
    if (!lookup)
        lookup = [https, resolver = options.resolverHost](QString name, QString type) {
            return MailProviderDiscovery::lookup(std::move(name), std::move(type), https, resolver);
        };
    if (!addresses)
        addresses = [limit = options.networkLimit](QString host) {
            return MailProviderDiscovery::hostAddresses(std::move(host), limit);
        };
    operations_ = std::make_shared<const Operations>(
        Operations{std::move(https), std::move(lookup), std::move(addresses), std::move(options)});
}

DiscoveredMailSettings MailProviderDiscovery::preset(const MailProviderDefinition &definition, const QString &address)
{
    DiscoveredMailSettings settings;
    // A row that lacks either host gives no endpoints at all, only the usernames and the row
    // itself, so callers must not count on imap and smtp being set.
    if (definition.imapHost && definition.smtpHost) {
        settings.imap = definition.imap();
        settings.smtp = definition.smtp();
    }
    settings.imapUsername = definition.incomingUsername(address);
    settings.smtpUsername = address;
    settings.provider = definition;
    return settings;
}

bool MailProviderDiscovery::publicAddress(const QHostAddress &address)
{
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isMulticast())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = address.toIPv4Address();
        const quint32 first = value >> 24;
        // Refuses 0.x, 10.x and 127.x, and from 224 upwards the multicast and reserved blocks.
        if (first == 0 || first == 10 || first == 127 || first >= 224)
            return false;
        return !inRange(value, 0xA9FE0000, 16) && !inRange(value, 0xAC100000, 12) && !inRange(value, 0xC0A80000, 16)
               && !inRange(value, 0x64400000, 10);
    }
    // Accepts 2000::/3, whose top three bits are 001. A first byte of 0xFD masks to 0xE0 and is
    // refused, as is an IPv4-mapped address, whose first byte is 0.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return (address.toIPv6Address()[0] & 0xE0) == 0x20;
    return false;
}

QCoro::Task<std::optional<QString>> MailProviderDiscovery::https(QUrl uri, std::optional<QString> body, Options options)
{
    const QString host = uri.host();
    // A port written into the URL is refused even when it is 443, since the connection goes to the
    // fixed HTTPS port; user information is refused too.
    if (!uri.isValid() || uri.scheme() != QLatin1String("https") || !publicHost(host) || uri.port() != -1
        || !uri.userInfo().isEmpty())
        co_return std::nullopt;
    if (proxyConfigured(host))
        co_return std::nullopt; // Proxy unsupported
    // One deadline covers resolving and the exchange together, so a slow lookup leaves less time
    // for the answer.
    const QDeadlineTimer deadline(options.stepLimit, Qt::PreciseTimer);
    auto resolving = hostAddresses(host, std::min(options.networkLimit, std::chrono::milliseconds(deadline.remainingTime())));
    const auto addresses = co_await std::move(resolving);
    if (!addresses || addresses->isEmpty())
        co_return std::nullopt;
    // A single non-public address rejects the host, although only the first address is contacted.
    // A mixed answer therefore does not depend on its order.
    for (const QHostAddress &address : *addresses)
        if (!publicAddress(address))
            co_return std::nullopt; // Unsafe host

    // The fully encoded form keeps spaces and line breaks out of the request line, where they
    // would change the request's structure.
    QByteArray target = uri.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (uri.hasQuery())
        target += '?' + uri.query(QUrl::FullyEncoded).toUtf8();
    // Asking for a closed connection and an unencoded body means the answer arrives as plain text
    // and its end can be marked by the close.
    QByteArray request = (body ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: " + QUrl::toAce(host)
                         + "\r\nConnection: close\r\nAccept-Encoding: identity\r\n";
    if (uri.path() == QLatin1String("/dns-query"))
        request += "Accept: application/dns-json\r\n";
    if (body) {
        // Content-Length counts UTF-8 bytes, not characters: one "é" counts as two.
        const QByteArray bytes = body->toUtf8();
        request += "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " + QByteArray::number(bytes.size())
                   + "\r\n\r\n" + bytes;
    } else {
        request += "\r\n";
    }

    // The coroutine frame owns the exchange until its result has been copied out, so the timers
    // and the socket live through the wait.
    auto exchange = std::make_unique<HttpsExchange>(options, deadline);
    exchange->start(addresses->first(), host, std::move(request), options.tls);
    auto ending = exchange->ended().wait();
    co_await std::move(ending);
    co_return exchange->result();
}

QCoro::Task<QStringList> MailProviderDiscovery::lookup(QString name, QString type, HttpsFetcher https,
                                                       QString resolverHost)
{
    // A name with other characters is not asked about and gives the same empty list as a failed
    // fetch.
    if (!kDnsName.match(name).hasMatch())
        co_return QStringList();
    QUrl url = httpsUrl(resolverHost, QStringLiteral("/dns-query"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), name);
    query.addQueryItem(QStringLiteral("type"), type);
    url.setQuery(query);
    auto fetching = https(url, std::nullopt);
    const auto answer = co_await std::move(fetching);
    co_return answer ? dnsAnswers(*answer, type) : QStringList();
}

QCoro::Task<std::optional<QList<QHostAddress>>> MailProviderDiscovery::hostAddresses(QString host,
                                                                                std::chrono::milliseconds limit)
{
    // The lookup and the timer race to wake this signal. Both use it as their context object, so
    // once it is destroyed neither callback can run.
    auto waiting = std::make_unique<OneShotSignal>();
    auto found = std::make_shared<std::optional<QList<QHostAddress>>>();
    const int id = QHostInfo::lookupHost(host, waiting.get(), [found, signal = waiting.get()](const QHostInfo &info) {
        if (info.error() == QHostInfo::NoError)
            *found = info.addresses();
        signal->fire();
    });
    QTimer::singleShot(limit, waiting.get(), [signal = waiting.get()] { signal->fire(); });
    auto woken = waiting->wait();
    co_await std::move(woken);
    // Nothing was found, either through an error or because the timer came first; in the second
    // case the lookup may still be pending and is cancelled. A missing list means failure, unlike
    // an empty one.
    if (!*found)
        QHostInfo::abortHostLookup(id);
    co_return std::as_const(*found);
}

QCoro::Task<bool> MailProviderDiscovery::publicServers(std::shared_ptr<const Operations> operations,
                                                       DiscoveredMailSettings settings)
{
    // Both servers are required, and each gets its own step limit for resolving. A missing
    // endpoint, an exception, an empty answer or one non-public address makes the outcome false.
    const std::optional<MailServerEndpoint> servers[] = {settings.imap, settings.smtp};
    for (const auto &server : servers) {
        if (!server)
            co_return false;
        auto resolving = operations->addresses(server->host());
        std::optional<QList<QHostAddress>> found;
        try {
            auto limited = withTimeout(std::move(resolving), operations->options.stepLimit);
            found = co_await std::move(limited);
        } catch (...) {
            co_return false;
        }
        if (!found || found->isEmpty())
            co_return false;
        for (const QHostAddress &address : *found)
            if (!publicAddress(address))
                co_return false;
    }
    co_return true;
}

QCoro::Task<bool> MailProviderDiscovery::serversArePublic(DiscoveredMailSettings settings) const
{
    return publicServers(operations_, std::move(settings));
}

QCoro::Task<QStringList> MailProviderDiscovery::safeDns(std::shared_ptr<const Operations> operations, QString name,
                                                        QString type)
{
    // A failed question looks the same as a name without records, so the search simply moves on to
    // its next source.
    try {
        auto asking = operations->lookup(std::move(name), std::move(type));
        auto limited = withTimeout(std::move(asking), operations->options.stepLimit + kStepGrace);
        co_return co_await std::move(limited);
    } catch (...) {
        co_return QStringList();
    }
}

QCoro::Task<std::optional<QString>> MailProviderDiscovery::safeFetch(std::shared_ptr<const Operations> operations,
                                                                     QUrl uri, std::optional<QString> body)
{
    try {
        auto fetching = operations->https(std::move(uri), std::move(body));
        auto limited = withTimeout(std::move(fetching), operations->options.stepLimit + kStepGrace);
        co_return co_await std::move(limited);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<DiscoveredMailSettings>> MailProviderDiscovery::discover(QString address)
{
    // As this is a coroutine, the FormatError reaches the caller when the task is awaited, not at
    // the call itself.
    const auto domain = MailProviderRegistry::emailDomain(address);
    if (!domain)
        throw FormatError(QStringLiteral("Invalid email"));
    // The operations, not this object, carry the search: the caller may go away meanwhile.
    auto running = run(operations_, std::move(address), *domain);
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<DiscoveredMailSettings>> MailProviderDiscovery::run(
    std::shared_ptr<const Operations> operations, QString address, QString domain)
{
    // An address whose domain is in the provider table is answered without network traffic.
    if (const auto *row = MailProviderRegistry::detect(address))
        co_return preset(*row, address);

    auto askingMx = safeDns(operations, domain, QStringLiteral("MX"));
    const QStringList mxAnswers = co_await std::move(askingMx);
    QStringList exchangers;
    // An MX answer holds a priority and a host, as in "10 mx.example.com."; the part after the
    // last space is the host.
    for (const QString &answer : mxAnswers)
        exchangers << answer.section(QLatin1Char(' '), -1);
    if (const auto *row = MailProviderRegistry::fromMxHosts(exchangers))
        co_return preset(*row, address);

    // The places are tried one after another. A body that does not parse, or that names a server
    // which is not public, does not end the search but leads to the next URL.
    for (const QUrl &url : {httpsUrl(QStringLiteral("autoconfig.") + domain, QStringLiteral("/mail/config-v1.1.xml")),
                            httpsUrl(domain, QStringLiteral("/.well-known/autoconfig/mail/config-v1.1.xml")),
                            httpsUrl(domain, QStringLiteral("/.well-known/mail-config"))}) {
        auto fetching = safeFetch(operations, url, std::nullopt);
        const auto body = co_await std::move(fetching);
        if (body)
            if (auto found = parseAutoconfig(*body, address)) {
                auto checking = publicServers(operations, *found);
                if (co_await std::move(checking))
                    co_return found;
            }
    }

    // Escaping keeps an ampersand or angle bracket in the address from breaking the XML of the
    // request.
    const QString request = kAutodiscoverRequest.arg(address.toHtmlEscaped());
    for (const QString &host : {QStringLiteral("autodiscover.") + domain, domain}) {
        auto fetching = safeFetch(operations, httpsUrl(host, QStringLiteral("/autodiscover/autodiscover.xml")), request);
        const auto body = co_await std::move(fetching);
        if (body)
            if (auto found = parseAutodiscover(*body, address)) {
                auto checking = publicServers(operations, *found);
                if (co_await std::move(checking))
                    co_return found;
            }
    }

    // The three questions go out together.
    auto imaps = safeDns(operations, QStringLiteral("_imaps._tcp.") + domain, QStringLiteral("SRV"));
    auto submissions = safeDns(operations, QStringLiteral("_submissions._tcp.") + domain, QStringLiteral("SRV"));
    auto submission = safeDns(operations, QStringLiteral("_submission._tcp.") + domain, QStringLiteral("SRV"));
    // The order of awaiting does not delay the other questions, which are already running under
    // their own time limits.
    const QStringList imapRecords = co_await std::move(imaps);
    const QStringList submissionsRecords = co_await std::move(submissions);
    const QStringList submissionRecords = co_await std::move(submission);
    // IMAP is taken with TLS from the start. For SMTP, direct TLS is preferred and the STARTTLS
    // record is used only when the first gives no endpoint.
    const auto imap = srv(imapRecords, MailTransportSecurity::tls);
    auto smtp = srv(submissionsRecords, MailTransportSecurity::tls);
    if (!smtp)
        smtp = srv(submissionRecords, MailTransportSecurity::startTls);
    // One server alone is not enough to set up an account, so a half result counts as none.
    if (!imap || !smtp)
        co_return std::nullopt;
    // SRV records carry no username, so the full address serves for both servers; the provider
    // stays empty because no table row matched.
    const DiscoveredMailSettings found{imap, smtp, address, address, std::nullopt};
    auto checking = publicServers(operations, found);
    if (!co_await std::move(checking))
        co_return std::nullopt;
    co_return found;
}

} // namespace corvane
