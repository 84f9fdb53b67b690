/*
 * Keeps the two halves of a vault in step: the key in the secret store and the encrypted database
 * on disk. Creating, opening and destroying all deal with the key first, and a failure there
 * leaves the files untouched.
 */
#include "storage/account_vault_manager.h"

#include "core/errors.h"
#include "core/secure_random.h"
#include "core/secure_wipe.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

namespace {
// A directory that is not there counts as removed, so this also works when creation failed before
// making it.
void removeAccountDirectory(const AccountStoragePaths &paths)
{
    QDir directory(paths.accountDirectory());
    if (directory.exists() && !directory.removeRecursively())
        throw StateError(QStringLiteral("Account storage could not be removed"));
}
} // namespace

AccountVaultManager::AccountVaultManager(std::shared_ptr<AccountSecretStore> secrets)
    : secrets_(std::move(secrets))
{
}

QCoro::Task<std::unique_ptr<EncryptedAccountDatabase>> AccountVaultManager::create(AccountStoragePaths paths)
{
    // Refusing an existing directory also keeps the clean-up below from deleting files that were
    // there before this call.
    if (QFileInfo::exists(paths.accountDirectory()))
        throw StateError(QStringLiteral("Account storage already exists"));
    QByteArray key = secureRandomBytes(EncryptedAccountDatabase::kKeyBytes);
    try {
        // A failure here skips the clean-up on purpose: writeDatabaseKey() also fails when the
        // account already has a key, and deleting the secrets would then destroy that key.
        auto storing = secrets_->writeDatabaseKey(paths.accountId(), key);
        co_await std::move(storing);
    } catch (...) {
        secureWipe(key);
        throw;
    }

    std::unique_ptr<EncryptedAccountDatabase> database;
    // The error is kept for later because co_await is not allowed inside a catch block, and the
    // clean-up has to await.
    std::exception_ptr creationFailure;
    try {
        database = EncryptedAccountDatabase::createNew(paths.databaseFile(), key);
    } catch (...) {
        creationFailure = std::current_exception();
    }
    secureWipe(key);
    if (!creationFailure)
        co_return database;

    // The database's own error is what the caller needs to see; the clean-up is best effort
    // and never hides it. A key slot left behind is never read again: every new account gets
    // a fresh id.
    try {
        auto deleting = secrets_->deleteAccountSecrets(paths.accountId());
        co_await std::move(deleting);
    } catch (...) {
    }
    // Has its own try block, so the directory is removed even when deleting the secrets failed.
    try {
        removeAccountDirectory(paths);
    } catch (...) {
    }
    std::rethrow_exception(creationFailure);
}

QCoro::Task<std::unique_ptr<EncryptedAccountDatabase>> AccountVaultManager::open(AccountStoragePaths paths)
{
    auto reading = secrets_->readDatabaseKey(paths.accountId());
    std::optional<QByteArray> key = co_await std::move(reading);
    if (!key)
        throw StateError(QStringLiteral("Account database key is unavailable"));
    std::unique_ptr<EncryptedAccountDatabase> database;
    try {
        database = EncryptedAccountDatabase::openExisting(paths.databaseFile(), *key);
    } catch (...) {
        secureWipe(*key);
        throw;
    }
    secureWipe(*key);
    co_return database;
}

QCoro::Task<void> AccountVaultManager::destroyStoppedAccount(AccountStoragePaths paths)
{
    // Once the key is gone, files left by a failed removal can no longer be decrypted with it.
    // Both steps accept what is already gone, so the call can be repeated.
    auto deleting = secrets_->deleteAccountSecrets(paths.accountId());
    co_await std::move(deleting);
    removeAccountDirectory(paths);
}

} // namespace corvane
