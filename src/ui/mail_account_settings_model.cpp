/*
 * Lists the mail accounts for the settings screens and loads the server details of a single
 * account. The list is filled again from the repository on each change signal, and `replaceRows`
 * announces the differences. A details page is made from one row, starts its request at once and
 * ends in the phase `ready` or `failed`.
 */
#include "ui/mail_account_settings_model.h"

#include "application/local_mail_repository.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "providers/mail_provider_assets.h"
#include "providers/mail_provider_registry.h"
#include "core/quiet_task.h"

#include <QVariantMap>

namespace corvane {

// The envelope kind, like a value no case handles, ends at `mail`.
QString mailProviderIcon(const QString &providerId)
{
    switch (MailProviderAssets::forProvider(providerId).icon) {
    case MailProviderIconKind::verifiedUser:
        return QStringLiteral("verifiedUser");
    case MailProviderIconKind::cloud:
        return QStringLiteral("cloud");
    case MailProviderIconKind::envelope:
        break;
    }
    return QStringLiteral("mail");
}

MailAccountSettingsModel::MailAccountSettingsModel(LocalMailRepository &repository, QObject *parent)
    : KeyedListModel(parent), repository_(repository)
{
    connect(&repository, &LocalMailRepository::changed, this, &MailAccountSettingsModel::rebuild);
    // The rows hold untranslated values and `data` translates on reading. A rebuild would find
    // unchanged accounts equal and announce nothing, so the subtitle role is reported directly.
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            [this] { rolesChanged({SubtitleRole}); });
    rebuild();
}

void MailAccountSettingsModel::rebuild()
{
    // Read before the rows are replaced, because `emptyChanged` is sent only when the list turns
    // from empty to filled or back: going from 0 to 2 accounts sends it, from 2 to 1 does not.
    const bool wasEmpty = empty();
    QList<MailAccountSettingsRow> next;
    for (MailViewAccount &account : repository_.accounts())
        next.append({std::move(account)});
    replaceRows(std::move(next));
    if (empty() != wasEmpty)
        Q_EMIT emptyChanged();
}

QVariant MailAccountSettingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MailViewAccount &account = rows().at(index.row()).account;
    switch (role) {
    case AccountIdRole:
        return account.id;
    case AddressRole:
        return account.address;
    case SubtitleRole: {
        const MailProviderDefinition *provider = MailProviderRegistry::byId(account.providerId);
        const QString name = provider ? mailText(provider->name) : mailText(QStringLiteral("其他邮箱"));
        return name + QStringLiteral(" · ") + mailText(account.status);
    }
    case IconRole:
        return mailProviderIcon(account.providerId);
    default:
        return {};
    }
}

QHash<int, QByteArray> MailAccountSettingsModel::roleNames() const
{
    return {{AccountIdRole, "accountId"}, {AddressRole, "address"}, {SubtitleRole, "subtitle"}, {IconRole, "icon"}};
}

// The page gets its own copy of the account, so a later rebuild does not alter it. An id without a
// row gives null. This model is the page's parent and deletes it with itself at the latest.
MailAccountDetailsModel *MailAccountSettingsModel::createDetailsPage(const QString &accountId)
{
    for (const MailAccountSettingsRow &row : rows()) {
        if (row.account.id == accountId)
            return new MailAccountDetailsModel(repository_, row.account, this);
    }
    return nullptr;
}

MailAccountDetailsModel::MailAccountDetailsModel(LocalMailRepository &repository, MailViewAccount account,
                                                 QObject *parent)
    : QObject(parent), account_(std::move(account))
{
    // The one request of the page, started when it is first built.
    runQuietly(load(this, repository.accountServerDetails(account_.id)));
}

QCoro::Task<void> MailAccountDetailsModel::load(QPointer<MailAccountDetailsModel> self,
                                                QCoro::Task<QList<std::pair<QString, QString>>> reading)
{
    QVariantList details;
    bool failed = false;
    try {
        const auto pairs = co_await std::move(reading);
        for (const auto &[label, value] : pairs)
            details.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    } catch (...) {
        failed = true;
    }
    // The page may be destroyed while the request runs; the QPointer is then null and the result
    // is dropped.
    if (!self)
        co_return;
    // Phase and details are both set before the one signal, so a listener reads a matching pair.
    self->phase_ = failed ? QStringLiteral("failed") : QStringLiteral("ready");
    self->details_ = details;
    Q_EMIT self->detailsChanged();
}

void MailAccountDetailsModel::toggleExpanded()
{
    expanded_ = !expanded_;
    Q_EMIT expandedChanged();
}

} // namespace corvane
