/*
 * Keeps database keys and provider authorizations in two separate maps by account id. The maps are
 * public, so a test can fill them beforehand and look into them afterwards, and no method suspends
 * before it finishes.
 */
#pragma once

#include "channel/host_channel.h"
#include "security/account_secret_store.h"

#include <QHash>

namespace corvane::testing {

// Account secrets held in memory, for engine tests that need no keyring.
class MemorySecretStore final : public AccountSecretStore {
public:
    QHash<QString, QByteArray> keys;
    QHash<QString, QString> authorizations;
    // Counts every write, even one that stores the same value again; deletions are not counted.
    int authorizationWrites = 0;
    bool storeUnavailable = false; // reads fail as a host channel error would

    QCoro::Task<std::optional<QByteArray>> readDatabaseKey(QString accountId) override
    {
        // Asks contains first, so that a stored empty key is told apart from no key at all.
        co_return keys.contains(accountId) ? std::optional<QByteArray>(keys.value(accountId)) : std::nullopt;
    }
    QCoro::Task<void> writeDatabaseKey(QString accountId, QByteArray key) override
    {
        keys.insert(accountId, key);
        co_return;
    }
    QCoro::Task<std::optional<QString>> readProviderAuthorization(QString accountId) override
    {
        if (storeUnavailable)
            throw PlatformError(QStringLiteral("secure_store_unavailable"), QStringLiteral("The store is locked"));
        co_return authorizations.contains(accountId) ? std::optional<QString>(authorizations.value(accountId))
                                                     : std::nullopt;
    }
    QCoro::Task<void> writeProviderAuthorization(QString accountId, QString json) override
    {
        ++authorizationWrites;
        authorizations.insert(accountId, json);
        co_return;
    }
    // Leaves the database key in place; deleteAccountSecrets is the one that drops both. Removing
    // an account that has nothing stored does nothing.
    QCoro::Task<void> deleteProviderAuthorization(QString accountId) override
    {
        authorizations.remove(accountId);
        co_return;
    }
    QCoro::Task<void> deleteAccountSecrets(QString accountId) override
    {
        keys.remove(accountId);
        authorizations.remove(accountId);
        co_return;
    }
};

} // namespace corvane::testing
