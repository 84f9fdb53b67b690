/*
 * Connects four channels to their handlers on construction and disconnects them on destruction.
 * The handlers hold references, so the messenger, vault and desktop services must outlive this
 * object.
 */
#include "host_channels.h"

#include "account_website_channel.h"
#include "credential_channel.h"
#include "storage_channel.h"

namespace corvane::host {

HostChannels::HostChannels(ChannelMessenger &messenger, QWindow &window, CredentialVault &vault,
                           DesktopServices &desktop)
    : messenger_(messenger), windowMode_(window)
{
    messenger.setHandler(kStorageChannel, [&desktop](const QString &method, const QVariant &arguments) {
        return handleStorageCall(desktop, method, arguments);
    });
    // This handler captures the object itself because the window mode keeps state between calls;
    // the others capture just the service they need.
    messenger.setHandler(kWindowChannel, [this](const QString &method, const QVariant &arguments) {
        return windowMode_.handle(method, arguments);
    });
    messenger.setHandler(kLocalCredentialsChannel, [&vault](const QString &method, const QVariant &arguments) {
        return handleCredentialCall(vault, method, arguments);
    });
    messenger.setHandler(kAccountWebsiteChannel, [&desktop](const QString &method, const QVariant &arguments) {
        return handleAccountWebsiteCall(desktop, method, arguments);
    });
}

HostChannels::~HostChannels()
{
    // Runs before the members are destroyed, so no handler is left pointing at a window mode that
    // is gone.
    for (const QString &channel : {kStorageChannel, kWindowChannel, kLocalCredentialsChannel, kAccountWebsiteChannel})
        messenger_.setHandler(channel, {});
}

} // namespace corvane::host
