/*
 * Checks the shape of account ids and addresses, joins and splits view message ids, and reads
 * stored category names.
 */
#include "core/mail_models.h"

#include <QRegularExpression>

namespace corvane {

namespace {
// The anchors make the whole text match, so an id with anything before or after the UUID is
// refused.
const QRegularExpression kLocalAccountIdPattern(QRegularExpression::anchoredPattern(
    QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")));
const QRegularExpression kMailAddressPattern(QRegularExpression::anchoredPattern(QStringLiteral("[^\\s<>@]+@[^\\s<>@]+")));
} // namespace

bool isLocalAccountId(const QString &id)
{
    return kLocalAccountIdPattern.match(id).hasMatch();
}

bool isMailAddressShaped(const QString &address)
{
    return kMailAddressPattern.match(address).hasMatch();
}

QString viewMessageId(const QString &accountId, const QString &messageId)
{
    return accountId + QLatin1Char(':') + messageId;
}

QString messageIdFromViewId(const QString &accountId, const QString &viewMessageId)
{
    // Cuts by length, not at a colon: after a 36-character account id the message id starts at
    // index 37. The prefix is not compared with accountId.
    return viewMessageId.mid(accountId.size() + 1);
}

MailCategory mailCategoryOrPrimary(const std::optional<QString> &stored)
{
    if (!stored)
        return MailCategory::primary;
    return enumFromName<MailCategory>(*stored).value_or(MailCategory::primary);
}

} // namespace corvane
