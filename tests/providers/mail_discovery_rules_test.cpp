/*
 * Checks how mail server settings are worked out from an e-mail address: the parsers for the two
 * XML formats, the host and address filters, the DNS answer readers, the HTTP body reader and the
 * order in which discovery asks its sources. The rule tests are mainly tables of named cases,
 * built from XML helpers that yield a valid document unless one field is overridden. The order
 * tests mostly run a whole discovery against an in-memory network. Its maps must be filled before
 * the discovery runs, and its log of questions is compared afterwards with what should have been
 * asked.
 */
#include "core/errors.h"
#include "providers/http_response_reader.h"
#include "providers/mail_provider_discovery.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvane;

namespace {

using S = MailTransportSecurity;
// The parts matter to the expected values: the local part li.lei and the domain example.com are
// what the user name placeholders expand to, and example.com is the domain in the order tests'
// URLs and DNS questions.
const QString kAddress = QStringLiteral("li.lei@example.com");

// Values go in unescaped, so a case can pass raw XML such as a character reference and have the
// parser under test decode it.
QString server(const QString &kind, const QString &type, const QString &host, const QString &port,
               const QString &socket, const QString &username, const QString &authentication)
{
    // The %1 marker fills both the opening and the closing tag. The arg overload with several
    // arguments replaces all markers in one pass, so percent signs inside a value such as
    // %EMAILADDRESS% are not taken for markers.
    return QStringLiteral("<%1 type=\"%2\"><hostname>%3</hostname><port>%4</port><socketType>%5</socketType>"
                          "<username>%6</username><authentication>%7</authentication></%1>")
        .arg(kind, type, host, port, socket, username, authentication);
}

using Field = std::optional<QString>;

// An argument left out or given as {} takes a valid default, while QString() is a present but
// empty value. The case for an empty user name depends on that difference.
QString imapServer(Field host = {}, Field port = {}, Field socket = {}, Field username = {}, Field authentication = {})
{
    // These defaults must stay in step with kPlainResult: host imap.example.com, port 993 and SSL,
    // which the parser reports as tls.
    return server(QStringLiteral("incomingServer"), QStringLiteral("imap"), host.value_or(QStringLiteral("imap.example.com")),
                  port.value_or(QStringLiteral("993")), socket.value_or(QStringLiteral("SSL")),
                  username.value_or(QStringLiteral("%EMAILADDRESS%")),
                  authentication.value_or(QStringLiteral("password-cleartext")));
}

// Works like imapServer, with port 465 as the default. The two default elements together give
// exactly kPlainResult.
QString smtpServer(Field host = {}, Field port = {}, Field socket = {}, Field username = {}, Field authentication = {})
{
    return server(QStringLiteral("outgoingServer"), QStringLiteral("smtp"), host.value_or(QStringLiteral("smtp.example.com")),
                  port.value_or(QStringLiteral("465")), socket.value_or(QStringLiteral("SSL")),
                  username.value_or(QStringLiteral("%EMAILADDRESS%")),
                  authentication.value_or(QStringLiteral("password-cleartext")));
}

// The servers string may hold several elements, and their order is kept, which the cases about the
// first valid candidate need.
QString autoconfig(const QString &servers)
{
    // The provider element sits between the root and the servers, while the namespace case puts
    // servers directly under the root. Both layouts have to parse.
    return QStringLiteral("<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"example.com\">")
           + servers + QStringLiteral("</emailProvider></clientConfig>");
}

// A flat form of the settings, filled by position in kPlainResult, so the order of the fields must
// not change without changing that initialiser.
struct Expected {
    QString imapHost;
    int imapPort;
    S imapSecurity;
    QString imapUsername;
    QString smtpHost;
    int smtpPort;
    S smtpSecurity;
    QString smtpUsername;
};

// Compares a result with its expectation, where an empty expectation means the input must give no
// settings. A failed ASSERT leaves only this function, so the calling loop still runs its
// remaining cases.
void expectSettings(const std::optional<DiscoveredMailSettings> &found, const std::optional<Expected> &expected,
                    const char *name)
{
    // Adds the case name to each failure reported below, as the line numbers are the same for all
    // table rows.
    SCOPED_TRACE(name);
    ASSERT_EQ(found.has_value(), expected.has_value());
    // Past the assertion both sides are set or both are empty, so this one check also covers the
    // dereferences of expected below.
    if (!found)
        return;
    EXPECT_EQ(*found->imap, MailServerEndpoint(expected->imapHost, expected->imapPort, expected->imapSecurity));
    EXPECT_EQ(*found->smtp, MailServerEndpoint(expected->smtpHost, expected->smtpPort, expected->smtpSecurity));
    EXPECT_EQ(found->imapUsername, expected->imapUsername);
    EXPECT_EQ(found->smtpUsername, expected->smtpUsername);
    // A provider is expected only when a row of the provider table was matched, by domain or by MX
    // record. Settings read from XML or SRV records must not carry one.
    EXPECT_FALSE(found->provider);
}

// What the default servers yield, with %EMAILADDRESS% expanded to kAddress. It has to stay below
// kAddress, because globals in one source file are initialised from top to bottom.
const Expected kPlainResult{QStringLiteral("imap.example.com"), 993, S::tls, kAddress,
                            QStringLiteral("smtp.example.com"), 465, S::tls, kAddress};

// Takes the expectation by value, so the change is made to a copy and kPlainResult stays as it is
// for the other cases.
Expected with(Expected expected, const std::function<void(Expected &)> &change)
{
    change(expected);
    return expected;
}

// A server that breaks a rule is passed over, and the first valid one of its kind is used.
// Settings come out only when both an IMAP and an SMTP server are left, so with a single candidate
// of each kind one bad field empties the result.
TEST(DiscoveryRulesTest, Autoconfig)
{
    // An XML comment with as many letters as the limit allows, plus its seven markup characters.
    // The document stays well formed with it, so only its length can cause the refusal.
    const QString padding = QStringLiteral("<!--") + QString(MailDiscoveryRules::kAnswerLimit, QLatin1Char('x'))
                            + QStringLiteral("-->");
    const struct {
        // The name is passed to expectSettings and identifies the row when a check fails.
        const char *name;
        QString xml;
        std::optional<Expected> expected;
    } cases[] = {
        {"both servers", autoconfig(imapServer() + smtpServer()), kPlainResult},
        {"local part", autoconfig(imapServer({}, {}, {}, QStringLiteral("%EMAILLOCALPART%")) + smtpServer()),
         with(kPlainResult, [](Expected &e) { e.imapUsername = QStringLiteral("li.lei"); })},
        {"domain and address", autoconfig(imapServer({}, {}, {}, QStringLiteral("%EMAILDOMAIN%\\%EMAILLOCALPART%")) + smtpServer()),
         with(kPlainResult, [](Expected &e) { e.imapUsername = QStringLiteral("example.com\\li.lei"); })},
        {"unknown placeholder", autoconfig(imapServer({}, {}, {}, QStringLiteral("%REALNAME%")) + smtpServer()),
         std::nullopt},
        {"empty user name", autoconfig(imapServer({}, {}, {}, QString()) + smtpServer()), std::nullopt},
        {"user name with a line break",
         autoconfig(imapServer({}, {}, {}, QStringLiteral("a&#10;b")) + smtpServer()), std::nullopt},
        {"STARTTLS", autoconfig(imapServer({}, QStringLiteral("143"), QStringLiteral("STARTTLS")) + smtpServer({}, QStringLiteral("587"), QStringLiteral("starttls"))),
         with(kPlainResult, [](Expected &e) {
             // The ports come from the document and the security from the socket type. IMAP is
             // given STARTTLS and SMTP starttls, so letter case must not matter there, unlike in
             // the type attribute.
             e.imapPort = 143;
             e.imapSecurity = S::startTls;
             e.smtpPort = 587;
             e.smtpSecurity = S::startTls;
         })},
        {"TLS and SSL/TLS", autoconfig(imapServer({}, {}, QStringLiteral("TLS")) + smtpServer({}, {}, QStringLiteral("ssl/tls"))),
         kPlainResult},
        {"plain socket refused", autoconfig(imapServer({}, QStringLiteral("143"), QStringLiteral("plain")) + smtpServer()),
         std::nullopt},
        {"plain first, TLS second",
         autoconfig(imapServer(QStringLiteral("clear.example.com"), {}, QStringLiteral("plain")) + imapServer() + smtpServer()),
         kPlainResult},
        {"first valid candidate wins",
         autoconfig(imapServer() + imapServer(QStringLiteral("imap2.example.com")) + smtpServer()), kPlainResult},
        {"OAuth only", autoconfig(imapServer({}, {}, {}, {}, QStringLiteral("OAuth2")) + smtpServer({}, {}, {}, {}, QStringLiteral("OAuth2"))),
         std::nullopt},
        {"plain and password authentication",
         autoconfig(imapServer({}, {}, {}, {}, QStringLiteral("plain")) + smtpServer({}, {}, {}, {}, QStringLiteral("password"))),
         kPlainResult},
        {"port not a number", autoconfig(imapServer({}, QStringLiteral("99x")) + smtpServer()), std::nullopt},
        {"port out of range", autoconfig(imapServer({}, QStringLiteral("65536")) + smtpServer()), std::nullopt},
        {"port zero", autoconfig(imapServer({}, QStringLiteral("0")) + smtpServer()), std::nullopt},
        {"private host name", autoconfig(imapServer(QStringLiteral("mail.corp.internal")) + smtpServer()), std::nullopt},
        {"IP literal host", autoconfig(imapServer(QStringLiteral("203.0.113.7")) + smtpServer()), std::nullopt},
        {"type is case sensitive",
         autoconfig(server(QStringLiteral("incomingServer"), QStringLiteral("IMAP"), QStringLiteral("imap.example.com"),
                           QStringLiteral("993"), QStringLiteral("SSL"), QStringLiteral("%EMAILADDRESS%"),
                           QStringLiteral("plain")) + smtpServer()),
         std::nullopt},
        {"only IMAP", autoconfig(imapServer()), std::nullopt},
        {"namespace prefixes", QStringLiteral("<c:clientConfig xmlns:c=\"urn:x\"><c:incomingServer type=\"imap\"><c:hostname>imap.example.com</c:hostname>"
                                              "<c:port>993</c:port><c:socketType>SSL</c:socketType><c:username>%EMAILADDRESS%</c:username>"
                                              "<c:authentication>plain</c:authentication></c:incomingServer>")
                                   + smtpServer().replace(QLatin1String("<outgoingServer"), QLatin1String("<c:outgoingServer"))
                                         .replace(QLatin1String("</outgoingServer>"), QLatin1String("</c:outgoingServer>"))
                                   + QStringLiteral("</c:clientConfig>"),
         kPlainResult},
        {"DOCTYPE", QStringLiteral("<!DOCTYPE clientConfig>") + autoconfig(imapServer() + smtpServer()), std::nullopt},
        {"doctype in lower case", QStringLiteral("<!doctype clientConfig>") + autoconfig(imapServer() + smtpServer()),
         std::nullopt},
        {"ENTITY", autoconfig(imapServer() + smtpServer()).replace(QLatin1String("<clientConfig"), QLatin1String("<!-- <!ENTITY x 'y'> --><clientConfig")),
         std::nullopt},
        {"malformed", autoconfig(imapServer() + smtpServer()).chopped(3), std::nullopt},
        {"over the character cap", autoconfig(imapServer() + smtpServer()) + padding, std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    // Some rows refuse documents whose servers are fine. The ENTITY text counts even inside an XML
    // comment, and cutting three characters off the final end tag voids servers already read in
    // full. For ports, 0 and 65536 are the first values outside the accepted range.
    for (const auto &c : cases)
        expectSettings(MailProviderDiscovery::parseAutoconfig(c.xml, kAddress), c.expected, c.name);
}

// Partner of the case over the cap: a document of exactly the permitted length must still parse,
// so the limit itself is included.
TEST(DiscoveryRulesTest, AutoconfigAtTheCharacterCapParses)
{
    const QString body = autoconfig(imapServer() + smtpServer());
    // The seven subtracted characters are the four of the comment opening and the three of its
    // end. Body, markup and letters then add up to kAnswerLimit.
    const QString xml = body + QStringLiteral("<!--") + QString(MailDiscoveryRules::kAnswerLimit - body.size() - 7,
                                                                  QLatin1Char('x'))
                        + QStringLiteral("-->");
    // Checks the arithmetic first; if the document came out shorter, the parse below would pass
    // without testing the limit.
    ASSERT_EQ(xml.size(), MailDiscoveryRules::kAnswerLimit);
    expectSettings(MailProviderDiscovery::parseAutoconfig(xml, kAddress), kPlainResult, "at the cap");
}

// The extra text is placed after the port as raw XML. It carries the elements that vary between
// cases: SSL, Encryption and LoginName.
QString protocol(const QString &type, const QString &host, const QString &port, const QString &extra)
{
    return QStringLiteral("<Protocol><Type>%1</Type><Server>%2</Server><Port>%3</Port>%4</Protocol>")
        .arg(type, host, port, extra);
}

// Wraps the protocols in a response with two nested default namespaces. The Protocol elements have
// no prefix and so belong to the inner one, which means the parser has to cope with namespaced
// names.
QString autodiscover(const QString &protocols)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/responseschema/2006\">"
                          "<Response xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a\">"
                          "<Account><AccountType>email</AccountType><Action>settings</Action>")
           + protocols + QStringLiteral("</Account></Response></Autodiscover>");
}

// Two rules differ from autoconfig: the protocol type is matched without regard to case, as imap
// and IMAP both count, and the last valid candidate wins instead of the first. An invalid later
// one leaves the earlier choice in place.
TEST(DiscoveryRulesTest, Autodiscover)
{
    // Shared by the cases where the protocol uses TLS from the start. The first case also spells
    // the value ON, so its letter case must not matter.
    const QString ssl = QStringLiteral("<SSL>on</SSL>");
    const struct {
        const char *name;
        QString xml;
        std::optional<Expected> expected;
    } cases[] = {
        {"SSL on", autodiscover(protocol(QStringLiteral("IMAP"), QStringLiteral("imap.example.com"), QStringLiteral("993"), ssl)
                                + protocol(QStringLiteral("SMTP"), QStringLiteral("smtp.example.com"), QStringLiteral("465"), QStringLiteral("<SSL>ON</SSL>"))),
         kPlainResult},
        {"last IMAP wins",
         autodiscover(protocol(QStringLiteral("IMAP"), QStringLiteral("old.example.com"), QStringLiteral("993"), ssl)
                      + protocol(QStringLiteral("imap"), QStringLiteral("imap.example.com"), QStringLiteral("993"), ssl)
                      + protocol(QStringLiteral("SMTP"), QStringLiteral("smtp.example.com"), QStringLiteral("465"), ssl)),
         kPlainResult},
        {"an invalid later candidate does not replace",
         autodiscover(protocol(QStringLiteral("IMAP"), QStringLiteral("imap.example.com"), QStringLiteral("993"), ssl)
                      + protocol(QStringLiteral("IMAP"), QStringLiteral("bad.example.com"), QStringLiteral("143"), QString())
                      + protocol(QStringLiteral("SMTP"), QStringLiteral("smtp.example.com"), QStringLiteral("465"), ssl)),
         kPlainResult},
        {"Encryption element and login name",
         autodiscover(protocol(QStringLiteral("IMAP"), QStringLiteral("imap.example.com"), QStringLiteral("143"),
                               QStringLiteral("<SSL>off</SSL><Encryption>STARTTLS</Encryption><LoginName>lilei</LoginName>"))
                      + protocol(QStringLiteral("SMTP"), QStringLiteral("smtp.example.com"), QStringLiteral("587"),
                                 QStringLiteral("<Encryption>starttls</Encryption><LoginName></LoginName>"))),
         with(kPlainResult, [](Expected &e) {
             // The IMAP entry says SSL off but Encryption STARTTLS, and the Encryption element
             // decides. Its LoginName replaces the address as user name, while the empty LoginName
             // of the SMTP entry leaves kAddress in force.
             e.imapPort = 143;
             e.imapSecurity = S::startTls;
             e.imapUsername = QStringLiteral("lilei");
             e.smtpPort = 587;
             e.smtpSecurity = S::startTls;
         })},
        {"no security", autodiscover(protocol(QStringLiteral("IMAP"), QStringLiteral("imap.example.com"), QStringLiteral("143"), QString())
                                     + protocol(QStringLiteral("SMTP"), QStringLiteral("smtp.example.com"), QStringLiteral("465"), ssl)),
         std::nullopt},
        {"other types ignored", autodiscover(protocol(QStringLiteral("POP3"), QStringLiteral("pop.example.com"), QStringLiteral("995"), ssl)
                                             + protocol(QStringLiteral("SMTP"), QStringLiteral("smtp.example.com"), QStringLiteral("465"), ssl)),
         std::nullopt},
        {"local host refused", autodiscover(protocol(QStringLiteral("IMAP"), QStringLiteral("mail.localhost"), QStringLiteral("993"), ssl)
                                            + protocol(QStringLiteral("SMTP"), QStringLiteral("smtp.example.com"), QStringLiteral("465"), ssl)),
         std::nullopt},
        {"entity", QStringLiteral("<!ENTITY a \"b\">") + autodiscover(QString()), std::nullopt},
    };
    // An entry with neither SSL nor Encryption is refused rather than taken as unencrypted. A POP3
    // entry does not fill the IMAP place, so a document with only POP3 and SMTP gives nothing.
    for (const auto &c : cases)
        expectSettings(MailProviderDiscovery::parseAutodiscover(c.xml, kAddress), c.expected, c.name);
}

// A host must have at least two labels of letters, digits and inner hyphens, must not be an IP
// address in a full, short or hexadecimal spelling, and must not end in a local or reserved
// suffix. A trailing dot is refused too, while srv returns its hosts with that dot removed.
TEST(DiscoveryRulesTest, PublicHost)
{
    const struct {
        QString host;
        bool ok;
    } cases[] = {
        {QStringLiteral("imap.example.com"), true},
        {QStringLiteral("MAIL.Example.ORG"), true},
        {QStringLiteral("a-b.example.net"), true},
        {QStringLiteral("example"), false},
        {QStringLiteral("-a.example.com"), false},
        {QStringLiteral("a.example.com."), false},
        {QStringLiteral("a..example.com"), false},
        {QStringLiteral("a_b.example.com"), false},
        {QStringLiteral("203.0.113.10"), false},
        {QStringLiteral("127.1"), false},
        {QStringLiteral("0x7f.1"), false},
        {QStringLiteral("::1"), false},
        {QStringLiteral("printer.local"), false},
        {QStringLiteral("mail.LOCALHOST"), false},
        {QStringLiteral("db.internal"), false},
        {QStringLiteral("nas.home"), false},
        {QStringLiteral("nas.lan"), false},
        {QStringLiteral("x.invalid"), false},
        {QStringLiteral("mail.test"), false},
        {QStringLiteral("corvane.net"), false},
        {QStringLiteral("account.Corvane.net"), false},
        {QStringLiteral("notcorvane.net"), true},
        {QString(250, QLatin1Char('a')) + QStringLiteral(".com"), false},
        {QString(249, QLatin1Char('a')) + QStringLiteral(".com"), true},
    };
    // Length is counted over the whole name: 249 letters plus .com make 253 characters and pass,
    // 250 make 254 and fail. The corvane.net rows show a suffix match on whole labels, since
    // account.Corvane.net is refused but notcorvane.net is not.
    for (const auto &c : cases)
        EXPECT_EQ(MailProviderDiscovery::publicHost(c.host), c.ok) << c.host.toStdString();
}

TEST(DiscoveryRulesTest, PublicAddress)
{
    const struct {
        const char *address;
        bool ok;
    } cases[] = {
        {"8.8.8.8", true},         {"203.0.113.10", true},    {"0.1.2.3", false},      {"10.0.0.5", false},
        {"127.0.0.1", false},      {"169.254.1.1", false},    {"172.16.0.1", false},   {"172.31.255.255", false},
        {"172.32.0.1", true},      {"192.168.1.1", false},    {"100.64.0.1", false},   {"100.127.255.255", false},
        {"100.128.0.1", true},     {"224.0.0.1", false},      {"255.255.255.255", false},
        {"2001:db8::1", true},     {"2606:4700::1111", true}, {"::1", false},          {"fd00::1", false},
        {"fe80::1", false},        {"ff02::1", false},        {"::ffff:8.8.8.8", false}, {"::", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailProviderDiscovery::publicAddress(QHostAddress(QString::fromLatin1(c.address))), c.ok)
            << c.address;
}

// Reads the JSON form of a DNS reply. The record type is asked for by name but stored as a number,
// 15 for MX and 33 for SRV, and records of another type, such as a CNAME with type 5, are left
// out.
TEST(DiscoveryRulesTest, DnsAnswers)
{
    const struct {
        const char *json;
        const char *type;
        // An empty list covers both a reply without matching records and one that cannot be read;
        // the caller gets no separate error.
        QStringList answers;
    } cases[] = {
        {R"({"Status":0,"Answer":[{"name":"example.com","type":15,"TTL":300,"data":"10 mx.example.com."},{"type":5,"data":"cname"}]})",
         "MX", {QStringLiteral("10 mx.example.com.")}},
        {R"({"Status":0,"Answer":[{"type":33,"data":"0 1 993 imap.example.com."},{"type":15,"data":"10 mx"}]})", "SRV",
         {QStringLiteral("0 1 993 imap.example.com.")}},
        {R"({"Status":3,"Answer":[{"type":15,"data":"10 mx.example.com."}]})", "MX", {}},
        {R"({"Status":"0","Answer":[{"type":15,"data":"10 mx.example.com."}]})", "MX", {}},
        {R"({"Status":0})", "MX", {}},
        {R"({"Status":0,"Answer":{"type":15}})", "MX", {}},
        {R"({"Status":0,"Answer":[1,"x",{"type":"15","data":"a"},{"type":15,"data":7},{"type":15,"data":"ok"}]})", "MX",
         {QStringLiteral("ok")}},
        {R"([])", "MX", {}},
        {R"({"Status":0,)", "MX", {}},
    };
    // Status must be the number 0: 3 and the string "0" both void the whole reply. Faults inside
    // the answer array cost only their own entry, so the row with a number, a string, a quoted
    // type and numeric data still yields ok.
    for (const auto &c : cases)
        EXPECT_EQ(MailDiscoveryRules::dnsAnswers(QString::fromUtf8(c.json), QString::fromLatin1(c.type)), c.answers)
            << c.json;
}

// An SRV record reads priority, weight, port, target, and the usable record with the lowest
// priority is returned. With priorities 20 and 10 the second record wins although it comes later.
TEST(DiscoveryRulesTest, Srv)
{
    const struct {
        const char *name;
        QStringList records;
        // An SRV record does not say how to encrypt, so the caller passes the security and it is
        // copied into the endpoint.
        S security;
        std::optional<MailServerEndpoint> expected;
    } cases[] = {
        {"lowest priority first",
         {QStringLiteral("20 0 993 b.example.com."), QStringLiteral("10 0 993 a.example.com.")}, S::tls,
         MailServerEndpoint(QStringLiteral("a.example.com"), 993, S::tls)},
        {"dot target skipped",
         {QStringLiteral("0 0 0 ."), QStringLiteral("5 0 993 imap.example.com")}, S::tls,
         MailServerEndpoint(QStringLiteral("imap.example.com"), 993, S::tls)},
        {"priority not a number counts last",
         {QStringLiteral("x 0 993 late.example.com."), QStringLiteral("100 0 993 early.example.com.")}, S::tls,
         MailServerEndpoint(QStringLiteral("early.example.com"), 993, S::tls)},
        {"wrong part count skipped",
         {QStringLiteral("0 993 short.example.com."), QStringLiteral("1 0 587 smtp.example.com. extra"),
          QStringLiteral("2 0 587 smtp.example.com.")},
         S::startTls, MailServerEndpoint(QStringLiteral("smtp.example.com"), 587, S::startTls)},
        {"private target skipped",
         {QStringLiteral("0 0 993 mail.lan."), QStringLiteral("1 0 99999 imap.example.com.")}, S::tls, std::nullopt},
        {"none", {}, S::tls, std::nullopt},
    };
    // Unusable records are skipped, not fatal. Of three records with four, five and four parts,
    // for instance, only one holds exactly priority, weight, port and target, and that one is
    // returned. A priority that is not a number ranks behind 100, and port 99999 rules a record
    // out.
    for (const auto &c : cases)
        EXPECT_EQ(MailDiscoveryRules::srv(c.records, c.security), c.expected) << c.name;
}

// Feeds raw response bytes to the reader and asks for the text. A body ends at its declared
// length, at the zero chunk or at the close of the connection, and until then there is no text.
TEST(HttpResponseReaderTest, Framing)
{
    // One byte more than the reader accepts, sent without a declared length, so the limit has to
    // act on the bytes received.
    const QByteArray big(MailDiscoveryRules::kAnswerLimit + 1, 'x');
    // Goes with the row that declares 262144 bytes. That number, 262145 and the chunk size 40001,
    // which is 262145 in hexadecimal, are written out in the table and must follow any change of
    // kAnswerLimit.
    const QByteArray atLimit(MailDiscoveryRules::kAnswerLimit, 'y');
    const struct {
        const char *name;
        QByteArray bytes;
        // Tells whether the connection ends after the bytes. The same open-ended body gives hel
        // when closed and nothing while still open.
        bool closed;
        // Empty for a refused response as well as for an unfinished one; the reader's text does
        // not tell them apart.
        std::optional<QString> text;
    } cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, QStringLiteral("hello")},
        {"until close", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\nhel", true, QStringLiteral("hel")},
        {"until close, still open", "HTTP/1.0 200 OK\r\n\r\nhel", false, std::nullopt},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n", false,
         QStringLiteral("hello")},
        {"chunk size too large",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40001\r\n", false, std::nullopt},
        {"redirect", "HTTP/1.1 301 Moved\r\nLocation: https://elsewhere.example.com/\r\n\r\n", true, std::nullopt},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", true, std::nullopt},
        {"declared too long", "HTTP/1.1 200 OK\r\nContent-Length: 262145\r\n\r\n", false, std::nullopt},
        {"declared twice differently", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false,
         std::nullopt},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", true, std::nullopt},
        {"received too long", "HTTP/1.1 200 OK\r\n\r\n" + big, true, std::nullopt},
        {"at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 262144\r\n\r\n" + atLimit, false,
         QString::fromLatin1(atLimit)},
        {"short body at close", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", true, std::nullopt},
        {"bytes after the declared length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", false, QStringLiteral("he")},
        {"bad UTF-8", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xc3\x28", false, std::nullopt},
        {"truncated UTF-8", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n\xe4", false, std::nullopt},
        {"UTF-8", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n\xe9\x82\xae\xe7\xae\xb1", false, QStringLiteral("邮箱")},
        {"folded header", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\n\r\n", true, std::nullopt},
        {"not HTTP", "SSH-2.0-x\r\n\r\n", true, std::nullopt},
        {"gzip not asked for", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", true, std::nullopt},
    };
    for (const auto &c : cases) {
        // Whole, and one byte at a time.
        for (const bool drip : {false, true}) {
            // The reader keeps its state between calls to feed, so each pass needs a new one.
            HttpResponseReader reader(MailDiscoveryRules::kAnswerLimit);
            // Feeding single bytes makes every header line, chunk size and UTF-8 sequence arrive
            // in pieces. The two bodies of about the full limit exceed 4096 bytes and are fed
            // whole in both passes.
            if (drip && c.bytes.size() < 4096)
                for (char byte : c.bytes)
                    reader.feed(QByteArray(1, byte));
            else
                reader.feed(c.bytes);
            // Closing must not turn a short body into an answer: with nine bytes declared and five
            // received, the text stays empty.
            if (c.closed)
                reader.close();
            // The result must not depend on how the bytes were cut. Lengths count bytes, not
            // characters, so the two characters of the UTF-8 row need a Content-Length of 6.
            EXPECT_EQ(reader.text(), c.text) << c.name << (drip ? " (dripped)" : "");
        }
    }
}

// A network of canned answers, recording what was asked. Host names not listed have one public
// address.
struct CannedNetwork {
    std::map<QString, QString> pages;   // URL -> body
    std::map<QString, QStringList> dns; // "type name" -> answers
    // A host listed with an empty list has no address at all, which differs from a host that is
    // not listed.
    std::map<QString, QList<QHostAddress>> hosts;
    // Filled by fetch and lookup in the order of the calls. Host resolution is not recorded, so
    // the lists compared in the tests hold only page requests and DNS questions.
    QStringList asked;

    // The callbacks keep a pointer to this object, so it must outlive the returned discovery and
    // must not be moved while that is in use.
    MailProviderDiscovery discovery()
    {
        return MailProviderDiscovery(
            [this](QUrl uri, std::optional<QString> body) -> QCoro::Task<std::optional<QString>> {
                // Only the presence of a body is passed on, as it decides between POST and GET in
                // the log. The lambda is no coroutine itself; it hands back the task of fetch,
                // which holds its own copies of the arguments.
                return fetch(uri.toString(), body.has_value());
            },
            [this](QString name, QString type) -> QCoro::Task<QStringList> { return lookup(type + u' ' + name); },
            [this](QString host) -> QCoro::Task<std::optional<QList<QHostAddress>>> { return resolve(host); });
    }

    // Takes the host by value, because a coroutine can run on after the caller's string is gone.
    // The same holds for fetch and lookup.
    QCoro::Task<std::optional<QList<QHostAddress>>> resolve(QString host)
    {
        const auto found = hosts.find(host);
        // The default address has to pass the public address filter, otherwise settings found for
        // unlisted hosts would be dropped and the SRV test below would fail.
        co_return found == hosts.end() ? QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.1"))} : found->second;
    }

    QCoro::Task<std::optional<QString>> fetch(QString url, bool post)
    {
        // Logged before the page is looked up, so requests that find nothing appear as well. The
        // order test relies on this, since none of its pages exist.
        asked << (post ? QStringLiteral("POST ") : QStringLiteral("GET ")) + url;
        const auto found = pages.find(url);
        co_return found == pages.end() ? std::nullopt : std::optional<QString>(found->second);
    }

    QCoro::Task<QStringList> lookup(QString question)
    {
        // The question has the same form as the keys of dns, for example "MX example.com", so one
        // string serves for the log and the lookup.
        asked << question;
        const auto found = dns.find(question);
        co_return found == dns.end() ? QStringList() : found->second;
    }
};

// A domain found in the provider table is answered from that table, without a page request or a
// DNS question.
TEST(DiscoveryOrderTest, TableDomainAsksNothing)
{
    CannedNetwork network;
    auto discovery = network.discovery();
    // The spaces around the address and the capitals in QQ.com must be dealt with before the table
    // is searched, or the row would not be found.
    const auto found = corvane::testing::wait(discovery.discover(QStringLiteral("  Han.Meimei@QQ.com ")));
    ASSERT_TRUE(found && found->provider);
    EXPECT_EQ(found->provider->id, QStringLiteral("qq"));
    EXPECT_EQ(found->imap->host(), QStringLiteral("imap.qq.com"));
    EXPECT_TRUE(network.asked.isEmpty());
}

TEST(DiscoveryOrderTest, InvalidAddressIsAFormatError)
{
    CannedNetwork network;
    auto discovery = network.discovery();
    try {
        // wait passes on the exception thrown inside the task. Should none come, the FAIL below
        // ends the test; an exception of another type is not caught here and fails it as well.
        corvane::testing::wait(discovery.discover(QStringLiteral("no-domain")));
        FAIL() << "no error";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid email"));
    }
    // Reached after the catch block, to check that the address was rejected before anything was
    // asked.
    EXPECT_TRUE(network.asked.isEmpty());
}

// No page exists and the MX question has no answer, so discovery has to go through all its sources
// and ends with the SRV records.
TEST(DiscoveryOrderTest, EveryMethodInOrderThenSrvWithStarttlsFallback)
{
    CannedNetwork network;
    // There is no entry for _submissions, the TLS service for sending. Discovery then has to ask
    // for _submission, which is the STARTTLS one.
    network.dns[QStringLiteral("SRV _imaps._tcp.example.com")] = {QStringLiteral("0 1 993 imap.example.com.")};
    network.dns[QStringLiteral("SRV _submission._tcp.example.com")] = {QStringLiteral("0 1 587 smtp.example.com.")};
    auto discovery = network.discovery();
    const auto found = corvane::testing::wait(discovery.discover(kAddress));
    // Only the SMTP side differs from the plain result: port 587 from the record and startTls from
    // the service that was asked. The user names are the full address, since an SRV record names
    // none.
    expectSettings(found, with(kPlainResult, [](Expected &e) {
                       e.smtpPort = 587;
                       e.smtpSecurity = S::startTls;
                   }),
                   "srv");
    const QStringList expected{
        QStringLiteral("MX example.com"),
        QStringLiteral("GET https://autoconfig.example.com/mail/config-v1.1.xml"),
        QStringLiteral("GET https://example.com/.well-known/autoconfig/mail/config-v1.1.xml"),
        QStringLiteral("GET https://example.com/.well-known/mail-config"),
        QStringLiteral("POST https://autodiscover.example.com/autodiscover/autodiscover.xml"),
        QStringLiteral("POST https://example.com/autodiscover/autodiscover.xml"),
        QStringLiteral("SRV _imaps._tcp.example.com"),
        QStringLiteral("SRV _submissions._tcp.example.com"),
        QStringLiteral("SRV _submission._tcp.example.com"),
    };
    // Comparing the whole list checks the order and also that no source is left out or asked
    // twice.
    EXPECT_EQ(network.asked, expected);
}

// Settings count only if the servers they name resolve to public addresses. This is checked for
// both ways of finding them, autoconfig and SRV.
TEST(DiscoveryOrderTest, FoundServersOnPrivateOrNoAddressesAreDropped)
{
    const QString autoconfigUrl = QStringLiteral("https://autoconfig.example.com/mail/config-v1.1.xml");
    // This local string hides the autoconfig function above for the rest of the test. It names the
    // same two hosts as the SRV records below, so one table of addresses serves both ways.
    const QString autoconfig = QStringLiteral(
        "<clientConfig><incomingServer type=\"imap\"><hostname>imap.example.com</hostname><port>993</port>"
        "<socketType>SSL</socketType><username>%EMAILADDRESS%</username><authentication>plain</authentication>"
        "</incomingServer><outgoingServer type=\"smtp\"><hostname>smtp.example.com</hostname><port>465</port>"
        "<socketType>SSL</socketType><username>%EMAILADDRESS%</username><authentication>plain</authentication>"
        "</outgoingServer></clientConfig>");
    const auto addresses = [](std::initializer_list<const char *> texts) {
        QList<QHostAddress> list;
        for (const char *text : texts)
            list << QHostAddress(QString::fromLatin1(text));
        return list;
    };
    const struct {
        const char *what;
        // The one host that gets the listed addresses. The other keeps its default public address,
        // so a single bad server must be enough to drop the settings.
        const char *host;
        QList<QHostAddress> found;
    } cases[] = {
        {"a private network", "imap.example.com", addresses({"10.1.2.3"})},
        {"this machine", "smtp.example.com", addresses({"127.0.0.1"})},
        {"one public, one private", "imap.example.com", addresses({"192.0.2.7", "192.168.1.20"})},
        {"unique local IPv6", "smtp.example.com", addresses({"fd00::25"})},
        {"no address at all", "imap.example.com", {}},
    };
    for (const auto &c : cases) {
        for (const bool srv : {false, true}) {
            CannedNetwork network;
            // Just one source is filled in each round, so settings cannot come from the other and
            // hide a missing check.
            if (srv) {
                network.dns[QStringLiteral("SRV _imaps._tcp.example.com")] = {QStringLiteral("0 1 993 imap.example.com.")};
                network.dns[QStringLiteral("SRV _submissions._tcp.example.com")] = {
                    QStringLiteral("0 1 465 smtp.example.com.")};
            } else {
                network.pages[autoconfigUrl] = autoconfig;
            }
            network.hosts[QString::fromLatin1(c.host)] = c.found;
            auto discovery = network.discovery();
            EXPECT_EQ(corvane::testing::wait(discovery.discover(kAddress)), std::nullopt)
                << c.what << (srv ? " (SRV)" : " (autoconfig)");
        }
    }

    // Dropped settings are not the end: the next method is asked, and its public servers kept.
    CannedNetwork network;
    // Autoconfig finds settings here, but its IMAP host is given a private address. The SRV
    // records name mail.example.net, which is not in hosts and so gets the default public address.
    network.pages[autoconfigUrl] = autoconfig;
    network.hosts[QStringLiteral("imap.example.com")] = addresses({"10.1.2.3"});
    network.dns[QStringLiteral("SRV _imaps._tcp.example.com")] = {QStringLiteral("0 1 993 mail.example.net.")};
    network.dns[QStringLiteral("SRV _submissions._tcp.example.com")] = {QStringLiteral("0 1 465 mail.example.net.")};
    auto discovery = network.discovery();
    const auto found = corvane::testing::wait(discovery.discover(kAddress));
    ASSERT_TRUE(found);
    // Only the SRV records contain this host, so it proves that the search went on after the
    // autoconfig result was dropped.
    EXPECT_EQ(found->imap->host(), QStringLiteral("mail.example.net"));
}

// A domain of one's own can have its mail handled by a provider from the table. The MX record then
// leads to the same row as the provider's own domain would.
TEST(DiscoveryOrderTest, MxOfGoogleGivesTheGoogleRow)
{
    CannedNetwork network;
    // The Google host comes second, in capitals and with a trailing dot, and none of these may
    // prevent the match.
    network.dns[QStringLiteral("MX example.com")] = {QStringLiteral("10 other.example.net."),
                                                     QStringLiteral("5 ALT1.ASPMX.L.GOOGLE.COM.")};
    auto discovery = network.discovery();
    const auto found = corvane::testing::wait(discovery.discover(kAddress));
    ASSERT_TRUE(found && found->provider);
    EXPECT_EQ(found->provider->id, QStringLiteral("google"));
    // The match ends the search, so no autoconfig page is requested after the MX question.
    EXPECT_EQ(network.asked, QStringList{QStringLiteral("MX example.com")});
}

TEST(DiscoveryOrderTest, DefaultLookupAsksTheResolverThroughTheFetcher)
{
    // Captured by reference in the fetcher, so it is declared first and outlives it.
    QStringList urls;
    // The outer lambda runs at once and is not a coroutine. The inner one is, but it captures
    // nothing and takes the body by value, so nothing is lost when the temporary lambda is
    // destroyed before its task is awaited.
    MailProviderDiscovery::HttpsFetcher fetcher = [&urls](QUrl uri, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
        // The fully encoded form is the one compared below; the default form of toString may show
        // some characters decoded.
        urls << uri.toString(QUrl::FullyEncoded);
        return [](QString body) -> QCoro::Task<std::optional<QString>> { co_return body; }(
                   QStringLiteral(R"({"Status":0,"Answer":[{"type":15,"data":"1 a.example.org."}]})"));
    };
    const QStringList answers = corvane::testing::wait(MailProviderDiscovery::lookup(
        QStringLiteral("example.com"), QStringLiteral("MX"), fetcher, QStringLiteral("cloudflare-dns.com")));
    EXPECT_EQ(answers, QStringList{QStringLiteral("1 a.example.org.")});
    // The record type goes into the query by name, while the reply gives it as the number 15. Both
    // have to agree for the answer to be accepted.
    EXPECT_EQ(urls, QStringList{QStringLiteral("https://cloudflare-dns.com/dns-query?name=example.com&type=MX")});
    // A name outside the DNS alphabet is not asked at all.
    EXPECT_TRUE(corvane::testing::wait(MailProviderDiscovery::lookup(QStringLiteral("a b.example.com"), QStringLiteral("MX"),
                                                            fetcher, QStringLiteral("cloudflare-dns.com")))
                    .isEmpty());
    // Still the one request of the first lookup, so the empty result came without a call to the
    // fetcher.
    EXPECT_EQ(urls.size(), 1);
}

TEST(DiscoveryOrderTest, HttpsRefusesUnsafeAddressesWithoutTraffic)
{
    // Each of these fails before any name is resolved; a resolution would take the whole limit.
    MailProviderDiscovery::Options options;
    // Each URL breaks a rule: plain HTTP, another port, user information, an IPv4 literal, a local
    // name, an IPv6 literal and FTP. The IPv6 address would count as public in publicAddress, so
    // it is refused for being a literal.
    for (const char *url : {"http://example.com/", "https://example.com:8443/", "https://user@example.com/",
                            "https://192.0.2.1/", "https://printer.local/", "https://[2001:db8::1]/", "ftp://example.com/"}) {
        // Calls the real fetch function with default options instead of a callback of the test.
        // Refusal is reported as an empty result, not as an exception.
        EXPECT_EQ(corvane::testing::wait(MailProviderDiscovery::https(QUrl(QString::fromLatin1(url)), std::nullopt, options)),
                  std::nullopt)
            << url;
    }
}

} // namespace
