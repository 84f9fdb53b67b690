/*
 * Derives an account's directory and database file from a storage root and an account id. The
 * constructor refuses an id that is not local, so the path functions can join it to the root
 * unchecked. onDevice() asks the host for the root, then goes through the same constructor.
 */
#include "storage/account_storage_paths.h"

#include "core/errors.h"
#include "core/mail_models.h"

#include <QDir>

namespace corvane {

AccountStoragePaths::AccountStoragePaths(QString root, QString accountId)
    : root_(std::move(root)), accountId_(std::move(accountId))
{
    // The member is tested because the parameter has already been moved from.
    if (!isLocalAccountId(accountId_))
        throw ArgumentError(QStringLiteral("Expected a UUID"), QStringLiteral("accountId"), accountId_);
}

QCoro::Task<AccountStoragePaths> AccountStoragePaths::onDevice(HostChannel storage, QString accountId)
{
    auto asking = storage.invokeMethod(QStringLiteral("prepareMailStorage"));
    const QVariant root = co_await std::move(asking);
    // An empty root would put the accounts below the working directory.
    if (root.typeId() != QMetaType::QString || root.toString().isEmpty())
        throw StateError(QStringLiteral("Local Windows app data directory unavailable"));
    co_return AccountStoragePaths(root.toString(), accountId);
}

QString AccountStoragePaths::accountDirectory() const
{
    // QDir joins with forward slashes; on Windows the conversion turns C:/data/accounts/X into
    // C:\data\accounts\X.
    return QDir::toNativeSeparators(QDir(root_).filePath(QStringLiteral("accounts/") + accountId_));
}

QString AccountStoragePaths::databaseFile() const
{
    return QDir::toNativeSeparators(QDir(accountDirectory()).filePath(QStringLiteral("mail.db")));
}

} // namespace corvane
