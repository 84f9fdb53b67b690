#pragma once

#include "channel/channel_messenger.h"
#include "channels/credential_channel.h"
#include "channels/storage_channel.h"
#include "platform/linux/linux_desktop_services.h"
#include "platform/platform.h"

#include <memory>

namespace corvane::testing {

// The host's real Linux side of the storage and credential channels: the storage root under the
// XDG data home and the slots in the Secret Service of the session the test runs in.
class DeviceHost {
public:
    DeviceHost()
    {
        messenger.setHandler(kStorageChannel, [this](const QString &method, const QVariant &arguments) {
            return host::handleStorageCall(desktop, method, arguments);
        });
        messenger.setHandler(kLocalCredentialsChannel, [this](const QString &method, const QVariant &arguments) {
            return host::handleCredentialCall(*vault, method, arguments);
        });
    }
    DeviceHost(const DeviceHost &) = delete;
    DeviceHost &operator=(const DeviceHost &) = delete;

    ChannelMessenger messenger;
    host::LinuxDesktopServices desktop;
    std::unique_ptr<host::CredentialVault> vault = host::makeCredentialVault();
};

} // namespace corvane::testing
