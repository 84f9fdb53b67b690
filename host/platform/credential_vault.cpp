/*
 * Names credentials for the store and decides which stored ones may be used. A credential passes
 * only when its status, persistence, length and bytes all do, the bytes being checked by decoding
 * each UTF-8 sequence by hand.
 */
#include "credential_vault.h"

namespace corvane::host {

std::string credentialTarget(std::string_view slot)
{
    std::string target(kCredentialTargetPrefix);
    target += slot;
    return target;
}

bool isStrictUtf8(std::span<const char> bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t point = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap; a sequence cut off at the end
        // is refused before its missing bytes are read.
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9 and passes; the overlong C0 80 gives 0, below its
        // minimum of 0x80, and fails.
        if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool isUsableCredential(const StoredCredential &credential)
{
    return credential.status == StoredCredential::Status::found && credential.persistedOnDevice &&
           credential.secret.size() >= 1 && credential.secret.size() <= kMaxSecretBytes &&
           isStrictUtf8(credential.secret.bytes());
}

} // namespace corvane::host
