#pragma once

#include "security/account_secret_store.h"
#include "storage/account_storage_paths.h"
#include "storage/encrypted_account_database.h"

#include <QCoroTask>

#include <memory>

namespace corvane {

// A vault is an account's directory with its encrypted database plus the database key in the
// secret store; both halves are needed to open it.
class AccountVaultManager {
public:
    explicit AccountVaultManager(std::shared_ptr<AccountSecretStore> secrets);

    // A fresh key is stored before the database exists; when the database cannot be made, the
    // key and the directory are removed again and the database's error is raised.
    QCoro::Task<std::unique_ptr<EncryptedAccountDatabase>> create(AccountStoragePaths paths);
    QCoro::Task<std::unique_ptr<EncryptedAccountDatabase>> open(AccountStoragePaths paths);
    // The caller has closed the account's database.
    QCoro::Task<void> destroyStoppedAccount(AccountStoragePaths paths);

private:
    std::shared_ptr<AccountSecretStore> secrets_;
};

} // namespace corvane
