#pragma once

#include "channel/channel_messenger.h"
#include "channels/credential_channel.h"
#include "platform/platform.h"

#include <memory>

namespace corvane::testing {

// The host's credentials channel over the real platform store, counting the calls that reach it.
class HostCredentials {
public:
    explicit HostCredentials(ChannelMessenger &messenger) : vault_(host::makeCredentialVault())
    {
        messenger.setHandler(kLocalCredentialsChannel, [this](const QString &method, const QVariant &arguments) {
            ++calls_;
            return host::handleCredentialCall(*vault_, method, arguments);
        });
    }

    int calls() const { return calls_; }

private:
    std::unique_ptr<host::CredentialVault> vault_;
    int calls_ = 0;
};

} // namespace corvane::testing
