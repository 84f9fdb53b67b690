#pragma once

#include "core/json.h"
#include "platform/key_value_store.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Where the settings sync keeps each cloud user's state: one JSON object per user.
class MailSyncStateStore {
public:
    virtual ~MailSyncStateStore() = default;
    // The user's object, or nothing when none is stored.
    virtual QCoro::Task<std::optional<Json>> read(QString user) = 0;
    // Completes once the object is stored.
    virtual QCoro::Task<void> write(QString user, Json state) = 0;
};

// On the preferences store, under a key made from a digest of the user name, so the name itself
// is never written there.
class DeviceMailSyncStateStore final : public MailSyncStateStore {
public:
    using StoreOpener = std::function<std::shared_ptr<KeyValueStore>()>;
    explicit DeviceMailSyncStateStore(StoreOpener openStore = &FileKeyValueStore::openAppStore);

    // "mail.light_sync.v2." and the lower-case hexadecimal SHA-256 of the user name's UTF-8.
    static QString keyOf(const QString &user);

    // An absent, oversized or non-object entry reads as nothing; malformed JSON text fails.
    QCoro::Task<std::optional<Json>> read(QString user) override;
    // An object over 131,072 bytes of JSON is refused with "Settings queue too large".
    QCoro::Task<void> write(QString user, Json state) override;

private:
    std::shared_ptr<KeyValueStore> preferences();

    StoreOpener openStore_;
    std::shared_ptr<KeyValueStore> store_;
};

// For runs without the preferences store: kept in memory for this run only.
class MemoryMailSyncStateStore final : public MailSyncStateStore {
public:
    QCoro::Task<std::optional<Json>> read(QString user) override;
    QCoro::Task<void> write(QString user, Json state) override;

private:
    QHash<QString, QString> states_;
};

} // namespace corvane
