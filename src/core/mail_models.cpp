#include "core/mail_models.h"

#include <QRegularExpression>

namespace corvane {

namespace {
const QRegularExpression kLocalAccountIdPattern(QStringLiteral(
    "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
}

bool isLocalAccountId(const QString &id)
{
    // `$` would also accept a trailing newline; the id must be exactly the 36 characters.
    return id.size() == 36 && kLocalAccountIdPattern.match(id).hasMatch();
}

QString viewMessageId(const QString &accountId, const QString &messageId)
{
    return accountId + QLatin1Char(':') + messageId;
}

QString messageIdFromViewId(const QString &accountId, const QString &viewMessageId)
{
    return viewMessageId.mid(accountId.size() + 1);
}

MailCategory mailCategoryOrPrimary(const std::optional<QString> &stored)
{
    if (!stored)
        return MailCategory::primary;
    return enumFromName<MailCategory>(*stored).value_or(MailCategory::primary);
}

} // namespace corvane
