#pragma once

#include "channel/channel_messenger.h"
#include "channels/credential_channel.h"
#include "platform/platform.h"

#include <map>
#include <memory>
#include <string>

namespace corvane::testing {

// A credential store of the host's own kind held in memory: a second device in the same test
// process, whose credentials must not meet the first one's in the session's keyring.
class MemoryCredentialVault final : public host::CredentialVault {
public:
    host::StoredCredential read(const std::string &target) override
    {
        const auto found = secrets_.find(target);
        if (found == secrets_.end())
            return {};
        return {host::StoredCredential::Status::found, true, host::SecretBytes(found->second)};
    }
    bool write(const std::string &target, std::span<const char> secret) override
    {
        secrets_[target] = std::string(secret.begin(), secret.end());
        return true;
    }
    bool remove(const std::string &target) override
    {
        secrets_.erase(target);
        return true;
    }

private:
    std::map<std::string, std::string> secrets_;
};

// The host's credentials channel over a credential store (the real platform one unless told),
// counting the calls that reach it.
class HostCredentials {
public:
    explicit HostCredentials(ChannelMessenger &messenger,
                             std::unique_ptr<host::CredentialVault> vault = host::makeCredentialVault())
        : vault_(std::move(vault))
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
