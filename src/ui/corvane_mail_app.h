#pragma once

#include "core/clock.h"
#include "identity/corvane_account_client.h"
#include "identity/mail_light_sync.h"
#include "platform/mail_ui_preferences.h"
#include "platform/mail_ui_settings_scope.h"
#include "ui/mail_personal_center.h"
#include "ui/mail_compose_model.h"
#include "ui/mail_draft_queue_model.h"
#include "ui/mail_shell_model.h"
#include "ui/mail_startup.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

class QWindow;

namespace corvane {

class ChannelMessenger;
class LocalMailRepository;
class MailConnectivity;
class AccountWebsiteLauncher;
class MailDesktopSettings;
class MailIdentityScope;
class MailSettingsSync;
class MailSettingsSyncPageModel;
class MailSettingsSyncScope;
class MailUsageLedger;
class SecureCredentialStore;

// The application state around every screen: the start-up screen until it has loaded, then the
// home screen. It holds the current preferences and the store that saves them, drives the theme,
// the text scale and the language from them, and turns lifecycle and network events into
// repository refreshes.
class CorvaneMailApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The entry point creates the application")
    Q_PROPERTY(MailStartup *startup READ startup CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(MailShellModel *shell READ shell NOTIFY loadedChanged)
    Q_PROPERTY(MailUiSettingsScope *settings READ settings NOTIFY loadedChanged)
    Q_PROPERTY(QString appearance READ appearanceName NOTIFY appearanceChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString snackMessage READ snackMessage NOTIFY snackMessageChanged)
    Q_PROPERTY(QString snackActionText READ snackActionText NOTIFY snackMessageChanged)

public:
    struct Ports {
        // The host's window channel for the full-screen keys.
        ChannelMessenger *messenger = nullptr;
        std::unique_ptr<MailConnectivity> connectivity;
        // The desktop's light or dark preference, followed while the appearance is "system";
        // none counts as light.
        MailDesktopSettings *desktop = nullptr;
        // The window whose title follows the language; may be none.
        QWindow *window = nullptr;
        Clock *clock = &Clock::system();
        // The cloud account service this application talks to.
        CorvaneAccountClient::Options accountService;
    };

    CorvaneMailApp(std::unique_ptr<MailStartup> startup, Ports ports, QObject *parent = nullptr);
    // Stops listening to lifecycle and network events; the start-up screen then disposes the
    // repository.
    ~CorvaneMailApp() override;

    MailStartup *startup() const { return startup_.get(); }
    bool loaded() const;
    // The home screen, the mail shell, once start-up has finished.
    MailShellModel *shell() const { return shell_.get(); }
    // The current preferences and the store every screen saves through, once start-up has
    // finished.
    MailUiSettingsScope *settings() const { return settings_.get(); }
    std::shared_ptr<ObservedMailUiPreferenceStore> preferenceStore() const { return store_; }
    const MailUiPreferences &preferences() const { return preferences_; }
    // The usage ledger once start-up has finished and it could be opened.
    std::shared_ptr<MailUsageLedger> usageLedger() const;
    bool foreground() const { return foreground_; }

    MailAppearance appearance() const { return appearance_; }
    QString appearanceName() const;
    // Shows another appearance at once; saving it is the caller's part. Unknown names are
    // ignored.
    Q_INVOKABLE void setAppearance(const QString &name);

    QString title() const;

    // The cloud identity, made on first use over the host's channels; none without them.
    MailIdentityScope *identityScope();
    // The personal center page's model for the shell to show; the caller owns it.
    Q_INVOKABLE corvane::MailPersonalCenterModel *createPersonalCenter();
    // The settings sync of the signed-in cloud user with the way to the add-account page for a
    // synchronised hint, made with the identity once start-up has finished; none before or
    // without the host's channels.
    MailSettingsSyncScope *settingsSyncScope() const { return settingsSync_.get(); }
    MailSettingsSync *settingsSync() const;
    // The Zoviv Irir page's model; none without the settings sync. The caller owns it.
    MailSettingsSyncPageModel *createSettingsSyncPage();

    // F11 and Escape: the host switches the window; a refusal shows a transient message.
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void exitFullscreen();

    // The transient message at the bottom of the window, in the current language; empty while
    // none is shown. The shell's failure labels are shown here too, so one bar serves every page.
    QString snackMessage() const;
    // The snack bar's button, in the current language; empty when it has none.
    QString snackActionText() const;
    // What the snack bar's button does (taking back a message just sent); the bar then goes.
    Q_INVOKABLE void runSnackAction();
    // A button of the snack bar: its text (which calls mailText) and what it does.
    struct SnackAction {
        std::function<QString()> text;
        std::function<void()> run;
    };
    // Shows the text made by `text` (which calls mailText) for `duration`, with an optional
    // button.
    void showSnack(std::function<QString()> text, std::chrono::milliseconds duration, SnackAction action = {});

    // Pages over the home screen, opened in answer to the shell's requests: compose (new, reply
    // or a stored draft) and the draft queue. The page models are the application's; the screen
    // hands each back through `releasePage` once the page has gone.
    MailComposeModel *openCompose(const QString &accountId, const QString &draftId, const QString &recipient,
                                  const QString &subject);
    MailDraftQueueModel *openDraftQueue(const QString &accountId);
    // Whether the page may go: a compose page whose last save failed stays and shows the failure
    // first.
    Q_INVOKABLE bool leavePage(QObject *page);
    // The page has gone; its model goes too. Every page of the window hands its model back here,
    // the shell's pages included: the shell frees those.
    Q_INVOKABLE void releasePage(QObject *page);

Q_SIGNALS:
    void loadedChanged();
    void appearanceChanged();
    void titleChanged();
    void snackMessageChanged();
    void composePageOpened(MailComposeModel *page);
    void draftQueuePageOpened(MailDraftQueueModel *page);

private:
    static QCoro::Task<void> callWindow(QPointer<CorvaneMailApp> self, QString method);
    void startupChanged();
    void preferencesSaved(const MailUiPreferences &saved);
    void applicationStateChanged(Qt::ApplicationState state);
    void connectivityChanged(bool online);
    void checkNetwork();
    void applyTheme();
    void applyPreferences();
    void startSettingsSync();
    void captureSettings();
    static QCoro::Task<MailLightSyncDocument> localSettings(QPointer<CorvaneMailApp> self);
    static QCoro::Task<void> applySyncedPreferences(QPointer<CorvaneMailApp> self, Json synced,
                                                    std::function<bool()> stillCurrent);
    static QCoro::Task<void> applySyncedHints(QPointer<CorvaneMailApp> self, QList<MailAccountDisplayHint> hints,
                                              std::function<bool()> stillCurrent);
    void composeSentChanged(MailComposeModel *page);
    void clearSnack();

    // Declared first so that it goes last: the repository outlives every subscription.
    std::unique_ptr<MailStartup> startup_;
    Ports ports_;
    MailUiPreferences preferences_;
    MailAppearance appearance_;
    std::shared_ptr<ObservedMailUiPreferenceStore> store_;
    std::unique_ptr<MailUiSettingsScope> settings_;
    std::unique_ptr<MailShellModel> shell_;
    bool foreground_ = true;
    bool networkChecked_ = false;
    std::function<QString()> snack_;
    SnackAction snackAction_;
    // The compose page whose send the snack bar offers to take back.
    QPointer<QObject> snackOwner_;
    std::unique_ptr<ClockTimer> snackTimer_;
    std::unique_ptr<SecureCredentialStore> identityCredentials_;
    std::unique_ptr<AccountWebsiteLauncher> accountWebsite_;
    std::unique_ptr<MailIdentityScope> identity_;
    std::unique_ptr<MailSettingsSyncScope> settingsSync_;
    // Open pages over the home screen; they go before the repository does.
    QList<QPointer<QObject>> pages_;
};

} // namespace corvane
