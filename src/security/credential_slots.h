#pragma once

#include <QString>

namespace corvane {

// The device's one cloud session slot.
inline const QString kIdentitySessionSlot = QStringLiteral("mail.corvane.identity_session.v1");

// A secret slot holds at most this many UTF-8 bytes (the platform store's limit for one secret).
inline constexpr int kCredentialSlotByteLimit = 2560;

// True for the three kinds of slot names: the identity session, and an account's database key
// or provider authorization.
bool isMailCredentialSlot(const QString &slot);

QString databaseKeySlot(const QString &accountId);
QString providerAuthorizationSlot(const QString &accountId);

} // namespace corvane
