#pragma once

#include "../credential_vault.h"

namespace corvane::host {

// Credentials as items of the Secret Service: one item per target, found by its "target"
// attribute. Only items of the default (persistent) collection count as kept on the device;
// an item found only elsewhere, such as the in-memory session collection, is reported as found
// but not persisted. Writing leaves the target with the one item written, whatever other items
// of that target (of another schema or collection) there were; removing deletes them all, and
// fails when one of them cannot be deleted (as in a locked collection).
class SecretServiceVault final : public CredentialVault {
public:
    StoredCredential read(const std::string &target) override;
    bool write(const std::string &target, std::span<const char> secret) override;
    bool remove(const std::string &target) override;
};

} // namespace corvane::host
