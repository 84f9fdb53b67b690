/*
 * Holds a built-in table of mail services and answers lookups on it by id, by the domain of an
 * address or by MX host names. The table is built once, on first use, and never changed
 * afterwards, so the pointers that lookups return lead into it and callers do not own them; null
 * means no match. Address lookups go through emailDomain, which refuses malformed input, while MX
 * names are matched by domain suffix and then turned into a row by id. The hint functions
 * translate ids without touching the table.
 */
#include "providers/mail_provider_registry.h"

#include <QRegularExpression>

#include <utility>

namespace corvane {

namespace {

const QString kQqHelp = QStringLiteral("https://service.mail.qq.com/detail/0/75");
// Only the path and query: the three NetEase rows each put their own help host in front.
const QString kNeteaseHelpCode = QStringLiteral(
    "/faqDetail.do?code=d7a5dc8471cd0c0e8b4b8f4f8e49998b374173cfe9171305fa1ce630d7f67ac2");

// Hosts are C strings so that a row can pass nullptr for "no host", which becomes an empty
// optional.
MailProviderDefinition row(const char *id, QString name, QStringList domains, MailAuthentication authentication,
                           const char *imapHost, const char *smtpHost, std::optional<QString> helpUrl,
                           std::optional<QString> family, int smtpPort, MailTransportSecurity smtpSecurity)
{
    const auto host = [](const char *name) {
        return name ? std::optional<QString>(QString::fromLatin1(name)) : std::nullopt;
    };
    // The values follow the field order of MailProviderDefinition. Several neighbours share a
    // type, such as the two hosts, or helpUrl and family, so swapping them would still compile.
    return {QString::fromLatin1(id), std::move(name), std::move(domains), authentication, host(imapHost),
            host(smtpHost), std::move(helpUrl), std::move(family), smtpPort, smtpSecurity};
}

// The order of the rows is the order that providers() and selectableProviders() hand out. Domains
// must be lower case, because detect compares them with a lower-cased domain. The row "other"
// lists no domains, so detect cannot return it, and it has no hosts either.
QList<MailProviderDefinition> buildTable()
{
    using A = MailAuthentication;
    using S = MailTransportSecurity;
    const QString tencent = QStringLiteral("tencent");
    const QString netease = QStringLiteral("netease");
    return {
        row("google", QStringLiteral("Google / Gmail"), {QStringLiteral("gmail.com"), QStringLiteral("googlemail.com")},
            A::googleOAuth, "imap.gmail.com", "smtp.gmail.com", std::nullopt, std::nullopt, 465, S::tls),
        row("microsoft", QStringLiteral("Microsoft"),
            {QStringLiteral("outlook.com"), QStringLiteral("hotmail.com"), QStringLiteral("live.com"),
             QStringLiteral("msn.com"), QStringLiteral("hotmail.co.uk"), QStringLiteral("hotmail.fr"),
             QStringLiteral("hotmail.de"), QStringLiteral("hotmail.it"), QStringLiteral("hotmail.es"),
             QStringLiteral("live.cn"), QStringLiteral("outlook.jp")},
            A::microsoftOAuth, "outlook.office365.com", "smtp.office365.com", std::nullopt, std::nullopt, 587,
            S::startTls),
        row("qq", QStringLiteral("QQ 邮箱"), {QStringLiteral("qq.com")}, A::appPassword, "imap.qq.com", "smtp.qq.com",
            kQqHelp, tencent, 465, S::tls),
        row("foxmail", QStringLiteral("Foxmail"), {QStringLiteral("foxmail.com")}, A::appPassword, "imap.qq.com",
            "smtp.qq.com", kQqHelp, tencent, 465, S::tls),
        row("netease163", QStringLiteral("163 邮箱"), {QStringLiteral("163.com")}, A::appPassword, "imap.163.com",
            "smtp.163.com", QStringLiteral("https://help.mail.163.com") + kNeteaseHelpCode, netease, 465, S::tls),
        row("netease126", QStringLiteral("126 邮箱"), {QStringLiteral("126.com")}, A::appPassword, "imap.126.com",
            "smtp.126.com", QStringLiteral("https://help.mail.126.com") + kNeteaseHelpCode, netease, 465, S::tls),
        row("neteaseyeah", QStringLiteral("yeah.net"), {QStringLiteral("yeah.net")}, A::appPassword, "imap.yeah.net",
            "smtp.yeah.net", QStringLiteral("https://help.mail.yeah.net") + kNeteaseHelpCode, netease, 465, S::tls),
        row("icloud", QStringLiteral("iCloud Mail"),
            {QStringLiteral("icloud.com"), QStringLiteral("me.com"), QStringLiteral("mac.com")}, A::appPassword,
            "imap.mail.me.com", "smtp.mail.me.com", QStringLiteral("https://support.apple.com/en-us/102654"),
            std::nullopt, 587, S::startTls),
        row("yahoo", QStringLiteral("Yahoo Mail"),
            {QStringLiteral("yahoo.com"), QStringLiteral("ymail.com"), QStringLiteral("rocketmail.com")},
            A::appPassword, "imap.mail.yahoo.com", "smtp.mail.yahoo.com",
            QStringLiteral("https://help.yahoo.com/kb/SLN15241.html"), std::nullopt, 465, S::tls),
        row("other", QStringLiteral("其他邮箱"), {}, A::password, nullptr, nullptr, std::nullopt, std::nullopt, 0,
            S::tls),
    };
}

const QRegularExpression kAddressPattern(QRegularExpression::anchoredPattern(QStringLiteral(
                                             "[^\\s<>@\\x{00}-\\x{1f}]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                                             "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+")),
                                         QRegularExpression::UseUnicodePropertiesOption);
const QRegularExpression kMxHostPattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9.-]+")));

const QStringList kGoogleMxDomains{QStringLiteral("google.com"), QStringLiteral("googlemail.com")};
const QString kMicrosoftMxDomain = QStringLiteral("mail.protection.outlook.com");

// The dot is part of the suffix test, so "aspmx.l.google.com" is under "google.com" but
// "notgoogle.com" is not.
bool isUnder(const QString &host, const QString &domain)
{
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

} // namespace

MailServerEndpoint MailProviderDefinition::imap() const
{
    // IMAP is the same for the whole table, so rows carry no port or security for it.
    return MailServerEndpoint(imapHost.value_or(QString()), 993, MailTransportSecurity::tls);
}

MailServerEndpoint MailProviderDefinition::smtp() const
{
    return MailServerEndpoint(smtpHost.value_or(QString()), smtpPort, smtpSecurity);
}

bool MailProviderDefinition::availableForNewAccounts() const
{
    return authentication != MailAuthentication::googleOAuth && authentication != MailAuthentication::microsoftOAuth;
}

const QList<MailProviderDefinition> &MailProviderRegistry::providers()
{
    // A function-local static is initialised once even when several threads make the first call.
    static const QList<MailProviderDefinition> table = buildTable();
    return table;
}

const MailProviderDefinition *MailProviderRegistry::byId(const QString &id)
{
    for (const auto &provider : providers())
        if (provider.id == id)
            return &provider;
    return nullptr;
}

std::optional<QString> MailProviderRegistry::emailDomain(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (!kAddressPattern.match(trimmed).hasMatch())
        return std::nullopt;
    // The pattern allows a single "@", so what follows it is the whole domain.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('@')) + 1).toLower();
}

// The domain must equal a listed one; a subdomain such as "mail.qq.com" does not match "qq.com".
// The result may be an OAuth provider that is not available for new accounts.
const MailProviderDefinition *MailProviderRegistry::detect(const QString &address)
{
    const auto domain = emailDomain(address);
    if (!domain)
        return nullptr;
    for (const auto &provider : providers())
        if (provider.domains.contains(*domain))
            return &provider;
    return nullptr;
}

const MailProviderDefinition *MailProviderRegistry::fromMxHosts(const QStringList &hosts)
{
    for (const QString &name : hosts) {
        // DNS names ignore case and may end with the root dot. Both are evened out first, or
        // "ASPMX.L.GOOGLE.COM." would fail the pattern and the suffix test.
        QString host = name.toLower();
        if (host.endsWith(QLatin1Char('.')))
            host.chop(1);
        // A malformed or empty name is skipped, and the hosts after it still count.
        if (!kMxHostPattern.match(host).hasMatch())
            continue;
        for (const QString &domain : kGoogleMxDomains)
            if (isUnder(host, domain))
                return byId(QStringLiteral("google"));
        if (isUnder(host, kMicrosoftMxDomain))
            return byId(QStringLiteral("microsoft"));
    }
    return nullptr;
}

QList<const MailProviderDefinition *> MailProviderRegistry::selectableProviders()
{
    QList<const MailProviderDefinition *> selectable;
    for (const auto &provider : providers())
        if (provider.availableForNewAccounts())
            selectable << &provider;
    return selectable;
}

namespace {

// Provider id → display hint type, for the ids whose names differ.
constexpr std::pair<const char16_t *, const char16_t *> kHintTypes[] = {
    {u"google", u"gmail"},      {u"netease163", u"163"}, {u"netease126", u"126"},
    {u"neteaseyeah", u"yeah"}, {u"other", u"imap"},
};

} // namespace

// "netease163" gives "163", while "qq" is not listed in kHintTypes and comes back unchanged.
QString MailProviderRegistry::hintProviderType(const QString &providerId)
{
    for (const auto &[id, type] : kHintTypes)
        if (providerId == QStringView(id))
            return QString::fromUtf16(type);
    return providerId;
}

// The same pairs read backwards, so the types in kHintTypes must stay distinct for an id to
// survive the round trip.
QString MailProviderRegistry::providerIdOfHintType(const QString &hintType)
{
    for (const auto &[id, type] : kHintTypes)
        if (hintType == QStringView(type))
            return QString::fromUtf16(id);
    return hintType;
}

} // namespace corvane
