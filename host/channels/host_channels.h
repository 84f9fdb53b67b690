#pragma once

#include "../platform/credential_vault.h"
#include "../platform/desktop_services.h"
#include "channel/channel_messenger.h"
#include "window_mode.h"

namespace corvane::host {

// Owns the four channel handlers and the window's full-screen state for as long as the window
// has its engine. The handlers answer on the spot; the messenger takes care of queuing.
class HostChannels {
public:
    HostChannels(ChannelMessenger &messenger, QWindow &window, CredentialVault &vault, DesktopServices &desktop);
    ~HostChannels();
    HostChannels(const HostChannels &) = delete;
    HostChannels &operator=(const HostChannels &) = delete;

private:
    ChannelMessenger &messenger_;
    WindowMode windowMode_;
};

} // namespace corvane::host
