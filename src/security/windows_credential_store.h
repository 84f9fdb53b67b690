#pragma once

#include "channel/host_channel.h"
#include "security/secure_credential_store.h"

namespace corvane {

// The slot store the host keeps in the platform's credential store, reached over the
// credentials channel.
class WindowsMailCredentialStore final : public SecureCredentialStore {
public:
    explicit WindowsMailCredentialStore(ChannelMessenger &messenger);

    QCoro::Task<std::optional<QString>> read(QString slot) override;
    QCoro::Task<void> write(QString slot, QString value) override;
    QCoro::Task<void> remove(QString slot) override;

    // Raises ArgumentError "Unknown Mail credential slot" for any other name.
    static void validateKey(const QString &slot);

private:
    HostChannel channel_;
};

} // namespace corvane
