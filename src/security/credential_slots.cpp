#include "security/credential_slots.h"

#include <QRegularExpression>

namespace corvane {

namespace {
const QRegularExpression kAccountSlotPattern(QRegularExpression::anchoredPattern(QStringLiteral(
    "mail\\.account\\.[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"
    "\\.(database_key|provider_authorization)\\.v1")));
}

bool isMailCredentialSlot(const QString &slot)
{
    return slot == kIdentitySessionSlot || kAccountSlotPattern.match(slot).hasMatch();
}

QString databaseKeySlot(const QString &accountId)
{
    return QStringLiteral("mail.account.") + accountId + QStringLiteral(".database_key.v1");
}

QString providerAuthorizationSlot(const QString &accountId)
{
    return QStringLiteral("mail.account.") + accountId + QStringLiteral(".provider_authorization.v1");
}

} // namespace corvane
