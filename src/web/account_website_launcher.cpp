/*
 * Builds the account website's page addresses and checks an address before the host is asked to
 * open it. address and isDestination share the list of recovery views but state the path and
 * language rules separately, so a new page or language must be added to both. open runs the check
 * first and only then sends the address over the channel.
 */
#include "web/account_website_launcher.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace corvane {

namespace {
const QStringList kViews{QStringLiteral("forgot-password"), QStringLiteral("forgot-username"),
                         QStringLiteral("emergency")};
// Anchored, so the whole path must match: "/en/register" passes, "/fr/register" and
// "/en/register/x" do not.
const QRegularExpression kPagePath(
    QRegularExpression::anchoredPattern(QStringLiteral("/(zh|en|ja)/(register/?|support/account/?)")));
} // namespace

AccountWebsiteLauncher::AccountWebsiteLauncher(ChannelMessenger &messenger, QString origin)
    : channel_(messenger, kAccountWebsiteChannel), origin_(std::move(origin))
{
}

QString AccountWebsiteLauncher::defaultOrigin()
{
    return QStringLiteral(CORVANE_ACCOUNT_WEBSITE_ORIGIN);
}

QString AccountWebsiteLauncher::address(const QString &language, bool registration, const QString &view) const
{
    const bool known = language == u"zh" || language == u"en" || language == u"ja";
    QString result = origin_ + QLatin1Char('/') + (known ? language : QStringLiteral("en")) + QLatin1Char('/') +
                     (registration ? QStringLiteral("register/") : QStringLiteral("support/account/"));
    // For example, language "fr" with view "emergency" on the account page gives the origin
    // followed by "/en/support/account/?view=emergency".
    if (!registration && kViews.contains(view))
        result += QStringLiteral("?view=") + view;
    return result;
}

bool AccountWebsiteLauncher::isDestination(const QString &address) const
{
    const QUrl url(address, QUrl::StrictMode);
    const QUrl origin(origin_);
    // A port of -1 means none was written, so even an explicit 443 is refused.
    if (!url.isValid() || url.scheme() != u"https" || url.port() != -1 || url.host() != origin.host() ||
        !url.userInfo().isEmpty() || url.hasFragment() || address.contains(QLatin1Char('#')))
        return false;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!kPagePath.match(path).hasMatch())
        return false;
    if (!url.hasQuery())
        return !address.endsWith(QLatin1Char('?'));
    // A recovery view belongs to the account page only, with or without the closing slash.
    if (path.contains(QStringLiteral("/register")))
        return false;
    const QString query = url.query(QUrl::FullyEncoded);
    // What follows the five characters of "view=" must equal a known view entirely, so
    // "view=emergency&x=1" is refused.
    return query.startsWith(QStringLiteral("view=")) && kViews.contains(query.mid(5));
}

QCoro::Task<void> AccountWebsiteLauncher::open(QString address, QString browser) const
{
    if (!isDestination(address) || (browser != u"zhulan" && browser != u"system"))
        throw FormatError(QStringLiteral("Invalid official account destination"));
    auto opening = channel_.invokeMethod(
        QStringLiteral("open"), QVariantMap{{QStringLiteral("url"), address}, {QStringLiteral("browser"), browser}});
    co_await std::move(opening);
}

} // namespace corvane
