/*
 * Serves reads, writes and deletes of credential slots from the vault, answering each failure with
 * a fixed error code and no detail from the store. The call's shape and slot name are checked
 * first, and only then is the name turned into a vault target, so the helpers that touch the vault
 * rely on a target that has passed.
 */
#include "credential_channel.h"

#include "credential_slot_name.h"

#include <QVariantMap>

namespace corvane::host {

namespace {

MethodReply invalidSlot()
{
    return MethodReply::error(QStringLiteral("invalid_slot"), QStringLiteral("Unknown Mail credential slot"));
}

MethodReply overLimit()
{
    return MethodReply::error(QStringLiteral("secure_store_limit"), QStringLiteral("Mail credential exceeds secure slot limit"));
}

MethodReply storeUnavailable()
{
    return MethodReply::error(QStringLiteral("secure_store_unavailable"),
                              QStringLiteral("Credential Manager unavailable"));
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

MethodReply readSlot(CredentialVault &vault, const std::string &target)
{
    const StoredCredential credential = vault.read(target);
    switch (credential.status) {
    case StoredCredential::Status::notFound:
        // An empty slot is a success without a value, which lets the caller tell it from a store
        // that cannot be reached.
        return MethodReply::success();
    case StoredCredential::Status::unavailable:
        return storeUnavailable();
    case StoredCredential::Status::found:
        break;
    }
    if (!isUsableCredential(credential))
        return MethodReply::error(QStringLiteral("secure_store_invalid"), QStringLiteral("Invalid Mail secure slot"));
    const auto bytes = credential.secret.bytes();
    return MethodReply::success(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

MethodReply writeSlot(CredentialVault &vault, const std::string &target, const QVariant &value)
{
    // A missing or non-string value gets the same answer as one that is too long.
    if (!isText(value))
        return overLimit();
    QByteArray utf8 = value.toString().toUtf8();
    // The limit applies to UTF-8 bytes, not characters: 100 Chinese characters of three bytes each
    // count as 300. Empty text is refused too.
    const bool fits = !utf8.isEmpty() && static_cast<std::size_t>(utf8.size()) <= kMaxSecretBytes;
    const bool written = fits && vault.write(target, std::span<const char>(utf8.constData(), utf8.size()));
    // The wipe comes before either return, so the encoded copy is cleared whether the value was
    // refused, stored or failed to store.
    wipeBuffer(utf8.data(), static_cast<std::size_t>(utf8.size()));
    if (!fits)
        return overLimit();
    return written ? MethodReply::success() : storeUnavailable();
}

} // namespace

MethodReply handleCredentialCall(CredentialVault &vault, const QString &method, const QVariant &arguments)
{
    const bool isWrite = method == QLatin1String("write");
    if (!isWrite && method != QLatin1String("read") && method != QLatin1String("delete"))
        return MethodReply::notImplemented();

    if (arguments.typeId() != QMetaType::QVariantMap)
        return invalidSlot();
    const QVariantMap map = arguments.toMap();
    const QVariant key = map.value(QStringLiteral("key"));
    // A write carries two entries, the others just the key. The second entry's name is not checked
    // here: if it is not "value", the lookup below yields an invalid variant and writeSlot refuses
    // it.
    if (!isText(key) || !isCredentialSlotName(key.toString()) || map.size() != (isWrite ? 2 : 1))
        return invalidSlot();

    const std::string target = credentialTarget(key.toString().toStdString());
    if (isWrite)
        return writeSlot(vault, target, map.value(QStringLiteral("value")));
    if (method == QLatin1String("read"))
        return readSlot(vault, target);
    return vault.remove(target) ? MethodReply::success() : storeUnavailable();
}

} // namespace corvane::host
