#pragma once

#include "core/errors.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace corvane {

// A preference value keeps the type it was written with: a bool never reads back as a number,
// and 216.0 never reads back as text.
using KeyValue = std::variant<bool, double, QString>;

// The preferences file cannot be read or written. Opening the store fails with it when the
// file is unreadable, does not parse or cannot be created; a failed write fails with it too.
class KeyValueStoreError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
};

// Typed preferences by key. Operations complete in the order they were called.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    // The value under `key`, or nothing when the key is absent.
    virtual QCoro::Task<std::optional<KeyValue>> read(QString key) = 0;
    // Creates or replaces the value under `key`; completes once it is stored.
    virtual QCoro::Task<void> write(QString key, KeyValue value) = 0;
    // Drops the key; an absent key is no error.
    virtual QCoro::Task<void> remove(QString key) = 0;

    // Typed reads: nothing when the key is absent; a value stored with another type is a
    // TypeError.
    QCoro::Task<std::optional<QString>> readString(QString key);
    QCoro::Task<std::optional<bool>> readBool(QString key);
    QCoro::Task<std::optional<double>> readDouble(QString key);

    // Typed writes, so that a literal never picks the wrong alternative.
    QCoro::Task<void> writeString(QString key, QString value);
    QCoro::Task<void> writeBool(QString key, bool value);
    QCoro::Task<void> writeDouble(QString key, double value);
};

// The store in one JSON file, rewritten atomically on every change. There is one instance per
// file in the process, so every holder sees the others' writes.
class FileKeyValueStore final : public KeyValueStore {
public:
    // The app's store: "preferences.json" under the application's configuration directory.
    // Fails with KeyValueStoreError when it is unavailable.
    static std::shared_ptr<KeyValueStore> openAppStore();
    // The store in `filePath`, created with its directory when absent. A file that exists but
    // cannot be read or does not parse is left as it is, and the store is unavailable.
    static std::shared_ptr<KeyValueStore> open(const QString &filePath);

    ~FileKeyValueStore() override;

    QCoro::Task<std::optional<KeyValue>> read(QString key) override;
    QCoro::Task<void> write(QString key, KeyValue value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    struct Private;
    explicit FileKeyValueStore(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d_;
};

} // namespace corvane
