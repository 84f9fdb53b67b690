#pragma once

#include "core/clock.h"
#include "platform/mail_ui_preferences.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

class KeyValueStore;
class MailSyncStateStore;
class LocalMailRepository;
class MailUsageLedger;

// The start-up screen: opens the local accounts and reads the preferences before the home screen
// takes over, without contacting any server. It owns the repository for the life of the
// application and disposes it when it goes.
class MailStartup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the start-up screen")
    Q_PROPERTY(bool started READ started NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool slow READ slow NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    struct Dependencies {
        // Makes the one repository.
        std::function<std::unique_ptr<LocalMailRepository>()> makeRepository;
        // The preferences store; fails with KeyValueStoreError when it is unavailable.
        std::function<std::shared_ptr<KeyValueStore>()> openPreferences;
        Clock *clock = &Clock::system();
        std::chrono::milliseconds slowAfter = std::chrono::seconds(10);
        std::chrono::milliseconds preferencesLimit = std::chrono::seconds(2);
    };

    explicit MailStartup(Dependencies dependencies, QObject *parent = nullptr);
    // Cancels the slow timer and disposes the repository; a load still running ends unseen.
    ~MailStartup() override;

    // Created on first use; fails as its creation does.
    LocalMailRepository &repository();
    // Created on first use: the device store, or the defaults in memory when the preferences
    // store is unavailable. The application keeps saving through this same store.
    std::shared_ptr<MailUiPreferenceStore> preferenceStore();
    // Where the settings sync keeps each cloud user's state: beside the preferences when they
    // are on the device, else in memory for this run.
    std::shared_ptr<MailSyncStateStore> syncStateStore();
    // The defaults until loaded, then the loaded record.
    const MailUiPreferences &preferences() const { return preferences_; }
    // The usage ledger once it could be opened, else nothing.
    std::shared_ptr<MailUsageLedger> usageLedger() const { return ledger_; }

    // The screen has drawn its first frame: starts loading and records the launch. Only the
    // first call counts.
    void firstFrameShown();

    // The first frame is on the screen and loading has begun.
    bool started() const { return started_; }
    bool loaded() const { return loaded_; }
    bool slow() const { return slow_; }
    bool failed() const { return failed_; }
    // What the screen says, in the current language.
    QString message() const;

Q_SIGNALS:
    void stateChanged();
    void messageChanged();

private:
    static QCoro::Task<void> load(QPointer<MailStartup> self);
    void openLedger();
    void finish(MailUiPreferences preferences);
    void fail();

    Dependencies dependencies_;
    std::unique_ptr<LocalMailRepository> repository_;
    std::shared_ptr<MailUiPreferenceStore> preferenceStore_;
    std::shared_ptr<MailSyncStateStore> syncStates_;
    std::shared_ptr<MailUsageLedger> ledger_;
    std::unique_ptr<ClockTimer> slowTimer_;
    MailUiPreferences preferences_ = MailUiPreferences::defaults();
    bool started_ = false;
    bool loaded_ = false;
    bool slow_ = false;
    bool failed_ = false;
};

} // namespace corvane
