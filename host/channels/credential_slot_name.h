#pragma once

#include <QString>

namespace corvane::host {

// The host's own test of a credential slot name, kept apart from the app's so that a fault in
// one never opens the other: the identity session slot, or "mail.account." + a 36-character
// UUID + ".database_key.v1" or ".provider_authorization.v1".
bool isCredentialSlotName(const QString &slot);

} // namespace corvane::host
