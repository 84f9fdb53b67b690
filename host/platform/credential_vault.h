#pragma once

#include "secret_bytes.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvane::host {

// The platform credential store's limit for one secret.
inline constexpr std::size_t kMaxSecretBytes = 2560;
inline constexpr std::string_view kCredentialTargetPrefix = "net.corvane.mail.local/";
inline constexpr std::string_view kCredentialUserName = "CORVANE MAIL";

struct StoredCredential {
    enum class Status { found, notFound, unavailable };

    Status status = Status::notFound;
    // Kept on this device across sign-ins (and not just for the session).
    bool persistedOnDevice = false;
    SecretBytes secret;
};

// The platform's credential store, one generic credential per target name. Plain C++ so that
// every platform's implementation can be built and tested on its own.
class CredentialVault {
public:
    virtual ~CredentialVault() = default;

    virtual StoredCredential read(const std::string &target) = 0;
    // Creates or replaces the credential; false when the store refuses.
    virtual bool write(const std::string &target, std::span<const char> secret) = 0;
    // True also when there was nothing to delete.
    virtual bool remove(const std::string &target) = 0;
};

std::string credentialTarget(std::string_view slot);

// Well-formed UTF-8 with no overlong forms, surrogates or code points past U+10FFFF.
bool isStrictUtf8(std::span<const char> bytes);

// A found credential the app may be given: kept on the device, 1 to 2560 bytes of strict UTF-8.
bool isUsableCredential(const StoredCredential &credential);

} // namespace corvane::host
