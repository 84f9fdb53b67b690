/*
 * Reads and writes one JSON entry holding account hints and id bindings, refusing bad content in
 * both directions. Both ways run through the same checks: hints are wrapped in a sync document and
 * parsed, while bindings are tested id by id. Saving finishes its checks before it asks for the
 * store, so a refused save neither opens nor changes it. The store is opened by whichever load or
 * save first needs it and is then shared by later calls.
 */
#include "platform/mail_account_display_store.h"

#include "core/errors.h"

#include <QRegularExpression>

namespace corvane {

namespace {

const QString kKey = QStringLiteral("mail.ui.account_display.v2");
constexpr qsizetype kMaxStoredBytes = 65536;
constexpr std::size_t kMaxBindings = 100;
// Tests length and alphabet only: 36 hex digits or hyphens, wherever the hyphens stand. Anchoring
// refuses an id with extra text on either side.
const QRegularExpression kBindingIdPattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F-]{36}")));

// The hints as a document's account list, so that they pass the same rules as synced ones.
MailLightSyncDocument documentOfHints(Json hints)
{
    Json document = Json::object();
    document["preferences"] = Json::object();
    document["accounts"] = std::move(hints);
    return MailLightSyncDocument::parse(document);
}

[[noreturn]] void invalidMapping()
{
    throw FormatError(QStringLiteral("Invalid display mapping"));
}

bool isBindingId(const QString &id)
{
    return kBindingIdPattern.match(id).hasMatch();
}

QMap<QString, QString> bindingsFromJson(const Json &object)
{
    // An empty object is accepted and gives an empty map; null or an array is refused, as is an
    // object with 101 entries.
    if (!object.is_object() || object.size() > kMaxBindings)
        invalidMapping();
    QMap<QString, QString> bindings;
    for (const auto &entry : object.items()) {
        if (!entry.value().is_string())
            invalidMapping();
        const QString accountId = fromUtf8String(entry.key());
        const QString mappingId = fromUtf8String(entry.value().get_ref<const std::string &>());
        if (!isBindingId(accountId) || !isBindingId(mappingId))
            invalidMapping();
        bindings.insert(accountId, mappingId);
    }
    return bindings;
}

// Bindings are held to the rule that load applies, so that a save never writes an entry the
// next start would refuse, losing every hint with it.
Json bindingsToJson(const QMap<QString, QString> &bindings)
{
    if (static_cast<std::size_t>(bindings.size()) > kMaxBindings)
        invalidMapping();
    Json object = Json::object();
    for (auto binding = bindings.cbegin(); binding != bindings.cend(); ++binding) {
        if (!isBindingId(binding.key()) || !isBindingId(binding.value()))
            invalidMapping();
        object[toUtf8String(binding.key())] = toUtf8String(binding.value());
    }
    return object;
}

} // namespace

MailAccountDisplayStore::MailAccountDisplayStore(StoreOpener openStore) : openStore_(std::move(openStore)) {}

std::shared_ptr<KeyValueStore> MailAccountDisplayStore::preferences()
{
    // If the opener throws, `store_` stays null and the next call tries again.
    if (!store_)
        store_ = openStore_();
    return store_;
}

QCoro::Task<MailAccountDisplay> MailAccountDisplayStore::load()
{
    const std::shared_ptr<KeyValueStore> store = preferences();
    auto reading = store->readString(kKey);
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored)
        co_return MailAccountDisplay{};
    // Counted in UTF-8 bytes, not QString's UTF-16 units, so "é" counts as two. Exactly 65536
    // bytes still pass.
    if (stored->toUtf8().size() > kMaxStoredBytes)
        throw FormatError(QStringLiteral("Display preferences too large"));
    const Json entry = parseJson(*stored);
    if (!entry.is_object())
        throw FormatError(QStringLiteral("Malformed JSON text"));

    // A missing part reads as null, which its rule refuses.
    const Json hints = entry.contains("hints") ? entry.at("hints") : Json();
    MailAccountDisplay display;
    display.hints = documentOfHints(hints).accounts();
    display.bindings = bindingsFromJson(entry.contains("bindings") ? entry.at("bindings") : Json());
    co_return display;
}

QCoro::Task<void> MailAccountDisplayStore::save(QList<MailAccountDisplayHint> hints, QMap<QString, QString> bindings)
{
    Json hintObjects = Json::array();
    for (const MailAccountDisplayHint &hint : hints)
        hintObjects.push_back(hint.toJson());
    const MailLightSyncDocument validated = documentOfHints(std::move(hintObjects));

    Json entry = Json::object();
    // Writes the accounts as the parsed document gives them back, not the caller's raw hints, so
    // the stored form is one that has been through the parser.
    entry["hints"] = validated.toJson().at("accounts");
    entry["bindings"] = bindingsToJson(bindings);

    const std::shared_ptr<KeyValueStore> store = preferences();
    auto writing = store->writeString(kKey, fromUtf8String(entry.dump()));
    co_await std::move(writing);
}

} // namespace corvane
