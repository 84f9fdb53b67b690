#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

class SecureCredentialStore;

// Where the one cloud session token is kept between runs.
class CorvaneSessionStore {
public:
    virtual ~CorvaneSessionStore() = default;

    // The stored token, or nothing.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Creates or replaces the stored token.
    virtual QCoro::Task<void> write(QString token) = 0;
    // Removes the token; removing none is no error.
    virtual QCoro::Task<void> remove() = 0;
};

// The token in the device's identity-session credential slot, as the bare token text. Every
// failure of the credential store, whatever its kind, becomes CorvaneAccountFailure(secureStorage).
class DeviceCorvaneSessionStore final : public CorvaneSessionStore {
public:
    // `credentials` must outlive the store.
    explicit DeviceCorvaneSessionStore(SecureCredentialStore &credentials);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString token) override;
    QCoro::Task<void> remove() override;

private:
    SecureCredentialStore *credentials_;
};

} // namespace corvane
