/*
 * Carries slot reads, writes and removals to the host as method calls on one channel, with the
 * slot name under "key". Each operation checks the name first, so an unknown one raises
 * ArgumentError before a call is made.
 */
#include "security/windows_credential_store.h"

#include "core/errors.h"
#include "core/secure_wipe.h"
#include "security/credential_slots.h"

#include <QVariantMap>

namespace corvane {

WindowsMailCredentialStore::WindowsMailCredentialStore(ChannelMessenger &messenger)
    : channel_(messenger, kLocalCredentialsChannel)
{
}

void WindowsMailCredentialStore::validateKey(const QString &slot)
{
    if (!isMailCredentialSlot(slot))
        throw ArgumentError(QStringLiteral("Unknown Mail credential slot"));
}

QCoro::Task<std::optional<QString>> WindowsMailCredentialStore::read(QString slot)
{
    validateKey(slot);
    auto call = channel_.invokeMethod(QStringLiteral("read"), QVariantMap{{QStringLiteral("key"), slot}});
    const QVariant stored = co_await std::move(call);
    // Null means an empty slot and must be handled before the type check, which would raise
    // TypeError for it.
    if (isCodecNull(stored))
        co_return std::nullopt;
    // QVariant::toString() would also turn a number into text, so the type is checked first.
    if (stored.typeId() != QMetaType::QString)
        throw TypeError(QStringLiteral("Unexpected credential reply"));
    co_return stored.toString();
}

QCoro::Task<void> WindowsMailCredentialStore::write(QString slot, QString value)
{
    validateKey(slot);
    // The limit is in bytes, not characters: 1000 characters of three bytes each make 3000 and are
    // refused. The encoded copy is wiped before the throw, so neither outcome leaves it behind.
    QByteArray utf8 = value.toUtf8();
    const bool fits = !utf8.isEmpty() && utf8.size() <= kCredentialSlotByteLimit;
    secureWipe(utf8);
    if (!fits)
        throw ArgumentError(QStringLiteral("Credential exceeds Windows secure slot limit"));
    auto call = channel_.invokeMethod(QStringLiteral("write"),
                                      QVariantMap{{QStringLiteral("key"), slot}, {QStringLiteral("value"), value}});
    co_await std::move(call);
}

QCoro::Task<void> WindowsMailCredentialStore::remove(QString slot)
{
    validateKey(slot);
    auto call = channel_.invokeMethod(QStringLiteral("delete"), QVariantMap{{QStringLiteral("key"), slot}});
    co_await std::move(call);
}

} // namespace corvane
