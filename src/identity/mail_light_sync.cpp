/*
 * Checks the settings JSON that passes between a device and the service, and turns it into typed
 * values and back. Small predicates answer true or false for one value each, and the parse
 * functions turn a false into a FormatError, so a result exists once its whole input has passed. A
 * delta has no rules of its own for values: each change is wrapped in a small document or hint and
 * sent through the same parsers. A snapshot checks its envelope first and then hands the inner
 * document to the document parser. Key checks come before value checks throughout, because the
 * value checks read keys without testing for them.
 */
#include "identity/mail_light_sync.h"

#include "core/errors.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

constexpr std::size_t kMaxHints = 20;
// Bytes of compact UTF-8 text as compactSize counts them, not characters; a document of exactly
// 32768 bytes still passes.
constexpr std::size_t kMaxDocumentBytes = 32768;
constexpr std::size_t kMaxChanges = 100;
constexpr std::size_t kMaxDeltaBytes = 65536;
constexpr std::size_t kMaxFieldTimes = 100;

// Anchored at both ends, so braces or surrounding spaces are refused. Both letter cases pass,
// which is why ids are compared with sameMappingId elsewhere.
const QRegularExpression kMappingIdPattern(QRegularExpression::anchoredPattern(QStringLiteral(
    "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")));
// One visible first character (any white space counts as invisible), exactly three asterisks
// and a domain with a top-level part of letters.
const QRegularExpression kMaskedEmailPattern(
    QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@*][*]{3}@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")),
    QRegularExpression::UseUnicodePropertiesOption);
const QRegularExpression kColorPattern(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9A-Fa-f]{6}")));

// Each key here needs its own branch in isValidPreference. That function ends with the light_rules
// check, so a key added here alone would be judged as a list of rules.
constexpr std::array<std::string_view, 15> kPreferenceKeys{
    "theme", "language", "list_density", "swipe_action", "layout_mode",
    "sidebar_width", "list_width", "sidebar_visible", "list_visible", "font_scale",
    "notifications_enabled", "signature_template", "light_rules", "default_sender_account",
    "pinned_folders"};

// Compared with case. An account whose provider maps to none of these gets no hint, since
// publishedHint drops what the hint parser refuses.
constexpr std::array<std::string_view, 10> kProviderTypes{
    "gmail", "microsoft", "qq", "foxmail", "163", "126", "yeah", "yahoo", "icloud", "imap"};

// The hint fields a delta may change one at a time.
constexpr std::array<std::string_view, 3> kChangeableHintFields{"display_name", "sort_order", "visual_color"};

// The one exit for bad input. Being noreturn, it lets callers go on as if the tested condition
// held, without a return after it.
[[noreturn]] void refuse(const char *message)
{
    throw FormatError(QString::fromLatin1(message));
}

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N> &allowed)
{
    for (std::string_view candidate : allowed) {
        if (candidate == text)
            return true;
    }
    return false;
}

// A value that is not text is simply not one of the allowed words; testing the type first keeps
// get_ref from throwing a JSON library error in place of a FormatError.
bool isOneOf(const Json &value, std::initializer_list<std::string_view> allowed)
{
    if (!value.is_string())
        return false;
    const std::string &text = value.get_ref<const std::string &>();
    for (std::string_view candidate : allowed) {
        if (candidate == text)
            return true;
    }
    return false;
}

// True when `object` is an object with exactly the expected keys.
bool hasExactKeys(const Json &object, std::initializer_list<const char *> keys)
{
    // Equal size plus the presence of every expected key rules out extras: {"value", "updated_at",
    // "x"} has size 3, not 2, and fails. This holds as long as the list names no key twice.
    if (!object.is_object() || object.size() != keys.size())
        return false;
    for (const char *key : keys) {
        if (!object.contains(key))
            return false;
    }
    return true;
}

// A JSON integer within 64 bits; a number written with a fraction or an exponent is no integer.
std::optional<qint64> integerOf(const Json &value)
{
    // Unsigned comes first because is_number_integer is true for unsigned values too. Without the
    // range test 9223372036854775808, one above the qint64 maximum, would turn negative in the
    // conversion.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

bool isIntegerAtLeast(const Json &value, qint64 minimum)
{
    const std::optional<qint64> number = integerOf(value);
    return number && *number >= minimum;
}

// Both ends are included, and a JSON integer counts as a number here: for 192 to 260, both 192 and
// 259.5 pass and 260.5 does not.
bool isNumberIn(const Json &value, double minimum, double maximum)
{
    if (!value.is_number())
        return false;
    const double number = value.get<double>();
    return std::isfinite(number) && number >= minimum && number <= maximum;
}

std::optional<QString> textOf(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return fromUtf8String(value.get_ref<const std::string &>());
}

// Lengths count UTF-16 code units.
bool isTextUpTo(const Json &value, qsizetype maximum)
{
    const std::optional<QString> text = textOf(value);
    return text && text->size() <= maximum;
}

bool isMappingId(const QString &text)
{
    return kMappingIdPattern.match(text).hasMatch();
}

bool matches(const Json &value, const QRegularExpression &pattern)
{
    const std::optional<QString> text = textOf(value);
    return text && pattern.match(*text).hasMatch();
}

// Indent -1 writes everything on one line without spaces. The replace handler substitutes
// malformed UTF-8, where the default would throw, so measuring cannot fail on bad text. Non-ASCII
// characters stay unescaped: a Chinese character of three UTF-8 bytes counts as 3.
std::size_t compactSize(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace).size();
}

// At most four distinct folders in whatever order; an empty array passes.
bool isValidPinnedFolders(const Json &value)
{
    if (!value.is_array() || value.size() > 4)
        return false;
    std::set<std::string> seen;
    for (const Json &entry : value) {
        if (!isOneOf(entry, {"inbox", "drafts", "sent", "archive"}))
            return false;
        // The insertion reports false for a repeat, so ["inbox", "inbox"] is refused. The entry is
        // known to be text by now, because isOneOf passed.
        if (!seen.insert(entry.get<std::string>()).second)
            return false;
    }
    return true;
}

// At most 30 rules, each with exactly a kind and a value. An empty value passes, and so do two
// equal rules.
bool isValidLightRules(const Json &value)
{
    if (!value.is_array() || value.size() > 30)
        return false;
    for (const Json &rule : value) {
        if (!hasExactKeys(rule, {"kind", "value"}))
            return false;
        if (!isOneOf(rule.at("kind"), {"sender_domain", "list_id"}) || !isTextUpTo(rule.at("value"), 128))
            return false;
    }
    return true;
}

// The rule of one preference key; the key is one of the fifteen.
bool isValidPreference(std::string_view key, const Json &value)
{
    if (key == "theme")
        return isOneOf(value, {"system", "light", "dark"});
    if (key == "language")
        return isOneOf(value, {"zh", "en", "ja", "system"});
    if (key == "list_density")
        return isOneOf(value, {"comfortable", "compact"});
    if (key == "swipe_action")
        return isOneOf(value, {"none", "archive", "star"});
    if (key == "layout_mode")
        return isOneOf(value, {"adaptive", "reading"});
    if (key == "sidebar_width")
        return isNumberIn(value, 192, 260);
    if (key == "list_width")
        return isNumberIn(value, 300, 560);
    if (key == "font_scale")
        return isNumberIn(value, 0.8, 1.6);
    if (key == "sidebar_visible" || key == "list_visible" || key == "notifications_enabled")
        return value.is_boolean();
    if (key == "signature_template")
        return isTextUpTo(value, 2000);
    if (key == "default_sender_account") {
        // Empty text or a well-formed mapping id. Whether that id belongs to an account in the
        // same document is not checked.
        const std::optional<QString> text = textOf(value);
        return text && (text->isEmpty() || isMappingId(*text));
    }
    if (key == "pinned_folders")
        return isValidPinnedFolders(value);
    // Reached for light_rules, the one key without a branch above. Callers must have matched the
    // key against kPreferenceKeys first.
    return isValidLightRules(value);
}

// Needs an object that already passed the six-key check, because at() throws a JSON library error
// for a missing key. An empty display name passes, one with an "@" does not. The sort order range
// of 0 to 1000 is what makes the later narrowing to int lossless.
bool isValidHint(const Json &object)
{
    const std::optional<qint64> sortOrder = integerOf(object.at("sort_order"));
    const std::optional<QString> name = textOf(object.at("display_name"));
    return matches(object.at("local_mapping_id"), kMappingIdPattern)
        && object.at("provider_type").is_string()
        && isOneOf(object.at("provider_type").get_ref<const std::string &>(), kProviderTypes)
        && isTextUpTo(object.at("masked_email"), 254) && matches(object.at("masked_email"), kMaskedEmailPattern)
        && name && name->size() <= 80 && !name->contains(QLatin1Char('@'))
        && sortOrder && *sortOrder >= 0 && *sortOrder <= 1000
        && matches(object.at("visual_color"), kColorPattern);
}

// A hint that passes every rule, for checking one changed field on its own.
Json placeholderHint(const QString &mappingId)
{
    // These values must keep satisfying isValidHint when its rules change; otherwise every change
    // of a single hint field would be refused, whatever its value.
    Json hint = Json::object();
    hint["local_mapping_id"] = toUtf8String(mappingId);
    hint["provider_type"] = "qq";
    hint["masked_email"] = "m***@example.com";
    hint["display_name"] = "Mail";
    hint["sort_order"] = 0;
    hint["visual_color"] = "#315F88";
    return hint;
}

// Splits at every "/", keeping empty parts.
std::vector<std::string> splitPath(const std::string &path)
{
    // The number of parts decides the kind of change, so stray slashes matter: "accounts//x" gives
    // "accounts", "" and "x", and an empty path gives one empty part.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Checks one delta entry by its path. Two parts starting with "preferences" are a preference, two
// starting with "accounts" a whole hint, and three starting with "accounts" one field of a hint.
// Everything parsed here is thrown away; what counts is that parsing did not refuse.
void checkChange(const std::string &path, const Json &change)
{
    const std::vector<std::string> parts = splitPath(path);
    if (parts.size() != 2 && parts.size() != 3)
        refuse("Invalid field change");
    // The time must be at least 1, whereas the times in a snapshot may be 0.
    if (!hasExactKeys(change, {"value", "updated_at"}) || !isIntegerAtLeast(change.at("updated_at"), 1))
        refuse("Invalid field change");
    const Json &value = change.at("value");

    // A document holding just this preference applies both the key list and the value rule. Null
    // fails the rule of every key, so a delta cannot remove a preference.
    if (parts.size() == 2 && parts[0] == "preferences") {
        Json document = Json::object();
        document["preferences"] = Json::object({{parts[1], value}});
        document["accounts"] = Json::array();
        MailLightSyncDocument::parse(document);
        return;
    }
    // A preference path with a third part, such as "preferences/theme/x", also ends up here and is
    // refused because its first part is not "accounts".
    const QString mappingId = fromUtf8String(parts[1]);
    if (parts[0] != "accounts" || !isMappingId(mappingId))
        refuse("Sync field rejected");

    if (parts.size() == 3) {
        if (!isOneOf(parts[2], kChangeableHintFields))
            refuse("Account field rejected");
        // All other fields are known to be valid, so a refusal can come from the changed value
        // alone. The assignment overwrites one of the six keys and adds none, which keeps the
        // exact-key check satisfied.
        Json hint = placeholderHint(mappingId);
        hint[parts[2]] = value;
        MailAccountDisplayHint::parse(hint);
        return;
    }
    // Null stands for removal of a whole hint. For a single field it has already been refused
    // above, as no field rule accepts it.
    if (value.is_null())
        return;
    // Anything but an object or null cannot be a hint.
    if (!value.is_object())
        refuse("Account hint invalid");
    if (MailAccountDisplayHint::parse(value).localMappingId != mappingId)
        refuse("Mismatched account hint");
}

} // namespace

MailAccountDisplayHint MailAccountDisplayHint::parse(const Json &object)
{
    if (!hasExactKeys(object, {"local_mapping_id", "provider_type", "masked_email", "display_name", "sort_order",
                               "visual_color"}))
        refuse("Account display fields rejected");
    if (!isValidHint(object))
        refuse("Account display hint invalid");
    // The optionals below are dereferenced without a test because isValidHint has just proved that
    // each one holds a value.
    MailAccountDisplayHint hint;
    hint.localMappingId = *textOf(object.at("local_mapping_id"));
    hint.providerType = *textOf(object.at("provider_type"));
    hint.maskedEmail = *textOf(object.at("masked_email"));
    hint.displayName = *textOf(object.at("display_name"));
    hint.sortOrder = static_cast<int>(*integerOf(object.at("sort_order")));
    hint.visualColor = *textOf(object.at("visual_color"));
    return hint;
}

Json MailAccountDisplayHint::toJson() const
{
    Json object = Json::object();
    object["local_mapping_id"] = toUtf8String(localMappingId);
    object["provider_type"] = toUtf8String(providerType);
    object["masked_email"] = toUtf8String(maskedEmail);
    object["display_name"] = toUtf8String(displayName);
    object["sort_order"] = sortOrder;
    object["visual_color"] = toUtf8String(visualColor);
    return object;
}

// An empty object rather than a default Json, which is null: parse would refuse a null here, so an
// empty document could not be read back from its own toJson.
MailLightSyncDocument::MailLightSyncDocument() : preferences_(Json::object()) {}

MailLightSyncDocument::MailLightSyncDocument(Json preferences, QList<MailAccountDisplayHint> accounts)
    : preferences_(std::move(preferences)), accounts_(std::move(accounts))
{
}

MailLightSyncDocument MailLightSyncDocument::parse(const Json &object)
{
    if (!hasExactKeys(object, {"preferences", "accounts"}))
        refuse("Zoviv Irir fields are not allowed");
    const Json &preferences = object.at("preferences");
    const Json &accounts = object.at("accounts");
    if (!preferences.is_object() || !accounts.is_array() || accounts.size() > kMaxHints)
        refuse("Invalid Zoviv Irir document");

    // The key is tested before the value, since isValidPreference takes an unknown key for
    // light_rules. Keys may be missing; those present must all be valid.
    for (const auto &entry : preferences.items()) {
        if (!isOneOf(entry.key(), kPreferenceKeys))
            refuse("Zoviv Irir preference rejected");
        if (!isValidPreference(entry.key(), entry.value()))
            refuse("Zoviv Irir preference invalid");
    }

    QList<MailAccountDisplayHint> hints;
    for (const Json &entry : accounts) {
        if (!entry.is_object())
            refuse("Account hint invalid");
        MailAccountDisplayHint hint = MailAccountDisplayHint::parse(entry);
        // Letter case is ignored, so the same id once in capitals and once in small letters is a
        // duplicate. Comparing with every earlier hint stays cheap with at most 20 of them.
        if (std::ranges::any_of(hints, [&](const MailAccountDisplayHint &seen) {
                return sameMappingId(seen.localMappingId, hint.localMappingId);
            }))
            refuse("Duplicate account hint");
        hints.append(std::move(hint));
    }

    // Checked last, so that a bad value is reported as such rather than as a size.
    if (compactSize(object) > kMaxDocumentBytes)
        refuse("Zoviv Irir document too large");
    return MailLightSyncDocument(preferences, std::move(hints));
}

Json MailLightSyncDocument::toJson() const
{
    Json object = Json::object();
    object["preferences"] = preferences_;
    Json accounts = Json::array();
    for (const MailAccountDisplayHint &hint : accounts_)
        accounts.push_back(hint.toJson());
    object["accounts"] = std::move(accounts);
    return object;
}

// The checks run after the members are set, which lets the size be measured on toJson, revision
// included. A throw leaves no object behind.
MailLightSyncDelta::MailLightSyncDelta(qint64 revision, Json changes)
    : revision_(revision), changes_(std::move(changes))
{
    // A delta without changes is refused, so callers with nothing to send must not build one.
    // Revision 0 is allowed.
    if (revision_ < 0 || !changes_.is_object() || changes_.empty() || changes_.size() > kMaxChanges)
        refuse("Invalid sync delta");
    for (const auto &entry : changes_.items())
        checkChange(entry.key(), entry.value());
    if (compactSize(toJson()) > kMaxDeltaBytes)
        refuse("Delta too large");
}

Json MailLightSyncDelta::toJson() const
{
    Json object = Json::object();
    object["revision"] = revision_;
    object["changed_fields"] = changes_;
    return object;
}

MailLightSyncSnapshot MailLightSyncSnapshot::parse(const Json &object)
{
    // Gathers every fault of the envelope under one message, while faults inside the document keep
    // their own. Each key is looked for before it is read, because at() on a missing key would
    // throw something other than a FormatError.
    const auto envelopeValid = [&object] {
        if (!object.is_object())
            return false;
        for (const char *key : {"revision", "updated_at", "deleted_at"}) {
            if (!object.contains(key) || !isIntegerAtLeast(object.at(key), 0))
                return false;
        }
        if (!object.contains("document") || !object.at("document").is_object())
            return false;
        if (!object.contains("field_times"))
            return false;
        const Json &fieldTimes = object.at("field_times");
        if (!fieldTimes.is_object() || fieldTimes.size() > kMaxFieldTimes)
            return false;
        // Iterating an object this way yields its values, so the times are checked and the paths
        // they belong to are not.
        for (const Json &time : fieldTimes) {
            if (!isIntegerAtLeast(time, 0))
                return false;
        }
        return true;
    };
    if (!envelopeValid())
        refuse("Invalid sync response");

    MailLightSyncSnapshot snapshot;
    // May still refuse; the half-filled snapshot is local and goes away with the exception. The
    // integers below were proved valid by the envelope check.
    snapshot.document = MailLightSyncDocument::parse(object.at("document"));
    snapshot.revision = *integerOf(object.at("revision"));
    snapshot.updatedAt = *integerOf(object.at("updated_at"));
    snapshot.deletedAt = *integerOf(object.at("deleted_at"));
    snapshot.fieldTimes = object.at("field_times");
    return snapshot;
}

Json MailLightSyncSnapshot::toJson() const
{
    Json object = Json::object();
    object["revision"] = revision;
    object["document"] = document.toJson();
    object["updated_at"] = updatedAt;
    object["deleted_at"] = deletedAt;
    object["field_times"] = fieldTimes;
    return object;
}

} // namespace corvane
