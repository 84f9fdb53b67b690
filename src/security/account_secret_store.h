#pragma once

#include "security/secure_credential_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The account database key is 32 random bytes.
inline constexpr int kDatabaseKeyBytes = 32;

// One local account's secrets: its database key and its provider authorization.
class AccountSecretStore {
public:
    virtual ~AccountSecretStore() = default;

    virtual QCoro::Task<std::optional<QByteArray>> readDatabaseKey(QString accountId) = 0;
    // Create-only: fails when the account already has a key.
    virtual QCoro::Task<void> writeDatabaseKey(QString accountId, QByteArray key) = 0;
    virtual QCoro::Task<std::optional<QString>> readProviderAuthorization(QString accountId) = 0;
    virtual QCoro::Task<void> writeProviderAuthorization(QString accountId, QString json) = 0;
    virtual QCoro::Task<void> deleteProviderAuthorization(QString accountId) = 0;
    // The key first; the authorization only once the key is gone.
    virtual QCoro::Task<void> deleteAccountSecrets(QString accountId) = 0;
};

// The account secrets kept in the device's secret slots.
class DeviceAccountSecretStore final : public AccountSecretStore {
public:
    explicit DeviceAccountSecretStore(std::shared_ptr<SecureCredentialStore> credentials);

    QCoro::Task<std::optional<QByteArray>> readDatabaseKey(QString accountId) override;
    QCoro::Task<void> writeDatabaseKey(QString accountId, QByteArray key) override;
    QCoro::Task<std::optional<QString>> readProviderAuthorization(QString accountId) override;
    QCoro::Task<void> writeProviderAuthorization(QString accountId, QString json) override;
    QCoro::Task<void> deleteProviderAuthorization(QString accountId) override;
    QCoro::Task<void> deleteAccountSecrets(QString accountId) override;

private:
    static QString keySlot(const QString &accountId);
    static QString authorizationSlot(const QString &accountId);
    // Writes the secret text, then wipes it: this is its last holder once the write is done.
    QCoro::Task<void> writeAndWipe(QString slot, QString text);

    std::shared_ptr<SecureCredentialStore> slots_;
};

} // namespace corvane
