/*
 * Checks the value types and lookup tables behind mail account setup. Endpoints, tokens and
 * authorizations validate themselves when built, so those tests construct them with one bad value
 * at a time and expect a configuration failure; the JSON tests then show that reading stored data
 * is held to the same rules. The remaining tests pin down the port advice, the provider table,
 * detection by address or MX host, and the label and icon of each provider.
 */
#include "core/mail_failure.h"
#include "providers/imap_smtp_configuration.h"
#include "providers/mail_endpoint_policy.h"
#include "providers/mail_provider_assets.h"
#include "providers/mail_provider_registry.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using S = MailTransportSecurity;

// Tells whether the constructor accepts the pair. A rejection must carry the configuration code,
// and an exception of another type escapes and fails the test.
bool endpointOk(const QString &host, int port)
{
    try {
        MailServerEndpoint(host, port, S::tls);
        return true;
    } catch (const MailFailure &failure) {
        EXPECT_EQ(failure.code(), MailFailureCode::configuration);
        return false;
    }
}

TEST(MailServerEndpointTest, HostAndPortRules)
{
    // Limits are tested from both sides: 253 characters pass and 254 fail, ports 1 and 65535 pass,
    // 0 and 65536 fail. An IPv6 address is taken bare but not in brackets. The 253 letters form
    // one label, so no shorter limit per label applies.
    const struct {
        QString host;
        int port;
        bool ok;
    } cases[] = {
        {QStringLiteral("imap.qq.com"), 993, true},
        {QStringLiteral("9mail-x.example"), 1, true},
        {QStringLiteral(":1"), 993, false},
        {QStringLiteral("mail.example"), 65535, true},
        {QStringLiteral("2001:db8::1"), 993, true},
        {QStringLiteral("[::1]"), 993, false},
        {QStringLiteral("-mail.example"), 993, false},
        {QStringLiteral(".mail.example"), 993, false},
        {QStringLiteral("mail example"), 993, false},
        {QStringLiteral("mail.example\n"), 993, false},
        {QString(), 993, false},
        {QString(253, QLatin1Char('a')), 993, true},
        {QString(254, QLatin1Char('a')), 993, false},
        {QStringLiteral("mail.example"), 0, false},
        {QStringLiteral("mail.example"), 65536, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(endpointOk(c.host, c.port), c.ok) << c.host.toStdString() << ":" << c.port;
}

// Valid by default, so a test can spoil one argument and know what caused the failure. The fixed
// expiry has odd milliseconds, which shows whether JSON keeps them.
MailOAuthTokens tokens(const QString &access = QStringLiteral("access"), const QString &refresh = QStringLiteral("refresh"),
                       const QString &provider = QStringLiteral("google"), bool native = false)
{
    return MailOAuthTokens(provider, access, refresh, QDateTime::fromMSecsSinceEpoch(1769847300123, Qt::UTC),
                           QString(), QString(), native);
}

// The same check as endpointOk(), for any construction wrapped in a callable.
template <typename Make>
bool builds(Make make)
{
    try {
        make();
        return true;
    } catch (const MailFailure &failure) {
        EXPECT_EQ(failure.code(), MailFailureCode::configuration);
        return false;
    }
}

TEST(ImapSmtpAuthorizationTest, CredentialAndTokenRules)
{
    const MailServerEndpoint imap(QStringLiteral("imap.example"), 993, S::tls);
    const MailServerEndpoint smtp(QStringLiteral("smtp.example"), 587, S::startTls);
    // Only the passwords and the optional tokens vary; endpoints and user names stay valid.
    const auto password = [&](QString imapPassword, QString smtpPassword, std::optional<MailOAuthTokens> oauth = {}) {
        return builds([&] {
            ImapSmtpAuthorization(imap, smtp, QStringLiteral("me@example.com"), imapPassword,
                                  QStringLiteral("me@example.com"), smtpPassword, oauth);
        });
    };
    EXPECT_TRUE(password(QStringLiteral("pw"), QStringLiteral("pw")));
    EXPECT_FALSE(password(QStringLiteral("pw"), QString()));
    // With OAuth tokens present, the password may be empty.
    EXPECT_TRUE(password(QStringLiteral("pw"), QString(), tokens()));
    EXPECT_TRUE(password(QString(4096, QLatin1Char('p')), QStringLiteral("pw")));
    EXPECT_FALSE(password(QString(4097, QLatin1Char('p')), QStringLiteral("pw")));
    // A tab is allowed in a password but not in an access token, as the token checks below show.
    // Line breaks are refused in both.
    EXPECT_TRUE(password(QStringLiteral("p\tw"), QStringLiteral("pw")));
    for (const char *bad : {"p\rw", "p\nw"})
        EXPECT_FALSE(password(QString::fromLatin1(bad), QStringLiteral("pw"))) << bad;
    // The null character is joined on separately, because a C string such as those in the loop
    // above would end at it.
    EXPECT_FALSE(password(QStringLiteral("p") + QChar(0) + QStringLiteral("w"), QStringLiteral("pw")));
    EXPECT_FALSE(builds([&] { ImapSmtpAuthorization::oauth(imap, tokens(), smtp, QString()); }));

    // Access tokens may be twice as long as passwords: 8192 characters pass, 8193 fail.
    EXPECT_TRUE(builds([] { tokens(QString(8192, QLatin1Char('a'))); }));
    EXPECT_FALSE(builds([] { tokens(QString(8193, QLatin1Char('a'))); }));
    EXPECT_FALSE(builds([] { tokens(QStringLiteral("a\tb")); }));
    EXPECT_FALSE(builds([] { tokens(QString()); }));
    EXPECT_FALSE(builds([] { tokens(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("yahoo")); }));
    // A missing refresh token is accepted only for a native session; the same values without the
    // flag fail.
    EXPECT_TRUE(builds([] { tokens(QStringLiteral("a"), QString(), QStringLiteral("google"), true); }));
    EXPECT_FALSE(builds([] { tokens(QStringLiteral("a"), QString(), QStringLiteral("google"), false); }));
}

TEST(ImapSmtpAuthorizationTest, JsonKeepsKeyOrderAndRoundTrips)
{
    const auto oauth = ImapSmtpAuthorization::oauth(MailServerEndpoint(QStringLiteral("imap.example"), 993, S::tls),
                                                    tokens(), MailServerEndpoint(QStringLiteral("smtp.example"), 587, S::startTls),
                                                    QStringLiteral("me@example.com"));
    // Compares the whole text, so a reordered key fails as well as a changed value. The single
    // user name given to oauth() appears for both servers, and both passwords are written as empty
    // strings, not left out.
    EXPECT_EQ(oauth.toJsonText(),
              QStringLiteral(R"({"imap":{"host":"imap.example","port":993,"security":"tls"},)"
                             R"("smtp":{"host":"smtp.example","port":587,"security":"startTls"},)"
                             R"("imap_username":"me@example.com","imap_password":"","smtp_username":"me@example.com",)"
                             R"("smtp_password":"","oauth":{"native_google_session":false,"provider_id":"google",)"
                             R"("access_token":"access","refresh_token":"refresh","expires_at":"2026-01-31T08:15:00.123Z",)"
                             R"("client_id":"","redirect_uri":""}})"));
    EXPECT_EQ(ImapSmtpAuthorization::fromJson(parseJson(oauth.toJsonText())), oauth);

    // A null oauth entry reads as no tokens. The passwords must be filled in first, since without
    // tokens empty ones would be rejected.
    Json plain = parseJson(oauth.toJsonText());
    plain["oauth"] = nullptr;
    plain["imap_password"] = "pw";
    plain["smtp_password"] = "pw";
    EXPECT_FALSE(ImapSmtpAuthorization::fromJson(plain).oauthTokens().has_value());

    // A missing native flag reads as false. The expiry is written with an offset: 16:15 at +08:00
    // is 08:15 UTC, the same instant as in tokens().
    Json noFlag = oauth.toJson()["oauth"];
    noFlag.erase("native_google_session");
    noFlag["expires_at"] = "2026-01-31T16:15:00.123+08:00";
    const MailOAuthTokens read = MailOAuthTokens::fromJson(noFlag);
    EXPECT_FALSE(read.nativeGoogleSession());
    EXPECT_EQ(read.expiresAt(), QDateTime::fromMSecsSinceEpoch(1769847300123, Qt::UTC));
}

TEST(ImapSmtpAuthorizationTest, WrongJsonTypesFailTheRead)
{
    const Json good = parseJson(QStringLiteral(R"({"host":"imap.example","port":993,"security":"tls"})"));
    // Shows that the base text is valid, so each failure below comes from its one altered field.
    EXPECT_NO_THROW(MailServerEndpoint::fromJson(good));
    // Nothing is converted: a port given as text or as 993.0 fails, just like a missing one. The
    // exception type is left open, because a wrong JSON type need not fail in the same way as a
    // bad value.
    for (const char *bad : {R"({"host":"imap.example","port":"993","security":"tls"})",
                            R"({"host":"imap.example","port":993,"security":"ssl"})",
                            R"({"host":"imap.example","security":"tls"})", R"({"host":7,"port":993,"security":"tls"})",
                            R"({"host":"imap.example","port":993.0,"security":"tls"})"})
        EXPECT_ANY_THROW(MailServerEndpoint::fromJson(parseJson(QString::fromLatin1(bad)))) << bad;
    // A stored token with a line break never reaches a server.
    Json tokensJson = tokens().toJson();
    // Set directly in the JSON value, so this is a real line break and only the token's own check
    // can stop it.
    tokensJson["access_token"] = "a\nb";
    EXPECT_THROW(MailOAuthTokens::fromJson(tokensJson), MailFailure);
}

// Advice is given when a port doesn't suit the chosen security, and names the port that does.
// Incoming mail pairs 993 with TLS and 143 with STARTTLS; outgoing mail pairs 465 and 587. So 143
// with TLS gives 993. Port 25 is flagged under TLS but accepted under STARTTLS, and without a port
// there is no advice.
TEST(MailEndpointPolicyTest, FlagsThePortOfTheOtherMode)
{
    const struct {
        std::optional<int> port;
        S security;
        bool incoming;
        std::optional<int> advice;
    } cases[] = {
        {143, S::tls, true, 993},     {993, S::tls, true, std::nullopt}, {993, S::startTls, true, 143},
        {25, S::tls, false, 465},     {587, S::tls, false, 465},         {465, S::startTls, false, 587},
        {25, S::startTls, false, std::nullopt}, {std::nullopt, S::tls, true, std::nullopt},
        {465, S::tls, false, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailEndpointPolicy::recommendedPort(c.port, c.security, c.incoming), c.advice);
}

TEST(MailProviderRegistryTest, TableShape)
{
    const auto &providers = MailProviderRegistry::providers();
    QStringList ids;
    for (const auto &provider : providers)
        ids << provider.id;
    // The order counts too, not just the set of ids.
    EXPECT_EQ(ids, (QStringList{"google", "microsoft", "qq", "foxmail", "netease163", "netease126", "neteaseyeah",
                                "icloud", "yahoo", "other"}));
    // A provider missing from this map makes at() throw, so a new table entry needs its domain
    // count here.
    const std::map<QString, int> domainCounts{{"google", 2}, {"microsoft", 11}, {"qq", 1}, {"foxmail", 1},
                                              {"netease163", 1}, {"netease126", 1}, {"neteaseyeah", 1},
                                              {"icloud", 3}, {"yahoo", 3}, {"other", 0}};
    for (const auto &provider : providers) {
        EXPECT_EQ(provider.domains.size(), domainCounts.at(provider.id)) << provider.id.toStdString();
        // Only "other" has no preset servers, so the user's own must be used there.
        EXPECT_EQ(provider.imapHost.has_value(), provider.id != "other");
        if (provider.imapHost) {
            EXPECT_EQ(provider.imap().port(), 993);
            // Building the endpoint runs its validation, which proves that the table's host and
            // port are acceptable.
            EXPECT_NO_THROW(provider.smtp());
        }
        if (provider.helpUrl) {
            EXPECT_TRUE(provider.helpUrl->startsWith("https://"));
        }
    }
    EXPECT_EQ(MailProviderRegistry::byId("qq")->imapHost, MailProviderRegistry::byId("foxmail")->imapHost);
    EXPECT_EQ(MailProviderRegistry::byId("qq")->helpUrl, MailProviderRegistry::byId("foxmail")->helpUrl);
    EXPECT_EQ(MailProviderRegistry::byId("icloud")->smtp().security(), S::startTls);
    // Ids are matched with case, unlike the domains of mail addresses.
    EXPECT_EQ(MailProviderRegistry::byId("Google"), nullptr);
}

TEST(MailProviderRegistryTest, DetectsByAddress)
{
    const struct {
        const char *address;
        const char *provider; // nullptr: none
    } cases[] = {
        {"someone@qq.com", "qq"},           {"Someone@QQ.COM", "qq"},        {"  me@163.com \n", "netease163"},
        {"me@mail.qq.com", nullptr},         {"my name@qq.com", nullptr},     {"me@localhost", nullptr},
        {"me@-qq.com", nullptr},             {"me@gmail.com", "google"},      {"me@hotmail.co.uk", "microsoft"},
        {"me@me.com", "icloud"},             {"me@rocketmail.com", "yahoo"},  {"me@example.org", nullptr},
        {"a@b@qq.com", nullptr},             {"<me>@qq.com", nullptr},
    };
    for (const auto &c : cases) {
        const MailProviderDefinition *found = MailProviderRegistry::detect(QString::fromUtf8(c.address));
        // Both sides fall back to "none", so a null result compares equal to an expected null and
        // a mismatch prints readable names.
        EXPECT_EQ(found ? found->id.toStdString() : std::string("none"), c.provider ? c.provider : "none") << c.address;
    }
    // The domain comes back in lower case, also for an address that belongs to no provider.
    EXPECT_EQ(MailProviderRegistry::emailDomain("Me@Example.ORG"), QStringLiteral("example.org"));
}

// Hosts are tried in list order and the first known one decides, so Google wins in the second case
// although a Microsoft host follows. Unknown hosts are passed over. Case and a trailing dot don't
// matter. A suffix counts only as the whole name or after a dot, which is why notgoogle.com and
// evil_google.com match nothing.
TEST(MailProviderRegistryTest, MxHostsInOrder)
{
    const auto id = [](QStringList hosts) {
        const auto *found = MailProviderRegistry::fromMxHosts(hosts);
        return found ? found->id : QStringLiteral("none");
    };
    EXPECT_EQ(id({"mx.example.net", "contoso-com.mail.protection.outlook.com."}), "microsoft");
    EXPECT_EQ(id({"ASPMX.L.GOOGLE.COM.", "x.mail.protection.outlook.com"}), "google");
    EXPECT_EQ(id({"aspmx.googlemail.com"}), "google");
    EXPECT_EQ(id({"evil_google.com", "mx.example.net"}), "none");
    EXPECT_EQ(id({"notgoogle.com"}), "none");
    EXPECT_EQ(id({"mail.protection.outlook.com"}), "microsoft");
}

TEST(MailProviderRegistryTest, SelectableAndAssets)
{
    QStringList ids;
    for (const auto *provider : MailProviderRegistry::selectableProviders())
        ids << provider->id;
    // The table's order without google and microsoft, which are still found by id, address and MX
    // host.
    EXPECT_EQ(ids, (QStringList{"qq", "foxmail", "netease163", "netease126", "neteaseyeah", "icloud", "yahoo", "other"}));
    EXPECT_EQ(MailProviderAssets::forProvider("google").icon, MailProviderIconKind::verifiedUser);
    EXPECT_EQ(MailProviderAssets::forProvider("icloud").icon, MailProviderIconKind::cloud);
    EXPECT_EQ(MailProviderAssets::forProvider("qq").label, QStringLiteral("QQ 邮箱"));
    // An id that isn't known exactly, here because of its capital letter, gets the generic label
    // and envelope icon instead of an error.
    const MailProviderAsset unknown = MailProviderAssets::forProvider("Google");
    EXPECT_EQ(unknown.label, QStringLiteral("其他邮箱"));
    EXPECT_EQ(unknown.icon, MailProviderIconKind::envelope);
    EXPECT_EQ(MailProviderAssets::forProvider("imap").label, QStringLiteral("其他邮箱"));
}

} // namespace
