#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// Secret slots by name. Every operation checks the slot name before anything leaves the app.
class SecureCredentialStore {
public:
    virtual ~SecureCredentialStore() = default;

    // The stored text, or nothing when the slot is empty.
    virtual QCoro::Task<std::optional<QString>> read(QString slot) = 0;
    // Creates or replaces the slot's value.
    virtual QCoro::Task<void> write(QString slot, QString value) = 0;
    // Empties the slot; an empty slot is no error.
    virtual QCoro::Task<void> remove(QString slot) = 0;
};

} // namespace corvane
