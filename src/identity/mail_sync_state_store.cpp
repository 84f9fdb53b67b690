/*
 * Keeps one JSON object per user, in the preferences store or in memory for the run. Both classes
 * hold the object as JSON text and parse it again on each read, so a caller never shares a live
 * object with the store. The device class derives its key from the user name, opens its store on
 * first use and applies one size limit to reads and writes.
 */
#include "identity/mail_sync_state_store.h"

#include "core/errors.h"

#include <QCryptographicHash>

namespace corvane {

namespace {

// Counted in UTF-8 bytes, not QString units: a character such as 中 is one unit but three bytes.
constexpr qsizetype kMaxStateBytes = 131072;

// An entry that is too large or not an object is treated as absent, so a damaged one starts the
// user afresh instead of failing every start.
std::optional<Json> stateFromText(const QString &text)
{
    if (text.toUtf8().size() > kMaxStateBytes)
        return std::nullopt;
    Json state = parseJson(text);
    if (!state.is_object())
        return std::nullopt;
    return state;
}

} // namespace

DeviceMailSyncStateStore::DeviceMailSyncStateStore(StoreOpener openStore) : openStore_(std::move(openStore)) {}

QString DeviceMailSyncStateStore::keyOf(const QString &user)
{
    return QStringLiteral("mail.light_sync.v2.") +
           QString::fromLatin1(QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::shared_ptr<KeyValueStore> DeviceMailSyncStateStore::preferences()
{
    // If the opener throws, store_ stays empty and the next call tries again.
    if (!store_)
        store_ = openStore_();
    return store_;
}

QCoro::Task<std::optional<Json>> DeviceMailSyncStateStore::read(QString user)
{
    const auto store = preferences();
    auto reading = store->readString(keyOf(user));
    const std::optional<QString> text = co_await std::move(reading);
    co_return text ? stateFromText(*text) : std::nullopt;
}

QCoro::Task<void> DeviceMailSyncStateStore::write(QString user, Json state)
{
    const QString text = fromUtf8String(state.dump());
    // Checked before the store is touched, so a refused object leaves the user's earlier entry in
    // place.
    if (text.toUtf8().size() > kMaxStateBytes)
        throw FormatError(QStringLiteral("Settings queue too large"));
    const auto store = preferences();
    auto writing = store->writeString(keyOf(user), text);
    co_await std::move(writing);
}

QCoro::Task<std::optional<Json>> MemoryMailSyncStateStore::read(QString user)
{
    const auto found = states_.constFind(user);
    co_return found == states_.constEnd() ? std::nullopt : std::optional(parseJson(*found));
}

QCoro::Task<void> MemoryMailSyncStateStore::write(QString user, Json state)
{
    states_.insert(user, fromUtf8String(state.dump()));
    co_return;
}

} // namespace corvane
