/*
 * Keeps the session token in one slot of the device's credential store. The three operations
 * forward to that store, so they share its state and hold no copy of the token themselves.
 */
#include "identity/corvane_session_store.h"

#include "identity/corvane_account_client.h"
#include "security/credential_slots.h"
#include "security/secure_credential_store.h"

namespace corvane {

DeviceCorvaneSessionStore::DeviceCorvaneSessionStore(SecureCredentialStore &credentials) : credentials_(&credentials)
{
}

// Each step catches everything on its own: a coroutine cannot share one guard that awaits.
QCoro::Task<std::optional<QString>> DeviceCorvaneSessionStore::read()
{
    try {
        auto reading = credentials_->read(kIdentitySessionSlot);
        // Awaiting inside the try is what catches failures that arise while the task runs;
        // returning the task unawaited would let them past the handler.
        co_return co_await std::move(reading);
    } catch (...) {
    }
    throw CorvaneAccountFailure(CorvaneAccountError::secureStorage);
}

QCoro::Task<void> DeviceCorvaneSessionStore::write(QString token)
{
    try {
        auto writing = credentials_->write(kIdentitySessionSlot, token);
        co_await std::move(writing);
        co_return;
    } catch (...) {
    }
    // Thrown outside the handler, so the new failure carries nothing of the original exception.
    throw CorvaneAccountFailure(CorvaneAccountError::secureStorage);
}

QCoro::Task<void> DeviceCorvaneSessionStore::remove()
{
    try {
        auto removing = credentials_->remove(kIdentitySessionSlot);
        co_await std::move(removing);
        co_return;
    } catch (...) {
    }
    throw CorvaneAccountFailure(CorvaneAccountError::secureStorage);
}

} // namespace corvane
