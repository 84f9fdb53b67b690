/*
 * Reads, writes and deletes generic credentials in the Windows Credential Manager, with no state
 * shared between calls. Each call first converts the target to UTF-16 and gives up if that fails.
 * Secrets pass through as raw bytes, and a credential that does not exist is told apart from one
 * that could not be read.
 */
#include "windows_credential_vault.h"

#include "windows_text.h"

#include <windows.h>
#include <wincred.h>

namespace corvane::host {

StoredCredential WindowsCredentialVault::read(const std::string &target)
{
    StoredCredential result;
    result.status = StoredCredential::Status::unavailable;
    const auto wideTarget = utf8ToUtf16(target);
    if (!wideTarget)
        return result;
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(wideTarget->c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        // Only this error proves that nothing is stored; after any other one the status stays
        // unavailable.
        if (GetLastError() == ERROR_NOT_FOUND)
            result.status = StoredCredential::Status::notFound;
        return result;
    }
    result.status = StoredCredential::Status::found;
    // A credential kept for the logon session only, or roaming with the user, gives false.
    result.persistedOnDevice = credential->Persist == CRED_PERSIST_LOCAL_MACHINE;
    if (credential->CredentialBlob && credential->CredentialBlobSize > 0) {
        result.secret = SecretBytes(std::span<const char>(reinterpret_cast<const char *>(credential->CredentialBlob),
                                                          credential->CredentialBlobSize));
        // CredFree does not promise to clear the memory, so the secret is wiped while the pointer
        // is still valid.
        wipeBuffer(credential->CredentialBlob, credential->CredentialBlobSize);
    }
    CredFree(credential);
    return result;
}

bool WindowsCredentialVault::write(const std::string &target, std::span<const char> secret)
{
    const auto wideTarget = utf8ToUtf16(target);
    const auto userName = utf8ToUtf16(kCredentialUserName);
    if (!wideTarget || !userName || secret.size() > kMaxSecretBytes)
        return false;
    SecretBytes buffer(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t *>(wideTarget->c_str());
    credential.CredentialBlobSize = static_cast<DWORD>(buffer.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char *>(buffer.bytes().data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = const_cast<wchar_t *>(userName->c_str());
    return CredWriteW(&credential, 0);
}

bool WindowsCredentialVault::remove(const std::string &target)
{
    const auto wideTarget = utf8ToUtf16(target);
    if (!wideTarget)
        return false;
    // A credential that is already gone counts as removed, so repeating the call still gives true.
    return CredDeleteW(wideTarget->c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND;
}

} // namespace corvane::host
