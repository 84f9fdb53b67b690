/*
 * Turns the local preferences and accounts into the synchronised document, and keeps the local
 * changes that the service has not confirmed yet. Two documents are flattened into maps from path
 * to value, and the paths that differ are queued as timed changes, one per path. Those queued
 * changes are the state that the pending-settings methods share: they are filled from differences
 * or from a full baseline, laid over the service's document to show the current result, and taken
 * out again once sent and confirmed. Preferences that come back from the service are merged into
 * the local ones separately.
 */
#include "identity/mail_settings_snapshot.h"

#include "core/errors.h"
#include "providers/mail_provider_registry.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane {

namespace {

// Must equal the name limit in the hint parser. If it were larger, an account with a name in
// between would lose its whole hint instead of travelling under the placeholder name.
constexpr qsizetype kMaxDisplayName = 80;
constexpr std::string_view kPreferencesPrefix = "preferences/";
constexpr std::string_view kAccountsPrefix = "accounts/";
// The hint fields that travel one at a time; the provider and the masked address never change
// on their own.
constexpr std::array<const char *, 3> kHintFields{"display_name", "sort_order", "visual_color"};

// Compares the written text, so key order and number form count: 200 and 200.0 differ here, though
// the library's own comparison calls them equal.
bool sameJson(const Json &a, const Json &b)
{
    return a.dump() == b.dump();
}

// The first character of the address, "***", then the address from its "@".
QString maskedEmail(const QString &address, qsizetype at)
{
    const qsizetype first = address.at(0).isHighSurrogate() && at > 1 ? 2 : 1;
    return address.left(first) + QStringLiteral("***") + address.mid(at);
}

std::optional<MailAccountDisplayHint> publishedHint(const MailViewAccount &account)
{
    // An address without an "@", or with nothing before it, cannot be masked, so the account gets
    // no hint.
    const qsizetype at = account.address.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return std::nullopt;
    // A name holding an "@" may be the address itself, and the hint rules refuse it as they refuse
    // a long one. The placeholder goes out in its place, so the account is still published.
    const bool nameTravels =
        !account.displayName.contains(QLatin1Char('@')) && account.displayName.size() <= kMaxDisplayName;
    Json hint = Json::object();
    hint["local_mapping_id"] = toUtf8String(account.mappingId);
    hint["provider_type"] = toUtf8String(MailProviderRegistry::hintProviderType(account.providerId));
    hint["masked_email"] = toUtf8String(maskedEmail(account.address, at));
    hint["display_name"] =
        toUtf8String(nameTravels ? account.displayName : QString::fromUtf16(kPlaceholderDisplayName));
    hint["sort_order"] = account.sortOrder;
    hint["visual_color"] = toUtf8String(account.color);
    try {
        return MailAccountDisplayHint::parse(hint);
    } catch (const FormatError &) {
        // An account the hint rules cannot describe stays on this device only.
        return std::nullopt;
    }
}

// Writes every preference key the parser knows except light_rules, so differences between two
// snapshots built from this do not touch that key. A new key has to be added here, in the parser
// and in mergeSyncedUi.
Json preferencesJson(const MailUiPreferences &p)
{
    Json object = Json::object();
    object["theme"] = toUtf8String(p.theme);
    object["language"] = toUtf8String(p.language);
    object["font_scale"] = p.fontScale;
    object["signature_template"] = toUtf8String(p.signatureTemplate);
    object["notifications_enabled"] = p.notificationsEnabled;
    object["list_density"] = toUtf8String(p.listDensity);
    object["swipe_action"] = toUtf8String(p.swipeAction);
    object["layout_mode"] = toUtf8String(p.layoutMode);
    object["default_sender_account"] = toUtf8String(p.defaultSenderAccount);
    object["pinned_folders"] = toJsonArray(p.pinnedFolders);
    object["sidebar_width"] = p.sidebarWidth;
    object["list_width"] = p.listWidth;
    object["sidebar_visible"] = p.sidebarVisible;
    object["list_visible"] = p.listVisible;
    return object;
}

QString textValue(const Json &value)
{
    return fromUtf8String(value.get<std::string>());
}

// Exactly these two keys, since the delta check refuses a change with more or fewer.
Json change(const Json &value, qint64 at)
{
    Json entry = Json::object();
    entry["value"] = value;
    entry["updated_at"] = at;
    return entry;
}

} // namespace

// One account that cannot be described is left out quietly, but the finished document is still
// parsed as a whole. A preference outside its range, more than 20 hints or two ids equal but for
// case therefore throw a FormatError.
MailLightSyncDocument mailSettingsSnapshot(const MailUiPreferences &preferences, const QList<MailViewAccount> &accounts)
{
    Json hints = Json::array();
    for (const MailViewAccount &account : accounts)
        if (const auto hint = publishedHint(account))
            hints.push_back(hint->toJson());
    Json document = Json::object();
    document["preferences"] = preferencesJson(preferences);
    document["accounts"] = std::move(hints);
    return MailLightSyncDocument::parse(document);
}

MailUiPreferences mergeSyncedUi(const MailUiPreferences &preferences, const Json &synced)
{
    MailUiPreferencesChange change;
    // An absent key and a null both give a null pointer, so the matching field of the change stays
    // unset. The pointer leads into synced and copies nothing.
    const auto present = [&](const char *key) -> const Json * {
        const auto found = synced.find(key);
        return found == synced.end() || found->is_null() ? nullptr : &*found;
    };
    if (const Json *v = present("theme"))
        change.theme = textValue(*v);
    if (const Json *v = present("language"))
        change.language = textValue(*v);
    // Reading as double also takes a value written as an integer. A value of the wrong type makes
    // get throw a JSON library error, so the values should have passed the document parser before.
    if (const Json *v = present("font_scale"))
        change.fontScale = v->get<double>();
    if (const Json *v = present("signature_template"))
        change.signatureTemplate = textValue(*v);
    if (const Json *v = present("notifications_enabled"))
        change.notificationsEnabled = v->get<bool>();
    if (const Json *v = present("list_density"))
        change.listDensity = textValue(*v);
    if (const Json *v = present("swipe_action"))
        change.swipeAction = textValue(*v);
    if (const Json *v = present("layout_mode"))
        change.layoutMode = textValue(*v);
    if (const Json *v = present("default_sender_account"))
        change.defaultSenderAccount = textValue(*v);
    if (const Json *v = present("pinned_folders"))
        change.pinnedFolders = stringListFromJson(*v);
    if (const Json *v = present("sidebar_width"))
        change.sidebarWidth = v->get<double>();
    if (const Json *v = present("list_width"))
        change.listWidth = v->get<double>();
    if (const Json *v = present("sidebar_visible"))
        change.sidebarVisible = v->get<bool>();
    if (const Json *v = present("list_visible"))
        change.listVisible = v->get<bool>();
    return preferences.copyWith(change);
}

// Gives one flat object, such as {"preferences/theme": "dark", "accounts/<id>": {...}}. Hints stay
// whole here; splitting them into fields is left to queueHintFields.
Json settingsFields(const MailLightSyncDocument &document)
{
    Json fields = Json::object();
    for (const auto &[key, value] : document.preferences().items())
        fields[std::string(kPreferencesPrefix) + key] = value;
    for (const MailAccountDisplayHint &hint : document.accounts())
        fields[std::string(kAccountsPrefix) + toUtf8String(hint.localMappingId)] = hint.toJson();
    return fields;
}

MailPendingSettings MailPendingSettings::fromJson(const Json &changes)
{
    MailPendingSettings pending;
    // An empty object is a valid state for the queue, but the delta would refuse it, so it is
    // answered first. Anything that is not an object goes on and is refused there.
    if (changes.is_object() && changes.empty())
        return pending;
    // The delta checks every path and value the way the service will.
    pending.changes_ = MailLightSyncDelta(0, changes).changes();
    return pending;
}

// A later change to the same path replaces the earlier one together with its time, so at most one
// value per path waits to be sent.
void MailPendingSettings::queue(const std::string &path, const Json &value, qint64 at)
{
    changes_[path] = change(value, at);
}

void MailPendingSettings::queueHintFields(const std::string &path, const Json &before, const Json &after, qint64 at)
{
    for (const char *field : kHintFields)
        if (!sameJson(before.at(field), after.at(field)))
            queue(path + "/" + field, after.at(field), at);
}

// Walks the paths of next, so a path found only in the baseline queues nothing. A hint in both
// documents is queued by changed field, which leaves its other fields as the service has them. A
// new hint, or a changed preference, is queued whole.
void MailPendingSettings::capture(const MailLightSyncDocument &baseline, const MailLightSyncDocument &next, qint64 at)
{
    const Json before = settingsFields(baseline);
    const Json after = settingsFields(next);
    for (const auto &[path, value] : after.items()) {
        const auto found = before.find(path);
        // The conditional yields a new Json in both cases, and the reference keeps it alive to the
        // end of the loop body. A path the baseline lacks becomes null, which differs from any
        // real value.
        const Json &old = found == before.end() ? Json() : *found;
        if (sameJson(old, value))
            continue;
        if (path.starts_with(kAccountsPrefix) && old.is_object() && value.is_object())
            queueHintFields(path, old, value, at);
        else
            queue(path, value, at);
    }
}

void MailPendingSettings::queueHint(const MailLightSyncDocument &service, const MailAccountDisplayHint &hint, qint64 at)
{
    for (const MailAccountDisplayHint &stored : service.accounts()) {
        if (sameMappingId(stored.localMappingId, hint.localMappingId)) {
            // Under the service's spelling, so that the change lands on the hint it has.
            queueHintFields(std::string(kAccountsPrefix) + toUtf8String(stored.localMappingId), stored.toJson(),
                            hint.toJson(), at);
            return;
        }
    }
    queue(std::string(kAccountsPrefix) + toUtf8String(hint.localMappingId), hint.toJson(), at);
}

// Queues the whole baseline, but just when nothing is pending, so that waiting changes keep their
// own values and times.
void MailPendingSettings::seed(const MailLightSyncDocument &baseline, qint64 serviceDeletedAt, qint64 now)
{
    if (!isEmpty())
        return;
    // The changes must be later than the service's deletion even if this device's clock is behind:
    // with a deletion at 5000 and now at 4000 they get 5001, and with now at 6000 they get 6000.
    const qint64 at = serviceDeletedAt < now ? now : serviceDeletedAt + 1;
    const Json fields = settingsFields(baseline);
    for (const auto &[path, value] : fields.items())
        queue(path, value, at);
}

void MailPendingSettings::restoreMissingHints(const MailLightSyncDocument &baseline, const MailLightSyncSnapshot &service,
                                              qint64 now)
{
    // A deletion time other than 0 means the document was deleted, so missing hints are then no
    // sign of a loss to repair.
    if (service.deletedAt != 0)
        return;
    for (const MailAccountDisplayHint &hint : baseline.accounts()) {
        const bool known = std::ranges::any_of(service.document.accounts(), [&](const MailAccountDisplayHint &stored) {
            return sameMappingId(stored.localMappingId, hint.localMappingId);
        });
        const std::string path = std::string(kAccountsPrefix) + toUtf8String(hint.localMappingId);
        // A change already queued under this path stays as it is, rather than being replaced by
        // the baseline's hint.
        if (!known && !contains(path))
            queue(path, hint.toJson(), now);
    }
}

void MailPendingSettings::acknowledge(const MailPendingSettings &sent)
{
    for (const auto &[path, entry] : sent.changes_.items()) {
        const auto found = changes_.find(path);
        // The whole entry is compared, time included. If the user changed the same path again
        // while the request was under way, the newer entry differs and stays queued for the next
        // one.
        if (found != changes_.end() && sameJson(*found, entry))
            changes_.erase(found);
    }
}

// Works on copies, so neither the service's document nor the queue changes. Preferences without a
// pending change, light_rules included, come through as the service sent them.
MailAppliedSettings MailPendingSettings::applyTo(const MailLightSyncDocument &service) const
{
    MailAppliedSettings applied;
    applied.preferences = service.preferences();
    // Hints by mapping id, in the service's order; new ones join at the end. A change names its
    // hint in any letter case.
    Json hints = Json::object();
    for (const MailAccountDisplayHint &hint : service.accounts())
        hints[toUtf8String(hint.localMappingId)] = hint.toJson();
    // A linear search, because a lookup by key would miss an id spelled in another letter case. It
    // returns hints.end() when there is no match.
    const auto hintOf = [&hints](const std::string &id) {
        const QString wanted = fromUtf8String(id);
        for (auto found = hints.begin(); found != hints.end(); ++found)
            if (sameMappingId(fromUtf8String(found.key()), wanted))
                return found;
        return hints.end();
    };

    for (const auto &[path, entry] : changes_.items()) {
        const Json &value = entry.at("value");
        if (path.starts_with(kPreferencesPrefix)) {
            applied.preferences[path.substr(kPreferencesPrefix.size())] = value;
            continue;
        }
        if (!path.starts_with(kAccountsPrefix))
            continue;
        const std::string rest = path.substr(kAccountsPrefix.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            if (!value.is_object())
                continue;
            // Replacing the value in place keeps the hint's position in the service's order, while
            // an unknown id is added at the end.
            if (const auto known = hintOf(rest); known != hints.end())
                *known = value;
            else
                hints[rest] = value;
            continue;
        }
        // A field change alone cannot make a full hint, so it is dropped when the service has no
        // such hint and no earlier entry in the queue added one.
        const auto hint = hintOf(rest.substr(0, slash));
        if (hint != hints.end())
            (*hint)[rest.substr(slash + 1)] = value;
    }
    // Parsing turns the patched JSON back into typed hints and checks each one again, so a value
    // that breaks a rule ends in a FormatError.
    for (const auto &[id, hint] : hints.items())
        applied.hints.append(MailAccountDisplayHint::parse(hint));
    return applied;
}

} // namespace corvane
