#pragma once

#include "../platform/credential_vault.h"
#include "channel/channel_messenger.h"

namespace corvane::host {

// "read", "write" and "delete" of secret slots, answered from the platform's credential store.
MethodReply handleCredentialCall(CredentialVault &vault, const QString &method, const QVariant &arguments);

} // namespace corvane::host
