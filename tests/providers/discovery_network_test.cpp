// Discovery against real HTTPS servers and a DNS-over-HTTPS double, inside the network namespace
// of tests/support/network-namespace: every name resolves through the namespace's own hosts
// file to documentation (or private) addresses on its loopback interface, so nothing can reach
// the real resolver or leave the machine.
#include "providers/mail_provider_discovery.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>

using namespace corvane;

namespace {

using namespace std::chrono_literals;
using S = MailTransportSecurity;

// One parsed request. Header values are trimmed but keep their case; a header that was not sent
// leaves its field empty.
struct Request {
    QByteArray method;
    QByteArray host;
    QByteArray target;
    QByteArray accept;
    QByteArray contentType;
    QByteArray body;
};

// A whole raw response, status line and headers included. The double writes these bytes unchanged
// and adds no framing of its own.
struct Answer {
    QByteArray bytes;
    // Sent one byte per interval when set.
    std::chrono::milliseconds drip{0};
};

// Content-Length is derived from the body, so callers can pass any size. resolve() uses this for
// its JSON too, which therefore also goes out as text/xml.
Answer ok(const QByteArray &body)
{
    return {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n\r\n" + body};
}

const Answer kNotFound{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};

// The directory comes from the environment; the key and certificate files of the doubles and the
// test CA are all looked up there.
QString certificates(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("CORVANE_NETNS_CERTS")) + u'/' + name;
}

// An HTTPS server on one address and port 443 that answers every request through `handler`
// and closes. It counts connections, including those whose handshake fails.
class HttpsDouble : public QObject {
public:
    using Handler = std::function<Answer(const Request &)>;

    // The log is borrowed and must outlive the double. Several doubles can share one log, which
    // then shows the order of requests across servers.
    HttpsDouble(const QHostAddress &address, const QString &certificate, Handler handler, QStringList *log)
        : handler_(std::move(handler)), log_(log)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(QSslCertificate::fromPath(certificates(certificate + ".pem")));
        QFile key(certificates(certificate + ".key"));
        key.open(QIODevice::ReadOnly);
        // The key file is read as an elliptic curve key; one of another algorithm would load as a
        // null key and handshakes would fail.
        configuration.setPrivateKey(QSslKey(&key, QSsl::Ec));
        // Applies to the client's side of the handshake: the double asks for no client
        // certificate. Whether the client accepts the server's certificate is unaffected.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        // This signal comes at the start of the handshake, which is why a client that then rejects
        // the certificate is still counted.
        connect(&server_, &QSslServer::startedEncryptionHandshake, this, [this] { ++connections_; });
        // QSslServer hands over a socket here only after its handshake has succeeded, so a refused
        // certificate raises connections_ but never reaches serve() or the log. The loop drains
        // the queue, since several sockets may be waiting.
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                serve(socket);
        });
        // The result is stored instead of asserted, so the fixture can insist on some addresses
        // and tolerate another that cannot be bound.
        listening_ = server_.listen(address, 443);
    }

    bool listening() const { return listening_; }
    int connections() const { return connections_; }
    // Connections served and not yet closed, by either end.
    int openConnections() const { return open_; }

private:
    // Handles exactly one request per connection: collects bytes until headers and body are
    // complete, logs the request, then passes the handler's answer to answer(), which closes the
    // socket.
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        ++open_;
        // The context object is the socket, not this. The disconnect(this) below removes
        // connections whose receiver is the double; with this as context it would remove this one
        // too, and open_ would never go down again.
        connect(socket, &QTcpSocket::disconnected, socket, [this] { --open_; });
        // Shared between calls of the lambda because a request may arrive in several pieces, each
        // with its own readyRead.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            // Lines end in CR LF; splitting at LF leaves the CR, which trimmed() removes. "GET /a
            // HTTP/1.1" then yields method GET and target /a, and value() gives an empty array
            // where a part is absent.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            // Stays 0 without a Content-Length header, so a GET counts as complete as soon as its
            // headers have arrived.
            qsizetype length = 0;
            for (const QByteArray &line : lines.mid(1)) {
                // Cuts at the first colon only, so a value that contains colons itself, such as a
                // host with a port, stays whole.
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "host")
                    request.host = value;
                else if (name == "accept")
                    request.accept = value;
                else if (name == "content-type")
                    request.contentType = value;
                else if (name == "content-length")
                    length = value.toLongLong();
            }
            // The 4 is the length of the blank-line separator. With headers ending at offset 120
            // and Content-Length 300, parsing waits for 424 bytes; until then the next readyRead
            // starts again from the full buffer.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            // Ends the readyRead handling, so later bytes on this connection cannot trigger a
            // second answer. The log entry that follows joins host and target without a space, the
            // same form as the keys of pages_.
            socket->disconnect(this);
            *log_ << QString::fromLatin1(request.method + ' ' + request.host + request.target);
            answer(socket, handler_(request));
        });
    }

    void answer(QTcpSocket *socket, const Answer &answer)
    {
        // Without a drip the whole answer is queued at once. disconnectFromHost() waits until
        // pending data has been written, so the close does not cut the answer short.
        if (answer.drip == 0ms) {
            socket->write(answer.bytes);
            socket->disconnectFromHost();
            return;
        }
        // The timer is a child of the socket, so it cannot outlive the socket it writes to.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, bytes = answer.bytes] {
            // Stops after the last byte, or earlier when the client has gone away. Closing here
            // also ends answers that carry no Content-Length.
            if (*sent >= bytes.size() || socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            // Sends the byte at the current position and then advances it, so n ticks deliver the
            // first n bytes.
            socket->write(bytes.mid((*sent)++, 1));
        });
        timer->start(answer.drip);
    }

    QSslServer server_;
    Handler handler_;
    QStringList *log_;
    int connections_ = 0;
    int open_ = 0;
    bool listening_ = false;
};

QByteArray autoconfig(const QByteArray &imapHost, const QByteArray &socket = "SSL",
                      const QByteArray &authentication = "password-cleartext",
                      const QByteArray &smtpHost = "smtp.example.com")
{
    return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"x\">"
           "<incomingServer type=\"imap\"><hostname>" + imapHost + "</hostname><port>993</port><socketType>" + socket
           + "</socketType><username>%EMAILLOCALPART%</username><authentication>" + authentication
           + "</authentication></incomingServer><outgoingServer type=\"smtp\"><hostname>" + smtpHost + "</hostname>"
             "<port>465</port><socketType>SSL</socketType><username>%EMAILADDRESS%</username>"
             "<authentication>" + authentication + "</authentication></outgoingServer></emailProvider></clientConfig>";
}

QByteArray protocol(const QByteArray &type, const QByteArray &server, const QByteArray &port)
{
    return "<Protocol><Type>" + type + "</Type><Server>" + server + "</Server><Port>" + port
           + "</Port><SSL>on</SSL></Protocol>";
}

// Wraps the protocol entries in the order given; the test with two IMAP entries depends on that
// order.
QByteArray autodiscover(const QByteArray &protocols)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/"
           "autodiscover/responseschema/2006\"><Response xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/"
           "outlook/responseschema/2006a\"><Account>" + protocols + "</Account></Response></Autodiscover>";
}

// A test fills dns_ and pages_, calls discover(), and then checks both the result and log_, which
// records requests to all doubles in arrival order. The maps are read when a request arrives, so a
// test may change them between two discoveries.
class DiscoveryNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the server
        // pointers are never used while null. The variable with a reason is checked first so that
        // its text is the one shown.
        if (qEnvironmentVariableIsSet("CORVANE_NETNS_UNAVAILABLE"))
            GTEST_SKIP() << "Discovery network tests skipped: " << qgetenv("CORVANE_NETNS_UNAVAILABLE").constData();
        if (!qEnvironmentVariableIsSet("CORVANE_NETNS"))
            GTEST_SKIP() << "Discovery network tests skipped: run through tests/support/network-namespace";

        resolver_ = std::make_unique<HttpsDouble>(QHostAddress(QStringLiteral("198.51.100.53")),
                                                  QStringLiteral("discovery"),
                                                  [this](const Request &request) { return resolve(request); }, &log_);
        // One server stands for many domains on one address; page() tells them apart by the Host
        // header.
        domains_ = std::make_unique<HttpsDouble>(QHostAddress(QStringLiteral("192.0.2.10")), QStringLiteral("discovery"),
                                                 [this](const Request &request) { return page(request); }, &log_);
        // Answers with usable settings, so a discovery that accepted the wrong certificate would
        // return imap.hostile2.example.com instead of failing quietly.
        otherName_ = std::make_unique<HttpsDouble>(QHostAddress(QStringLiteral("203.0.113.20")),
                                                   QStringLiteral("elsewhere"), [](const Request &) {
                                                       return ok(autoconfig("imap.hostile2.example.com"));
                                                   },
                                                   &log_);
        // These also hand out usable settings, so contact with a private address would show in the
        // connection count and could show in the result.
        for (const char *address : {"10.0.0.5", "127.0.0.1", "fd00::1"})
            forbidden_.push_back(std::make_unique<HttpsDouble>(QHostAddress(QString::fromLatin1(address)),
                                                               QStringLiteral("discovery"), [](const Request &) {
                                                                   return ok(autoconfig("imap.private.example.com"));
                                                               },
                                                               &log_));
        ASSERT_TRUE(resolver_->listening() && domains_->listening() && otherName_->listening());
        // Only the first two are required. The third, on fd00::1, may fail to listen where IPv6 is
        // missing.
        ASSERT_TRUE(forbidden_[0]->listening() && forbidden_[1]->listening());

        options_.tls = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities, leaving the test CA as the only one that can vouch for
        // a server.
        options_.tls.setCaCertificates(QSslCertificate::fromPath(certificates(QStringLiteral("ca.pem"))));
        // The two limits are far enough apart to test separately: a byte every 800 ms exceeds the
        // 500 ms network limit, while one every 100 ms stays within it and runs into the 3 s step
        // limit.
        options_.networkLimit = 500ms;
        options_.stepLimit = 3s;
    }

    // The DNS-over-HTTPS side. A request with another Accept header or path gets 415, so a
    // malformed query cannot pass for a name without records.
    Answer resolve(const Request &request)
    {
        const QUrlQuery query(QUrl(QString::fromLatin1(request.target)));
        if (request.accept != "application/dns-json" || !request.target.startsWith("/dns-query?"))
            return {"HTTP/1.1 415 Unsupported\r\nContent-Length: 0\r\n\r\n"};
        const QString type = query.queryItemValue(QStringLiteral("type"));
        const QString name = query.queryItemValue(QStringLiteral("name"));
        // Keys are the record type, a space and the name, as in "MX mxg.example.com". A name that
        // is not listed gets status 3, the DNS code for a name that does not exist.
        const auto found = dns_.find(type + u' ' + name);
        if (found == dns_.end())
            return ok(R"({"Status":3,"Question":[]})");
        // Joins the records into JSON by hand. Record text is inserted without escaping, so it
        // must hold no quotes or backslashes. Type 15 is MX and 33 is SRV; whatever is not MX is
        // labelled 33.
        QByteArray answers;
        for (const QString &data : found->second)
            answers += (answers.isEmpty() ? "" : ",") + QByteArray(R"({"name":")") + name.toLatin1()
                       + R"(","type":)" + (type == u"MX" ? "15" : "33") + R"(,"TTL":60,"data":")" + data.toLatin1()
                       + "\"}";
        return ok(R"({"Status":0,"TC":false,"Answer":[)" + answers + "]}");
    }

    // Looks for an exact match of method, host and target, query included. A page that no test
    // registered is a 404, which sends discovery on to its next address.
    Answer page(const Request &request)
    {
        const auto found = pages_.find(QString::fromLatin1(request.method + ' ' + request.host + request.target));
        return found == pages_.end() ? kNotFound : found->second(request);
    }

    // Builds a new discovery object from the current options_ for each call. The doubles live on
    // this same thread, so they can answer only while the wait runs the event loop.
    std::optional<DiscoveredMailSettings> discover(const QString &address)
    {
        MailProviderDiscovery discovery(options_);
        return corvane::testing::wait(discovery.discover(address));
    }

    // Leaves out resolver queries, so tests can compare the exact order of page requests without
    // listing the DNS lookups between them.
    QStringList pagesAsked() const
    {
        QStringList pages;
        for (const QString &entry : log_)
            if (!entry.contains(QLatin1String("/dns-query")))
                pages << entry;
        return pages;
    }

    MailProviderDiscovery::Options options_;
    // Declared before the doubles because they hold its address: members are destroyed in reverse
    // order, so the servers go first. The same holds for dns_ and pages_, which their handlers
    // read.
    QStringList log_;
    std::map<QString, QStringList> dns_;
    std::map<QString, std::function<Answer(const Request &)>> pages_;
    std::unique_ptr<HttpsDouble> resolver_;
    std::unique_ptr<HttpsDouble> domains_;
    std::unique_ptr<HttpsDouble> otherName_;
    std::vector<std::unique_ptr<HttpsDouble>> forbidden_;
};

// Copies the body into the handler, so a temporary document can be passed.
std::function<Answer(const Request &)> serve(QByteArray body)
{
    return [body](const Request &) { return ok(body); };
}

TEST_F(DiscoveryNetworkTest, TableDomainMakesNoConnection)
{
    const auto found = discover(QStringLiteral("han@qq.com"));
    ASSERT_TRUE(found && found->provider);
    EXPECT_EQ(found->provider->id, QStringLiteral("qq"));
    EXPECT_TRUE(log_.isEmpty());
    // The log holds only completed requests; the connection counts also rule out a handshake that
    // was started and dropped.
    EXPECT_EQ(resolver_->connections() + domains_->connections() + otherName_->connections(), 0);
}

TEST_F(DiscoveryNetworkTest, MxOfGoogleExchangersGivesTheGoogleRow)
{
    // The records are listed with the higher preference number first and with trailing dots, as
    // DNS writes absolute names.
    dns_[QStringLiteral("MX mxg.example.com")] = {QStringLiteral("20 alt2.aspmx.l.google.com."),
                                                  QStringLiteral("10 aspmx.l.google.com.")};
    const auto found = discover(QStringLiteral("han@mxg.example.com"));
    ASSERT_TRUE(found && found->provider);
    EXPECT_EQ(found->provider->id, QStringLiteral("google"));
    EXPECT_FALSE(found->provider->availableForNewAccounts());
    // Exactly one entry: the MX match settles the answer, with no autoconfig, autodiscover or SRV
    // request after it.
    EXPECT_EQ(log_, QStringList{QStringLiteral("GET cloudflare-dns.com/dns-query?name=mxg.example.com&type=MX")});
}

TEST_F(DiscoveryNetworkTest, AutoconfigAtEachOfItsThreeAddressesInOrder)
{
    pages_[QStringLiteral("GET autoconfig.ac1.example.com/mail/config-v1.1.xml")] = serve(autoconfig("imap.ac1.example.com"));
    // autoconfig.ac2.example.com has no address at all.
    pages_[QStringLiteral("GET ac2.example.com/.well-known/autoconfig/mail/config-v1.1.xml")] =
        serve(autoconfig("imap.ac2.example.com"));
    pages_[QStringLiteral("GET ac3.example.com/.well-known/mail-config")] = serve(autoconfig("imap.ac3.example.com"));
    // The requests expected for each domain. An address that cannot be resolved leaves no entry,
    // so ac2 starts at its second address, and ac3 shows a 404 at the second before success at the
    // third.
    const struct {
        const char *domain;
        QStringList asked;
    } cases[] = {
        {"ac1", {QStringLiteral("GET autoconfig.ac1.example.com/mail/config-v1.1.xml")}},
        {"ac2", {QStringLiteral("GET ac2.example.com/.well-known/autoconfig/mail/config-v1.1.xml")}},
        {"ac3",
         {QStringLiteral("GET ac3.example.com/.well-known/autoconfig/mail/config-v1.1.xml"),
          QStringLiteral("GET ac3.example.com/.well-known/mail-config")}},
    };
    for (const auto &c : cases) {
        log_.clear();
        const QString domain = QString::fromLatin1(c.domain) + QStringLiteral(".example.com");
        const auto found = discover(QStringLiteral("li.lei@") + domain);
        ASSERT_TRUE(found) << c.domain;
        EXPECT_EQ(*found->imap, MailServerEndpoint(QStringLiteral("imap.") + domain, 993, S::tls));
        EXPECT_EQ(*found->smtp, MailServerEndpoint(QStringLiteral("smtp.example.com"), 465, S::tls));
        EXPECT_EQ(found->imapUsername, QStringLiteral("li.lei"));
        EXPECT_EQ(found->smtpUsername, QStringLiteral("li.lei@") + domain);
        // The MX query must come before any page is requested.
        EXPECT_EQ(log_.first(), QStringLiteral("GET cloudflare-dns.com/dns-query?name=%1&type=MX").arg(domain));
        EXPECT_EQ(pagesAsked(), c.asked) << c.domain;
    }
}

TEST_F(DiscoveryNetworkTest, AutodiscoverAtBothAddressesAndTheLastImapWins)
{
    std::optional<Request> posted;
    const QByteArray both = protocol("IMAP", "imap.example.com", "993") + protocol("SMTP", "smtp.example.com", "465");
    // The lambda refers to locals of this test, so it may run only while the test body is active.
    // It keeps the request for the checks after the loop.
    pages_[QStringLiteral("POST autodiscover.ad1.example.com/autodiscover/autodiscover.xml")] =
        [&](const Request &request) {
            posted = request;
            return ok(autodiscover(both));
        };
    // The failure at the autodiscover host makes discovery try the bare domain next, where ad2 has
    // its document.
    pages_[QStringLiteral("POST autodiscover.ad2.example.com/autodiscover/autodiscover.xml")] = [](const Request &) {
        return Answer{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"};
    };
    pages_[QStringLiteral("POST ad2.example.com/autodiscover/autodiscover.xml")] = serve(autodiscover(both));
    // Two IMAP entries around one SMTP entry: the expected host is imap.example.com, the later
    // one, not first.example.com.
    pages_[QStringLiteral("POST autodiscover.adtwo.example.com/autodiscover/autodiscover.xml")] = serve(
        autodiscover(protocol("IMAP", "first.example.com", "993") + protocol("SMTP", "smtp.example.com", "465")
                     + protocol("IMAP", "imap.example.com", "993")));
    for (const char *domain : {"ad1", "ad2", "adtwo"}) {
        log_.clear();
        // The ampersand in the local part must be escaped in the XML request, yet come back
        // unescaped in the user name.
        const auto found = discover(QStringLiteral("li&lei@%1.example.com").arg(QLatin1String(domain)));
        ASSERT_TRUE(found) << domain;
        EXPECT_EQ(*found->imap, MailServerEndpoint(QStringLiteral("imap.example.com"), 993, S::tls)) << domain;
        EXPECT_EQ(*found->smtp, MailServerEndpoint(QStringLiteral("smtp.example.com"), 465, S::tls));
        EXPECT_EQ(found->imapUsername, QStringLiteral("li&lei@%1.example.com").arg(QLatin1String(domain)));
    }
    // The log was cleared at the start of each round, so this covers adtwo only: one request was
    // enough.
    EXPECT_EQ(pagesAsked(), QStringList{QStringLiteral("POST autodiscover.adtwo.example.com/autodiscover/autodiscover.xml")});
    ASSERT_TRUE(posted);
    EXPECT_TRUE(posted->contentType.startsWith("text/xml"));
    EXPECT_TRUE(posted->body.contains("<EMailAddress>li&amp;lei@ad1.example.com</EMailAddress>"));
    EXPECT_TRUE(posted->body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><Autodiscover"));
}

TEST_F(DiscoveryNetworkTest, SrvByPrioritySkippingDotTargetsWithStarttlsSubmissionFallback)
{
    // SRV data reads priority, weight, port, target. A target of "." means the service is not
    // offered, so that record is passed over although its priority 0 is lowest; of the rest, 10
    // wins over 20.
    dns_[QStringLiteral("SRV _imaps._tcp.srv.example.com")] = {QStringLiteral("0 0 0 ."),
                                                              QStringLiteral("20 0 993 imap2.srv.example.com."),
                                                              QStringLiteral("10 0 993 imap.srv.example.com.")};
    // With only a "." target here, SMTP falls back to _submission, whose port 587 is expected with
    // STARTTLS instead of TLS from the start.
    dns_[QStringLiteral("SRV _submissions._tcp.srv.example.com")] = {QStringLiteral("0 0 0 .")};
    dns_[QStringLiteral("SRV _submission._tcp.srv.example.com")] = {QStringLiteral("5 0 587 smtp.srv.example.com.")};
    const auto found = discover(QStringLiteral("li@srv.example.com"));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->imap, MailServerEndpoint(QStringLiteral("imap.srv.example.com"), 993, S::tls));
    EXPECT_EQ(*found->smtp, MailServerEndpoint(QStringLiteral("smtp.srv.example.com"), 587, S::startTls));
    EXPECT_EQ(found->imapUsername, QStringLiteral("li@srv.example.com"));
    EXPECT_FALSE(found->provider);
    for (const char *service : {"_imaps", "_submissions", "_submission"})
        EXPECT_TRUE(log_.contains(
            QStringLiteral("GET cloudflare-dns.com/dns-query?name=%1._tcp.srv.example.com&type=SRV").arg(QLatin1String(service))));
}

TEST_F(DiscoveryNetworkTest, UnusableDocumentsGiveNothing)
{
    pages_[QStringLiteral("GET autoconfig.plain.example.com/mail/config-v1.1.xml")] =
        serve(autoconfig("imap.plain.example.com", "plain"));
    pages_[QStringLiteral("GET autoconfig.oauth.example.com/mail/config-v1.1.xml")] =
        serve(autoconfig("imap.oauth.example.com", "SSL", "OAuth2"));
    pages_[QStringLiteral("GET autoconfig.doctype.example.com/mail/config-v1.1.xml")] =
        serve("<!DOCTYPE clientConfig>" + autoconfig("imap.doctype.example.com"));
    // Here the host name exists only as an entity. A parser that expanded it would find
    // imap.doctype.example.com and return settings.
    pages_[QStringLiteral("GET doctype.example.com/.well-known/mail-config")] =
        serve("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY host \"imap.doctype.example.com\">]>"
              + autoconfig("&host;"));
    for (const char *domain : {"plain", "oauth", "doctype"}) {
        log_.clear();
        EXPECT_EQ(discover(QStringLiteral("li@%1.example.com").arg(QLatin1String(domain))), std::nullopt) << domain;
        // Confirms that the document was fetched, so the empty result comes from rejecting it and
        // not from failing to reach it.
        EXPECT_TRUE(pagesAsked().contains(
            QStringLiteral("GET autoconfig.%1.example.com/mail/config-v1.1.xml").arg(QLatin1String(domain))));
    }
}

TEST_F(DiscoveryNetworkTest, PrivateAndLocalAddressesAreNeverContacted)
{
    // autoconfig.private.example.com is 10.0.0.5; private.example.com is 127.0.0.1 and fd00::1;
    // autodiscover.private.example.com is 192.0.2.10 and also 10.0.0.5.
    EXPECT_EQ(discover(QStringLiteral("li@private.example.com")), std::nullopt);
    for (const auto &server : forbidden_)
        EXPECT_EQ(server->connections(), 0);
    // This server is on a public address that autodiscover.private.example.com also has. Zero
    // connections show that one private address rules out the whole name.
    EXPECT_EQ(domains_->connections(), 0);
    EXPECT_TRUE(pagesAsked().isEmpty()) << pagesAsked().join(u'\n').toStdString();
    if (!forbidden_[2]->listening())
        std::printf("note: no IPv6 server on fd00::1 here; its address was still refused unasked\n");
}

TEST_F(DiscoveryNetworkTest, MisbehavingServersGiveNothingAndDiscoveryMovesOn)
{
    // The redirect leads to a valid document, so following it would give imap.hostile.example.com
    // and add an entry to the log.
    pages_[QStringLiteral("GET autoconfig.hostile.example.com/mail/config-v1.1.xml")] = [](const Request &) {
        return Answer{"HTTP/1.1 301 Moved Permanently\r\nLocation: https://hostile.example.com/redirected\r\n"
                      "Content-Length: 0\r\n\r\n"};
    };
    pages_[QStringLiteral("GET hostile.example.com/redirected")] = serve(autoconfig("imap.hostile.example.com"));
    pages_[QStringLiteral("GET hostile.example.com/.well-known/autoconfig/mail/config-v1.1.xml")] = [](const Request &) {
        return Answer{"HTTP/1.1 204 No Content\r\n\r\n"};
    };
    const QByteArray valid = autoconfig("imap.hostile.example.com");
    // The settings come first and the padding is a valid comment, 262144 bytes long, so size is
    // the only ground for refusing the document.
    const QByteArray large = valid + "<!--" + QByteArray(262144, 'x') + "-->";
    pages_[QStringLiteral("GET hostile.example.com/.well-known/mail-config")] = [large](const Request &) {
        return ok(large);
    };
    // The same oversized body without Content-Length: its size shows only while it is being read,
    // not from the headers.
    pages_[QStringLiteral("POST autodiscover.hostile.example.com/autodiscover/autodiscover.xml")] =
        [large](const Request &) { return Answer{"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + large}; };
    pages_[QStringLiteral("POST hostile.example.com/autodiscover/autodiscover.xml")] = [](const Request &) {
        Answer answer = ok(autodiscover(protocol("IMAP", "imap.hostile.example.com", "993")
                                        + protocol("SMTP", "smtp.example.com", "465")));
        // Longer than the 500 ms network limit, so the wait for the next byte runs out although
        // the document is valid.
        answer.drip = 800ms;
        return answer;
    };
    // The SRV records name hosts that appear in none of the pages, so the result shows which step
    // it came from.
    dns_[QStringLiteral("SRV _imaps._tcp.hostile.example.com")] = {QStringLiteral("0 0 993 srv-imap.example.com.")};
    dns_[QStringLiteral("SRV _submissions._tcp.hostile.example.com")] = {QStringLiteral("0 0 465 srv-smtp.example.com.")};

    const auto found = discover(QStringLiteral("li@hostile.example.com"));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->imap, MailServerEndpoint(QStringLiteral("srv-imap.example.com"), 993, S::tls));
    EXPECT_EQ(*found->smtp, MailServerEndpoint(QStringLiteral("srv-smtp.example.com"), 465, S::tls));
    // Each address is asked once and in this order, and /redirected is absent because the redirect
    // is not followed.
    const QStringList expected{
        QStringLiteral("GET autoconfig.hostile.example.com/mail/config-v1.1.xml"),
        QStringLiteral("GET hostile.example.com/.well-known/autoconfig/mail/config-v1.1.xml"),
        QStringLiteral("GET hostile.example.com/.well-known/mail-config"),
        QStringLiteral("POST autodiscover.hostile.example.com/autodiscover/autodiscover.xml"),
        QStringLiteral("POST hostile.example.com/autodiscover/autodiscover.xml"),
    };
    EXPECT_EQ(pagesAsked(), expected);
}

TEST_F(DiscoveryNetworkTest, CertificateForAnotherNameGivesNothing)
{
    // The next address serves good settings. Getting imap.good.example.com shows that the
    // certificate failure ended only one attempt, not the discovery.
    pages_[QStringLiteral("GET hostile2.example.com/.well-known/autoconfig/mail/config-v1.1.xml")] =
        serve(autoconfig("imap.good.example.com"));
    const auto found = discover(QStringLiteral("li@hostile2.example.com"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imap->host(), QStringLiteral("imap.good.example.com"));
    // The server with the other name's certificate was reached but never asked anything.
    EXPECT_EQ(otherName_->connections(), 1);
    EXPECT_EQ(pagesAsked(), QStringList{QStringLiteral("GET hostile2.example.com/.well-known/autoconfig/mail/config-v1.1.xml")});
}

TEST_F(DiscoveryNetworkTest, UntrustedAuthorityGivesNothing)
{
    pages_[QStringLiteral("GET autoconfig.ac1.example.com/mail/config-v1.1.xml")] = serve(autoconfig("imap.ac1.example.com"));
    // Drops the test CA set in SetUp, so the server's certificate has no known authority behind
    // it.
    options_.tls = QSslConfiguration::defaultConfiguration();
    // Fetches the page directly instead of through discover(), so no resolver request mixes into
    // the log and the single connection belongs to this fetch.
    const auto body = corvane::testing::wait(MailProviderDiscovery::https(
        QUrl(QStringLiteral("https://autoconfig.ac1.example.com/mail/config-v1.1.xml")), std::nullopt, options_));
    EXPECT_EQ(body, std::nullopt);
    // The handshake began, hence one connection, but no request was sent, hence the empty log. The
    // page itself is registered and would have been served.
    EXPECT_EQ(domains_->connections(), 1);
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(DiscoveryNetworkTest, FoundServersOnPrivateAddressesAreDropped)
{
    // imap.inside.example.com is 10.0.0.5 and smtp.inside.example.com 127.0.0.1: settings naming
    // either would aim the user's confirmed connection into the local network.
    const std::pair<QByteArray, QByteArray> servers[] = {{"imap.inside.example.com", "smtp.example.com"},
                                                         {"imap.ac1.example.com", "smtp.inside.example.com"}};
    // Each round makes just one of the two servers private, first IMAP and then SMTP, so either
    // alone must be enough to drop the settings.
    for (const auto &[imap, smtp] : servers) {
        pages_[QStringLiteral("GET autoconfig.ac1.example.com/mail/config-v1.1.xml")] =
            serve(autoconfig(imap, "SSL", "password-cleartext", smtp));
        EXPECT_EQ(discover(QStringLiteral("li.lei@ac1.example.com")), std::nullopt) << imap.constData();
    }
    // The same answer with public servers is kept.
    pages_[QStringLiteral("GET autoconfig.ac1.example.com/mail/config-v1.1.xml")] = serve(autoconfig("imap.ac1.example.com"));
    // Guards against the rounds above passing for another reason, such as a page that was never
    // found.
    EXPECT_TRUE(discover(QStringLiteral("li.lei@ac1.example.com")));
}

TEST_F(DiscoveryNetworkTest, ADrippingServerIsClosedOnceItsStepGivesUp)
{
    // A byte every 100 ms never lets the network limit run out; at that pace the answer would
    // take over a minute.
    Answer dripping = ok(autoconfig("imap.ac1.example.com"));
    dripping.drip = 100ms;
    pages_[QStringLiteral("GET autoconfig.ac1.example.com/mail/config-v1.1.xml")] = [dripping](const Request &) {
        return dripping;
    };
    // At 100 ms a byte, only about 30 bytes have arrived when the 3 s step limit ends the attempt,
    // so no settings can be read.
    EXPECT_EQ(discover(QStringLiteral("li.lei@ac1.example.com")), std::nullopt);
    EXPECT_TRUE(pagesAsked().contains(QStringLiteral("GET autoconfig.ac1.example.com/mail/config-v1.1.xml")));
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    // The double notices the client's close only while events are processed. Left alone it would
    // keep dripping for about a minute, so a close within one second must come from the client.
    while (domains_->openConnections() > 0 && sinceReturn.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(domains_->openConnections(), 0) << "still open " << sinceReturn.elapsed() << " ms after discover()";
}

} // namespace
