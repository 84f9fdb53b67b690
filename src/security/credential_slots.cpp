/*
 * Builds the slot names of an account's two secrets and recognises the same names again, so the
 * builders and the check must keep sharing one prefix and two suffixes. The builders join text
 * without checking the id.
 */
#include "security/credential_slots.h"

#include "core/mail_models.h"

namespace corvane {

namespace {
const QString kAccountSlotPrefix = QStringLiteral("mail.account.");
const QString kDatabaseKeySuffix = QStringLiteral(".database_key.v1");
const QString kAuthorizationSuffix = QStringLiteral(".provider_authorization.v1");
} // namespace

bool isMailCredentialSlot(const QString &slot)
{
    if (slot == kIdentitySessionSlot)
        return true;
    if (!slot.startsWith(kAccountSlotPrefix))
        return false;
    // For "mail.account.X.database_key.v1" the rest is "X.database_key.v1"; without its suffix, X
    // must be a local account id.
    const QString rest = slot.mid(kAccountSlotPrefix.size());
    for (const QString &suffix : {kDatabaseKeySuffix, kAuthorizationSuffix})
        if (rest.endsWith(suffix))
            return isLocalAccountId(rest.chopped(suffix.size()));
    return false;
}

QString databaseKeySlot(const QString &accountId)
{
    return kAccountSlotPrefix + accountId + kDatabaseKeySuffix;
}

QString providerAuthorizationSlot(const QString &accountId)
{
    return kAccountSlotPrefix + accountId + kAuthorizationSuffix;
}

} // namespace corvane
