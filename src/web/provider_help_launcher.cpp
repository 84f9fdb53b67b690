/*
 * Checks a help address against the provider table before handing it to a launcher function, by
 * default Qt's desktop service. The check comes first in open, so a bad address throws even when
 * no browser was asked for.
 */
#include "web/provider_help_launcher.h"

#include "core/errors.h"
#include "providers/mail_provider_registry.h"

#include <QDesktopServices>

namespace corvane {

ProviderHelpLauncher::ProviderHelpLauncher() : ProviderHelpLauncher([](const QUrl &url) {
    return QDesktopServices::openUrl(url);
}) {}

ProviderHelpLauncher::ProviderHelpLauncher(UrlLauncher launcher) : launcher_(std::move(launcher)) {}

bool ProviderHelpLauncher::allowed(const QString &address)
{
    if (QUrl(address, QUrl::StrictMode).scheme() != QLatin1String("https"))
        return false;
    // The text must match exactly: an added slash or query is refused.
    for (const auto &provider : MailProviderRegistry::providers())
        if (provider.helpUrl && *provider.helpUrl == address)
            return true;
    return false;
}

bool ProviderHelpLauncher::open(const QString &address, bool system) const
{
    if (!allowed(address))
        throw FormatError(QStringLiteral("Invalid provider help"));
    if (!system)
        return false;
    return launcher_(QUrl(address, QUrl::StrictMode));
}

} // namespace corvane
