/*
 * Chooses the label and icon for a provider id; the label comes from the registry row, while the
 * icon depends on the id alone, so a known provider without its own icon keeps the envelope.
 */
#include "providers/mail_provider_assets.h"

#include "providers/mail_provider_registry.h"

namespace corvane {

MailProviderAsset MailProviderAssets::forProvider(const QString &providerId)
{
    const MailProviderDefinition *provider = MailProviderRegistry::byId(providerId);
    MailProviderAsset asset{provider ? provider->name : QStringLiteral("其他邮箱"), MailProviderIconKind::envelope};
    if (providerId == QLatin1String("google") || providerId == QLatin1String("microsoft"))
        asset.icon = MailProviderIconKind::verifiedUser;
    else if (providerId == QLatin1String("icloud"))
        asset.icon = MailProviderIconKind::cloud;
    return asset;
}

} // namespace corvane
