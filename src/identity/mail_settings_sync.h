#pragma once

#include "core/clock.h"
#include "core/enum_names.h"
#include "core/task_chain.h"
#include "identity/mail_corvane_account.h"
#include "identity/mail_settings_snapshot.h"
#include "identity/mail_sync_state_store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

enum class MailSettingsSyncStatus { off, idle, syncing, synced, waitingNetwork, failed };

template <>
struct EnumNames<MailSettingsSyncStatus> {
    static constexpr std::array<std::string_view, 6> names{"off", "idle", "syncing", "synced", "waitingNetwork", "failed"};
};

// Keeps the signed-in cloud user's synchronised settings and this device's display settings in
// step. Local changes wait in a queue and go out after a quiet period; the service's document is
// read, laid under the queue and applied here. It never blocks mail: every failure ends as a
// status, and local settings stay as they are. Emits changed() after every visible change.
class MailSettingsSync : public QObject, public std::enable_shared_from_this<MailSettingsSync> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the settings sync")
    Q_PROPERTY(QString status READ statusName NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool canOperate READ canOperate NOTIFY changed)

public:
    // Asked just before a result is applied: false once the user, the switch or the run changed.
    using StillCurrent = std::function<bool()>;
    struct Callbacks {
        // The device's document now.
        std::function<QCoro::Task<MailLightSyncDocument>()> localDocument;
        std::function<QCoro::Task<void>(Json preferences, StillCurrent stillCurrent)> applyPreferences;
        std::function<QCoro::Task<void>(QList<MailAccountDisplayHint> hints, StillCurrent stillCurrent)> applyAccountHints;
    };

    static constexpr std::chrono::seconds kQuietPeriod{45};
    static constexpr std::chrono::hours kFreshness{6};
    static constexpr std::chrono::seconds kNetworkSpacing{60};

    // Listens to `identity` from the start. Once `identity` is gone, nothing runs any more.
    static std::shared_ptr<MailSettingsSync> create(MailCorvaneAccount &identity, std::shared_ptr<MailSyncStateStore> states,
                                                    Callbacks callbacks, Clock &clock = Clock::system());
    ~MailSettingsSync() override;

    MailSettingsSyncStatus status() const { return status_; }
    QString statusName() const { return enumName(status_); }
    bool enabled() const { return enabled_; }
    bool ready() const { return ready_; }
    // A cycle or a deletion is running.
    bool syncing() const { return syncing_; }
    // The user's state is loaded, a user is signed in and idle, and nothing runs: turning sync
    // on and deleting the cloud copy are possible, whether or not sync is on.
    bool mayAct() const;
    // mayAct() while sync is on.
    bool canOperate() const;
    MailCorvaneAccount &identity() const { return *identity_; }
    std::optional<qint64> lastSync() const { return lastSync_; }
    const std::optional<MailLightSyncSnapshot> &remote() const { return remote_; }
    const MailPendingSettings &pending() const { return pending_; }

    // One cycle: capture, read, send what waits, apply. Never fails.
    QCoro::Task<void> synchronize();
    // Records local changes; with `schedule`, (re)starts the quiet period while sync is on.
    QCoro::Task<void> captureChanges(bool schedule = true);
    QCoro::Task<void> setEnabled(bool on);
    QCoro::Task<void> foreground();
    QCoro::Task<void> networkRestored();
    // Deletes the service's copy and turns sync off. Never fails.
    QCoro::Task<void> deleteCloudData();
    // A hint edited by hand: applied here at once, sent after the quiet period.
    QCoro::Task<void> updateAccountHint(MailAccountDisplayHint hint);
    // Stops every step still running from having an effect.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    MailSettingsSync(MailCorvaneAccount &identity, std::shared_ptr<MailSyncStateStore> states, Callbacks callbacks,
                     Clock &clock);

    void identityChanged();
    QCoro::Task<void> restore(QString user, int generation);
    QCoro::Task<void> captureStep(int generation, bool schedule);
    QCoro::Task<void> persist();
    Json persistedState() const;
    bool current(int generation) const;
    bool active(int generation) const;
    StillCurrent activeCheck(int generation);
    bool identityIdle() const;
    bool fresh() const;
    qint64 nowMs() const;
    void startQuietPeriod();
    bool quietPeriodRunning() const;
    void notify();

    QPointer<MailCorvaneAccount> identity_;
    std::shared_ptr<MailSyncStateStore> states_;
    Callbacks callbacks_;
    Clock &clock_;
    QMetaObject::Connection identityConnection_;

    std::optional<QString> userKey_;
    int generation_ = 0;
    bool enabled_ = false;
    bool ready_ = false;
    bool syncing_ = false;
    bool applying_ = false;
    // The cycle or hint edit that set `applying_`, which alone clears it on every way out.
    int applyingGeneration_ = -1;
    bool seedRequested_ = false;
    bool disposed_ = false;
    // Set when this user's stored state could not be read: nothing is written for the user in
    // this run until sync is turned on by hand, so one bad read never overwrites the state.
    bool persistBlocked_ = false;
    MailSettingsSyncStatus status_ = MailSettingsSyncStatus::off;
    std::optional<MailLightSyncSnapshot> remote_;
    std::optional<MailLightSyncDocument> baseline_;
    std::optional<qint64> lastSync_;
    std::optional<qint64> lastNetworkSync_;
    MailPendingSettings pending_;
    std::unique_ptr<ClockTimer> timer_;
    // `timer_` is a quiet period that has not ended yet.
    bool quietPeriodArmed_ = false;
    TaskChain captures_;
    TaskChain writes_;
};

} // namespace corvane
