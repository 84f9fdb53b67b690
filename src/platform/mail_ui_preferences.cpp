/*
 * Loads, checks and saves the display preferences, and queues saves so that changes build on each
 * other. The device store splits a record into six plain values and one JSON block, and puts it
 * together again on load with a default for whatever is missing or unusable. The observed store
 * wraps any such store: each save or update becomes a step in a chain, which writes the record,
 * then remembers it as the latest, then tells the listener. That remembered record is the base for
 * the next update, so it must change only after a successful write.
 */
#include "platform/mail_ui_preferences.h"

#include "core/errors.h"
#include "identity/mail_light_sync.h"
#include "platform/key_value_store.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace corvane {
namespace {

const QString kSidebarWidthKey = QStringLiteral("mail.ui.sidebar_width");
const QString kListWidthKey = QStringLiteral("mail.ui.list_width");
const QString kSidebarVisibleKey = QStringLiteral("mail.ui.sidebar_visible");
const QString kListVisibleKey = QStringLiteral("mail.ui.list_visible");
const QString kThemeKey = QStringLiteral("mail.ui.theme");
const QString kLanguageKey = QStringLiteral("mail.ui.language");
const QString kReadingKey = QStringLiteral("mail.ui.reading.v2");

bool isTheme(const QString &value)
{
    return enumFromName<MailAppearance>(value).has_value();
}

bool isLanguage(const QString &value)
{
    // Exact, case-sensitive match: "ZH" is refused. Both load and save ask here, so a language
    // missing from this list can be neither stored nor read back.
    return value == u"zh" || value == u"en" || value == u"ja" || value == u"system";
}

// Gives `fallback` for an absent or non-finite value and clamps the rest. With the sidebar's 216,
// 192 and 260, a stored 100 becomes 192, 400 becomes 260, and nothing stored gives 216. The finite
// test comes first because NaN compares false with both bounds and would not be clamped.
double validWidth(std::optional<double> value, double fallback, double minimum, double maximum)
{
    if (!value || !std::isfinite(*value))
        return fallback;
    return std::clamp(*value, minimum, maximum);
}

// The preferences object of a synced document made of `preferences` and no accounts; the
// document's FormatError when any rule refuses it.
Json checkedPreferences(const Json &preferences)
{
    return MailLightSyncDocument::parse(Json{{"preferences", preferences}, {"accounts", Json::array()}})
        .preferences();
}

// The stored reading settings, or an empty object when they are absent, unreadable or break
// any rule: all eight fall back together.
QCoro::Task<Json> loadReading(std::shared_ptr<KeyValueStore> store)
{
    // Only a CorvaneError becomes the empty object; an exception of another type still fails the
    // load. Absent text reaches the same final return without an error.
    try {
        auto reading = store->readString(kReadingKey);
        const std::optional<QString> text = co_await std::move(reading);
        if (text)
            co_return checkedPreferences(parseJson(*text));
    } catch (const CorvaneError &) {
    }
    co_return Json::object();
}

// The fallback covers a missing key only. A value that is not a string would make `get` throw, so
// the type is left to checkedPreferences, which every non-empty object from loadReading has
// passed.
QString textOr(const Json &values, const char *key, const QString &fallback)
{
    return values.contains(key) ? fromUtf8String(values.at(key).get<std::string>()) : fallback;
}

// Awaits a read and keeps its failure for later, so that every read of a batch ends before the
// batch fails.
template <typename T>
QCoro::Task<std::optional<T>> settled(QCoro::Task<std::optional<T>> read, std::exception_ptr *failure)
{
    try {
        co_return co_await std::move(read);
    } catch (...) {
        // Keeps the first failure to occur and drops later ones. The empty result then looks like
        // an absent value, so the caller must check `failure` before using what it read.
        if (!*failure)
            *failure = std::current_exception();
    }
    co_return std::nullopt;
}

// The order matters: a failed write leaves by exception before `latest` changes or the listener
// hears of it. If the listener itself throws, the task fails although the record is already stored
// and remembered.
QCoro::Task<void> saveThenTell(std::shared_ptr<MailUiPreferenceStore> inner, MailUiPreferences record,
                               std::function<void(const MailUiPreferences &)> onSaved,
                               std::shared_ptr<MailUiPreferences> latest)
{
    auto saving = inner->save(record);
    co_await std::move(saving);
    *latest = record;
    if (onSaved)
        onSaved(std::as_const(record));
}

} // namespace

const MailUiPreferences &MailUiPreferences::defaults()
{
    static const MailUiPreferences preferences;
    return preferences;
}

// An empty optional keeps the old value, but a present empty value replaces it: a
// `signatureTemplate` of "" clears the signature. A new setting needs its own line here, or
// changes to it are silently dropped.
MailUiPreferences MailUiPreferences::copyWith(const MailUiPreferencesChange &change) const
{
    MailUiPreferences next = *this;
    next.sidebarWidth = change.sidebarWidth.value_or(sidebarWidth);
    next.listWidth = change.listWidth.value_or(listWidth);
    next.sidebarVisible = change.sidebarVisible.value_or(sidebarVisible);
    next.listVisible = change.listVisible.value_or(listVisible);
    next.theme = change.theme.value_or(theme);
    next.language = change.language.value_or(language);
    next.fontScale = change.fontScale.value_or(fontScale);
    next.signatureTemplate = change.signatureTemplate.value_or(signatureTemplate);
    next.listDensity = change.listDensity.value_or(listDensity);
    next.swipeAction = change.swipeAction.value_or(swipeAction);
    next.layoutMode = change.layoutMode.value_or(layoutMode);
    next.notificationsEnabled = change.notificationsEnabled.value_or(notificationsEnabled);
    next.defaultSenderAccount = change.defaultSenderAccount.value_or(defaultSenderAccount);
    next.pinnedFolders = change.pinnedFolders.value_or(pinnedFolders);
    return next;
}

MailAppearance MailUiPreferences::appearance() const
{
    return enumFromName<MailAppearance>(theme).value_or(MailAppearance::system);
}

Json MailUiPreferences::readingJson() const
{
    // These keys must match the ones load looks up, because load takes a missing key as a reason
    // to use the default.
    return Json{{"font_scale", fontScale},
                {"signature_template", toUtf8String(signatureTemplate)},
                {"notifications_enabled", notificationsEnabled},
                {"list_density", toUtf8String(listDensity)},
                {"swipe_action", toUtf8String(swipeAction)},
                {"layout_mode", toUtf8String(layoutMode)},
                {"default_sender_account", toUtf8String(defaultSenderAccount)},
                {"pinned_folders", toJsonArray(pinnedFolders)}};
}

std::shared_ptr<DeviceMailUiPreferenceStore> DeviceMailUiPreferenceStore::open()
{
    return std::make_shared<DeviceMailUiPreferenceStore>(FileKeyValueStore::openAppStore());
}

DeviceMailUiPreferenceStore::DeviceMailUiPreferenceStore(std::shared_ptr<KeyValueStore> store)
    : store_(std::move(store))
{
}

QCoro::Task<MailUiPreferences> DeviceMailUiPreferenceStore::load()
{
    // The local copy keeps the key-value store alive across the suspensions below, and nothing
    // after it touches this object.
    std::shared_ptr<KeyValueStore> store = store_;
    // The six plain reads run together; any failure fails the load, once all have ended.
    std::exception_ptr failure;
    auto sidebarWidthRead = settled(store->readDouble(kSidebarWidthKey), &failure);
    auto listWidthRead = settled(store->readDouble(kListWidthKey), &failure);
    auto sidebarVisibleRead = settled(store->readBool(kSidebarVisibleKey), &failure);
    auto listVisibleRead = settled(store->readBool(kListVisibleKey), &failure);
    auto themeRead = settled(store->readString(kThemeKey), &failure);
    auto languageRead = settled(store->readString(kLanguageKey), &failure);
    // The tasks started when they were called, so awaiting them in turn does not make the reads
    // wait for each other. All six must end before this function leaves, since each holds a
    // pointer to the local `failure`.
    const std::optional<double> sidebarWidth = co_await std::move(sidebarWidthRead);
    const std::optional<double> listWidth = co_await std::move(listWidthRead);
    const std::optional<bool> sidebarVisible = co_await std::move(sidebarVisibleRead);
    const std::optional<bool> listVisible = co_await std::move(listVisibleRead);
    const std::optional<QString> theme = co_await std::move(themeRead);
    const std::optional<QString> language = co_await std::move(languageRead);
    if (failure)
        std::rethrow_exception(failure);

    auto readingRead = loadReading(store);
    const Json reading = co_await std::move(readingRead);

    // The fallbacks below repeat the member initializers of MailUiPreferences; change both
    // together, or a fresh device and defaults() will disagree.
    MailUiPreferences loaded;
    loaded.sidebarWidth = validWidth(sidebarWidth, 216, 192, 260);
    loaded.listWidth = validWidth(listWidth, 342, 300, 560);
    loaded.sidebarVisible = sidebarVisible.value_or(true);
    loaded.listVisible = listVisible.value_or(true);
    loaded.theme = theme && isTheme(*theme) ? *theme : QStringLiteral("system");
    loaded.language = language && isLanguage(*language) ? *language : QStringLiteral("zh");
    loaded.fontScale = reading.contains("font_scale") ? reading.at("font_scale").get<double>() : 1.0;
    loaded.signatureTemplate = textOr(reading, "signature_template", QString());
    loaded.notificationsEnabled =
        reading.contains("notifications_enabled") ? reading.at("notifications_enabled").get<bool>() : true;
    loaded.listDensity = textOr(reading, "list_density", QStringLiteral("comfortable"));
    loaded.swipeAction = textOr(reading, "swipe_action", QStringLiteral("none"));
    loaded.layoutMode = textOr(reading, "layout_mode", QStringLiteral("adaptive"));
    loaded.defaultSenderAccount = textOr(reading, "default_sender_account", QString());
    loaded.pinnedFolders =
        reading.contains("pinned_folders") ? stringListFromJson(reading.at("pinned_folders")) : QStringList();
    co_return std::as_const(loaded);
}

QCoro::Task<void> DeviceMailUiPreferenceStore::save(MailUiPreferences preferences)
{
    // Every check runs before the first write, so a refused record leaves all seven keys as they
    // were.
    if (!isTheme(preferences.theme))
        throw ArgumentError(QStringLiteral("Invalid UI theme"), QStringLiteral("theme"), preferences.theme);
    if (!isLanguage(preferences.language))
        throw ArgumentError(QStringLiteral("Invalid UI language"), QStringLiteral("language"), preferences.language);
    const Json reading = checkedPreferences(preferences.readingJson());

    std::shared_ptr<KeyValueStore> store = store_;
    // The writes run one after another and the first failure ends the save, leaving the later keys
    // with their old values. If the language write fails, the reading block is already new while
    // widths, visibility and theme are still the old ones.
    auto readingWrite = store->writeString(kReadingKey, fromUtf8String(reading.dump()));
    co_await std::move(readingWrite);
    auto languageWrite = store->writeString(kLanguageKey, preferences.language);
    co_await std::move(languageWrite);
    auto sidebarWidthWrite = store->writeDouble(kSidebarWidthKey, preferences.sidebarWidth);
    co_await std::move(sidebarWidthWrite);
    auto listWidthWrite = store->writeDouble(kListWidthKey, preferences.listWidth);
    co_await std::move(listWidthWrite);
    auto sidebarVisibleWrite = store->writeBool(kSidebarVisibleKey, preferences.sidebarVisible);
    co_await std::move(sidebarVisibleWrite);
    auto listVisibleWrite = store->writeBool(kListVisibleKey, preferences.listVisible);
    co_await std::move(listVisibleWrite);
    auto themeWrite = store->writeString(kThemeKey, preferences.theme);
    co_await std::move(themeWrite);
}

QCoro::Task<MailUiPreferences> MemoryMailUiPreferenceStore::load()
{
    // Returns a copy, so the kept record stays intact for the next load.
    co_return std::as_const(preferences_);
}

QCoro::Task<void> MemoryMailUiPreferenceStore::save(MailUiPreferences preferences)
{
    // Takes any record unchecked, unlike the device store: an unknown theme is kept here and
    // appearance() then reads it as system.
    preferences_ = std::move(preferences);
    co_return;
}

// Shared between the store and its queued steps. The type is private to the class, so the free
// coroutines are handed its parts instead of the whole.
struct ObservedMailUiPreferenceStore::State {
    std::shared_ptr<MailUiPreferenceStore> inner;
    OnSaved onSaved;
    // The latest record stored through this store; only a chained step touches it.
    std::shared_ptr<MailUiPreferences> latest;
};

namespace {

QCoro::Task<void> saveChanged(std::shared_ptr<MailUiPreferenceStore> inner, MailUiPreferencesChange change,
                              std::function<void(const MailUiPreferences &)> onSaved,
                              std::shared_ptr<MailUiPreferences> latest)
{
    // `latest` is read when the step runs, not when update was called. From a width of 216, a
    // change to 240 followed at once by a change to the dark theme stores 240 first, then 240 with
    // dark.
    auto saving = saveThenTell(std::move(inner), latest->copyWith(change), std::move(onSaved), latest);
    co_await std::move(saving);
}

} // namespace

// `latest` starts as a copy of `current`, so the first update builds on the caller's record
// without any load.
ObservedMailUiPreferenceStore::ObservedMailUiPreferenceStore(std::shared_ptr<MailUiPreferenceStore> inner,
                                                             MailUiPreferences current, OnSaved onSaved)
    : state_(std::make_shared<State>(
          State{std::move(inner), std::move(onSaved), std::make_shared<MailUiPreferences>(std::move(current))}))
{
}

QCoro::Task<MailUiPreferences> ObservedMailUiPreferenceStore::load()
{
    // The loaded record is not copied into `latest`, so a load never alters what the next update
    // builds on.
    return state_->inner->load();
}

QCoro::Task<void> ObservedMailUiPreferenceStore::save(MailUiPreferences preferences)
{
    // Steps hold the state, not this store, so that queued saves outlive it safely.
    return saves_.append([state = state_, preferences = std::move(preferences)] {
        // Stores the whole record as given, so fields set by an update queued earlier are
        // overwritten with this record's values. Use update to change single fields.
        return saveThenTell(state->inner, preferences, state->onSaved, state->latest);
    });
}

QCoro::Task<void> ObservedMailUiPreferenceStore::update(MailUiPreferencesChange change)
{
    return saves_.append([state = state_, change = std::move(change)] {
        return saveChanged(state->inner, change, state->onSaved, state->latest);
    });
}

} // namespace corvane
