#pragma once

#include "../credential_vault.h"

namespace corvane::host {

// Generic credentials of the Windows Credential Manager, persisted on this machine under the
// user name "CORVANE MAIL".
class WindowsCredentialVault final : public CredentialVault {
public:
    StoredCredential read(const std::string &target) override;
    bool write(const std::string &target, std::span<const char> secret) override;
    bool remove(const std::string &target) override;
};

} // namespace corvane::host
