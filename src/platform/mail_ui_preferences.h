#pragma once

#include "core/enum_names.h"
#include "core/json.h"
#include "core/task_chain.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class KeyValueStore;

// The theme choices, stored by name in `MailUiPreferences::theme`.
enum class MailAppearance { system, light, dark };

template <>
struct EnumNames<MailAppearance> {
    static constexpr std::array<std::string_view, 3> names{"system", "light", "dark"};
};

// Fields to change in a preferences record; those left empty keep their value.
struct MailUiPreferencesChange {
    std::optional<double> sidebarWidth;
    std::optional<double> listWidth;
    std::optional<bool> sidebarVisible;
    std::optional<bool> listVisible;
    std::optional<QString> theme;
    std::optional<QString> language;
    std::optional<double> fontScale;
    std::optional<QString> signatureTemplate;
    std::optional<QString> listDensity;
    std::optional<QString> swipeAction;
    std::optional<QString> layoutMode;
    std::optional<bool> notificationsEnabled;
    std::optional<QString> defaultSenderAccount;
    std::optional<QStringList> pinnedFolders;
};

// Every per-user display setting. A record never changes: a change is a new record made with
// copyWith and saved through a store, which validates it. Records have no equality on purpose:
// whoever holds the current one learns about a change by being handed a new one.
struct MailUiPreferences {
    double sidebarWidth = 216;
    double listWidth = 342;
    bool sidebarVisible = true;
    bool listVisible = true;
    QString theme = QStringLiteral("system");
    QString language = QStringLiteral("zh");
    double fontScale = 1.0;
    QString signatureTemplate;
    QString listDensity = QStringLiteral("comfortable");
    QString swipeAction = QStringLiteral("none");
    QString layoutMode = QStringLiteral("adaptive");
    bool notificationsEnabled = true;
    QString defaultSenderAccount;
    QStringList pinnedFolders;

    // The record with every default; its language is "zh", not "system".
    static const MailUiPreferences &defaults();

    // A new record with the given fields changed. Validates nothing.
    MailUiPreferences copyWith(const MailUiPreferencesChange &change) const;

    // The appearance named by `theme`; a name outside the three counts as system.
    MailAppearance appearance() const;

    // The eight reading settings as the synced document's preferences object holds them:
    // "font_scale", "signature_template", "notifications_enabled", "list_density",
    // "swipe_action", "layout_mode", "default_sender_account", "pinned_folders".
    Json readingJson() const;
};

// Where preferences are kept.
class MailUiPreferenceStore {
public:
    virtual ~MailUiPreferenceStore() = default;
    virtual QCoro::Task<MailUiPreferences> load() = 0;
    // Completes once the record is stored; fails when it is refused or a write fails.
    virtual QCoro::Task<void> save(MailUiPreferences preferences) = 0;
};

// Preferences in the key-value store: six plain keys and one JSON text of the reading settings,
// checked like a synced document so that the local and the synced copy obey the same rules.
class DeviceMailUiPreferenceStore final : public MailUiPreferenceStore {
public:
    // The store on the app's preferences file; fails with KeyValueStoreError when that file is
    // unavailable (the app then keeps preferences in memory).
    static std::shared_ptr<DeviceMailUiPreferenceStore> open();
    explicit DeviceMailUiPreferenceStore(std::shared_ptr<KeyValueStore> store);

    // A failed plain read fails the load. Stored values outside their sets are corrected
    // quietly: widths clamped, an unknown theme or language replaced by its default, and a
    // reading block that is unreadable or breaks any rule replaced by the defaults of all eight.
    QCoro::Task<MailUiPreferences> load() override;
    // Refuses an unknown theme ("Invalid UI theme"), an unknown language ("Invalid UI language")
    // or reading settings the document rules refuse (their FormatError) before writing
    // anything. Widths are kept as they are; the next load clamps them.
    QCoro::Task<void> save(MailUiPreferences preferences) override;

private:
    std::shared_ptr<KeyValueStore> store_;
};

// Preferences for this run only, when the key-value store is unavailable.
class MemoryMailUiPreferenceStore final : public MailUiPreferenceStore {
public:
    QCoro::Task<MailUiPreferences> load() override;
    QCoro::Task<void> save(MailUiPreferences preferences) override;

private:
    MailUiPreferences preferences_ = MailUiPreferences::defaults();
};

// The store the application uses: saves through an inner store strictly one at a time in call
// order, and tells the application about each record once it is stored. A failed save fails
// only its own caller.
class ObservedMailUiPreferenceStore final : public MailUiPreferenceStore {
public:
    using OnSaved = std::function<void(const MailUiPreferences &)>;

    // `current` is the record the application started with.
    ObservedMailUiPreferenceStore(std::shared_ptr<MailUiPreferenceStore> inner, MailUiPreferences current,
                                  OnSaved onSaved);

    // The inner store's load, not ordered against saves.
    QCoro::Task<MailUiPreferences> load() override;
    QCoro::Task<void> save(MailUiPreferences preferences) override;

    // Applies `change` to the latest record this store has saved, once every earlier save has
    // ended, and saves the result. Two quick changes both last; copying a record that a save in
    // flight is about to replace would lose the earlier one.
    QCoro::Task<void> update(MailUiPreferencesChange change);

private:
    struct State;
    std::shared_ptr<State> state_;
    TaskChain saves_;
};

} // namespace corvane
