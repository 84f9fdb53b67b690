/*
 * Keeps an account's database key and provider authorization as text in a slot store, one slot for
 * each secret of each account. Each operation first turns the account id into a slot name, and
 * that step refuses an id that is not a local account id before the store is called. Slots hold
 * text, so the key goes in and out as Base64, while the authorization passes through unchanged.
 */
#include "security/account_secret_store.h"

#include "core/errors.h"
#include "core/mail_models.h"
#include "core/secure_wipe.h"
#include "security/credential_slots.h"

namespace corvane {

namespace {
// Counted in UTF-16 units, as QString::size() does. Text within this limit can still be refused by
// the store's own limit, which is 2560 UTF-8 bytes in the Windows one.
constexpr int kAuthorizationCharacterLimit = 16384;
} // namespace

DeviceAccountSecretStore::DeviceAccountSecretStore(std::shared_ptr<SecureCredentialStore> credentials)
    : slots_(std::move(credentials))
{
}

QString DeviceAccountSecretStore::keySlot(const QString &accountId)
{
    if (!isLocalAccountId(accountId))
        throw ArgumentError(QString(), QString(), accountId);
    return databaseKeySlot(accountId);
}

QString DeviceAccountSecretStore::authorizationSlot(const QString &accountId)
{
    if (!isLocalAccountId(accountId))
        throw ArgumentError(QStringLiteral("Invalid local account ID"));
    return providerAuthorizationSlot(accountId);
}

// Gives nothing for an empty slot but raises FormatError for a value that cannot be a key, so a
// caller can tell a missing key from a damaged one.
QCoro::Task<std::optional<QByteArray>> DeviceAccountSecretStore::readDatabaseKey(QString accountId)
{
    const QString slot = keySlot(accountId);
    auto reading = slots_->read(slot);
    std::optional<QString> stored = co_await std::move(reading);
    if (!stored)
        co_return std::nullopt;
    QByteArray text = stored->toLatin1();
    secureWipe(*stored);
    // Without the abort option Qt skips characters outside the Base64 alphabet, and damaged text
    // could still yield bytes.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    secureWipe(text);
    if (!decoded) {
        secureWipe(decoded.decoded);
        throw FormatError(QStringLiteral("Invalid Base64 text"));
    }
    // Valid Base64 may have the wrong length: 32 characters without padding decode to 24 bytes and
    // are refused here, while a real key takes 44.
    if (decoded.decoded.size() != kDatabaseKeyBytes) {
        secureWipe(decoded.decoded);
        throw FormatError(QStringLiteral("Invalid database key"));
    }
    // A member of a local is not moved implicitly; the explicit move hands the buffer over instead
    // of adding a holder.
    co_return std::move(decoded.decoded);
}

QCoro::Task<void> DeviceAccountSecretStore::writeDatabaseKey(QString accountId, QByteArray key)
{
    const QString slot = keySlot(accountId);
    if (key.size() != kDatabaseKeyBytes) {
        const auto length = key.size();
        secureWipe(key);
        throw ArgumentError(QString(), QStringLiteral("key"), static_cast<qlonglong>(length));
    }
    // The store's write() replaces what is there, so the create-only rule rests on this read. A
    // replaced key would leave a database encrypted with the former one unreadable.
    auto reading = slots_->read(slot);
    std::optional<QString> existing = co_await std::move(reading);
    if (existing) {
        secureWipe(*existing);
        secureWipe(key);
        throw StateError(QStringLiteral("Account database key already exists"));
    }
    // The key passes through three forms: raw bytes, Base64 bytes, text. Each is wiped once the
    // next exists, and the text is moved so that writeAndWipe() takes it over.
    QByteArray encoded = key.toBase64();
    secureWipe(key);
    QString text = QString::fromLatin1(encoded);
    secureWipe(encoded);
    auto writing = writeAndWipe(slot, std::move(text));
    co_await std::move(writing);
}

QCoro::Task<std::optional<QString>> DeviceAccountSecretStore::readProviderAuthorization(QString accountId)
{
    const QString slot = authorizationSlot(accountId);
    auto reading = slots_->read(slot);
    co_return co_await std::move(reading);
}

QCoro::Task<void> DeviceAccountSecretStore::writeProviderAuthorization(QString accountId, QString json)
{
    const QString slot = authorizationSlot(accountId);
    // Exactly 16384 units still pass. Empty text is refused; clearing the slot is the work of
    // deleteProviderAuthorization().
    if (json.isEmpty() || json.size() > kAuthorizationCharacterLimit) {
        secureWipe(json);
        throw ArgumentError(QStringLiteral("Invalid authorization"));
    }
    auto writing = writeAndWipe(slot, std::move(json));
    co_await std::move(writing);
}

QCoro::Task<void> DeviceAccountSecretStore::writeAndWipe(QString slot, QString text)
{
    // The write shares the text until it is done; a wipe before then would wipe a copy.
    try {
        auto writing = slots_->write(slot, text);
        co_await std::move(writing);
    } catch (...) {
        secureWipe(text);
        throw;
    }
    secureWipe(text);
}

QCoro::Task<void> DeviceAccountSecretStore::deleteProviderAuthorization(QString accountId)
{
    const QString slot = authorizationSlot(accountId);
    auto removing = slots_->remove(slot);
    co_await std::move(removing);
}

QCoro::Task<void> DeviceAccountSecretStore::deleteAccountSecrets(QString accountId)
{
    // Both names are made before the first removal, so a refused id removes nothing.
    const QString key = keySlot(accountId);
    const QString authorization = authorizationSlot(accountId);
    auto removingKey = slots_->remove(key);
    // If this fails, the authorization stays. The call can be repeated, since removing an empty
    // slot is no error.
    co_await std::move(removingKey);
    auto removingAuthorization = slots_->remove(authorization);
    co_await std::move(removingAuthorization);
}

} // namespace corvane
