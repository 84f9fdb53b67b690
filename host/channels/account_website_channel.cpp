/*
 * Answers the "open" call by checking the requested address against a fixed set of full addresses
 * and passing a match to the desktop with the chosen browser. The set is built from one
 * compiled-in origin, so a caller can pick a page but not compose an address.
 */
#include "account_website_channel.h"

#include <QSet>
#include <QVariantMap>

namespace corvane::host {

namespace {

QSet<QString> destinations()
{
    const QString origin = QStringLiteral(CORVANE_ACCOUNT_WEBSITE_ORIGIN);
    QSet<QString> all;
    // Each language gives 2 register forms and 2 support forms with 4 variants each (bare or one
    // of three views): 10 addresses, 30 in all. A trailing slash counts as a different text, hence
    // both spellings.
    for (const char *language : {"zh", "en", "ja"}) {
        const QString base = origin + QLatin1Char('/') + QLatin1String(language) + QLatin1Char('/');
        for (const char *page : {"register", "register/"})
            all.insert(base + QLatin1String(page));
        for (const char *page : {"support/account", "support/account/"}) {
            all.insert(base + QLatin1String(page));
            for (const char *view : {"forgot-password", "forgot-username", "emergency"})
                all.insert(base + QLatin1String(page) + QStringLiteral("?view=") + QLatin1String(view));
        }
    }
    return all;
}

} // namespace

bool isAccountWebsiteDestination(const QString &url)
{
    // Built on the first call and then reused; the set is not changed afterwards.
    static const QSet<QString> all = destinations();
    return all.contains(url);
}

MethodReply handleAccountWebsiteCall(DesktopServices &desktop, const QString &method, const QVariant &arguments)
{
    if (method != QLatin1String("open"))
        return MethodReply::notImplemented();
    const auto invalid = [] {
        return MethodReply::error(QStringLiteral("invalid_destination"),
                                  QStringLiteral("Invalid official account destination"));
    };
    if (arguments.typeId() != QMetaType::QVariantMap)
        return invalid();
    const QVariantMap map = arguments.toMap();
    const QVariant url = map.value(QStringLiteral("url"));
    const QVariant browser = map.value(QStringLiteral("browser"));
    // With exactly two entries and both read as strings, an extra or misspelt key is refused,
    // since a missing key yields an invalid variant.
    if (map.size() != 2 || url.typeId() != QMetaType::QString || browser.typeId() != QMetaType::QString ||
        !isAccountWebsiteDestination(url.toString()))
        return invalid();
    Browser chosen;
    if (browser.toString() == QLatin1String("system"))
        chosen = Browser::system;
    else if (browser.toString() == QLatin1String("zhulan"))
        chosen = Browser::zhulan;
    else
        return invalid();
    if (!desktop.openUrl(url.toString().toStdString(), chosen))
        return MethodReply::error(QStringLiteral("browser_unavailable"), QStringLiteral("Selected browser unavailable"));
    return MethodReply::success();
}

} // namespace corvane::host
