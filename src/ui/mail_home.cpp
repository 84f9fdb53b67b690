/*
 * Keeps the account list and status line of a QML home screen in step with the repository. Each
 * repository change runs rebuild, which passes the current accounts to the list model and
 * announces the status. A language change leaves the stored data alone and only asks for the
 * status texts to be read again, since they are translated on reading.
 */
#include "ui/mail_home.h"

#include "application/local_mail_repository.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "ui/quiet_task.h"

#include <algorithm>

namespace corvane {

int MailAccountListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(accounts_.size());
}

QVariant MailAccountListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= accounts_.size())
        return {};
    const MailViewAccount &account = accounts_.at(index.row());
    switch (role) {
    case DisplayNameRole:
        return account.displayName;
    case AddressRole:
        return account.address;
    case ColorRole:
        return account.color;
    case StatusRole:
        return mailText(account.status);
    default:
        return {};
    }
}

QHash<int, QByteArray> MailAccountListModel::roleNames() const
{
    return {{DisplayNameRole, "displayName"}, {AddressRole, "address"}, {ColorRole, "accountColor"},
            {StatusRole, "status"}};
}

void MailAccountListModel::setAccounts(QList<MailViewAccount> accounts)
{
    // Rows count as the same only when the ids match in the same order: [a, b] becoming [b, a]
    // resets the list, while a new status for b alone reaches the view as a change of row 1. The
    // size test runs first, so std::equal cannot read past the end of accounts_.
    const bool sameRows = accounts.size() == accounts_.size() &&
                          std::equal(accounts.begin(), accounts.end(), accounts_.begin(),
                                     [](const auto &a, const auto &b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        accounts_ = std::move(accounts);
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    for (qsizetype row = 0; row < accounts.size(); ++row) {
        if (accounts.at(row) == accounts_.at(row))
            continue;
        accounts_[row] = accounts.at(row);
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
}

void MailAccountListModel::retranslate()
{
    // An empty list has no last row to name.
    if (!accounts_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(accounts_.size()) - 1), {StatusRole});
}

MailHome::MailHome(LocalMailRepository &repository, QObject *parent)
    : QObject(parent), repository_(&repository), accounts_(this)
{
    connect(&repository, &LocalMailRepository::changed, this, &MailHome::rebuild);
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this, [this] {
        accounts_.retranslate();
        Q_EMIT statusChanged();
    });
    rebuild();
}

QString MailHome::status() const
{
    // The QPointer turns null once the repository is destroyed; the status is then empty.
    if (!repository_)
        return {};
    const std::optional<QString> status = repository_->status();
    return status ? mailText(*status) : QString();
}

void MailHome::shown()
{
    // shown_ is not cleared again, so later calls start no further refresh.
    if (shown_ || !repository_)
        return;
    shown_ = true;
    // The repository shows refresh failures in its status lines.
    runQuietly(repository_->refresh(true));
}

void MailHome::rebuild()
{
    if (!repository_)
        return;
    accounts_.setAccounts(repository_->accounts());
    Q_EMIT statusChanged();
}

} // namespace corvane
