#include "ui/corvane_mail_app.h"

#include "analytics/mail_usage.h"
#include "application/local_mail_repository.h"
#include "core/errors.h"
#include "channel/host_channel.h"
#include "design/mail_desktop_settings.h"
#include "design/mail_tokens.h"
#include "identity/corvane_session_store.h"
#include "identity/mail_identity_scope.h"
#include "identity/mail_settings_snapshot.h"
#include "identity/mail_settings_sync.h"
#include "identity/mail_settings_sync_scope.h"
#include "identity/mail_sync_state_store.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_connectivity.h"
#include "platform/mail_ui_settings_scope.h"
#include "security/windows_credential_store.h"
#include "ui/mail_personal_center.h"
#include "ui/mail_settings_sync_page.h"
#include "ui/mail_startup.h"
#include "core/quiet_task.h"
#include "web/account_website_launcher.h"

#include <QQmlEngine>

#include <QGuiApplication>
#include <QWindow>

namespace corvane {
namespace {

using namespace std::chrono_literals;

QString windowModeFailure()
{
    return mailText(QStringLiteral("暂时无法切换窗口模式，请使用窗口标题栏。"));
}

} // namespace

CorvaneMailApp::CorvaneMailApp(std::unique_ptr<MailStartup> startup, Ports ports, QObject *parent)
    : QObject(parent), startup_(std::move(startup)), ports_(std::move(ports)),
      preferences_(startup_->preferences()), appearance_(preferences_.appearance())
{
    connect(startup_.get(), &MailStartup::stateChanged, this, &CorvaneMailApp::startupChanged);
    auto &language = MailLanguageScope::instance();
    connect(&language, &MailLanguageScope::activeLanguageChanged, this, [this] {
        Q_EMIT titleChanged();
        if (snack_)
            Q_EMIT snackMessageChanged();
        if (ports_.window)
            ports_.window->setTitle(title());
    });
    if (ports_.desktop)
        connect(ports_.desktop, &MailDesktopSettings::prefersDarkChanged, this, &CorvaneMailApp::applyTheme);
    applyPreferences();
    if (ports_.window)
        ports_.window->setTitle(title());

    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this,
                &CorvaneMailApp::applicationStateChanged);
    if (ports_.connectivity)
        connect(ports_.connectivity.get(), &MailConnectivity::onlineChanged, this,
                &CorvaneMailApp::connectivityChanged);
    // At once if the start-up screen is already on the screen, else from its first frame on.
    checkNetwork();
}

CorvaneMailApp::~CorvaneMailApp()
{
    // A compose page keeps its last edit when it goes, so pages go while the repository is there.
    for (const QPointer<QObject> &page : std::as_const(pages_))
        delete page.data();
    MailLanguageScope::instance().setChangeLanguageAction({});
    // The sync goes before the identity it listens to; steps still running end without effect.
    settingsSync_.reset();
    identity_.reset();
}

MailIdentityScope *CorvaneMailApp::identityScope()
{
    if (!identity_ && ports_.messenger) {
        identityCredentials_ = std::make_unique<WindowsMailCredentialStore>(*ports_.messenger);
        accountWebsite_ = std::make_unique<AccountWebsiteLauncher>(*ports_.messenger);
        auto client = std::make_shared<CorvaneAccountClient>(
            std::make_shared<DeviceCorvaneSessionStore>(*identityCredentials_), ports_.accountService);
        identity_ = std::make_unique<MailIdentityScope>(std::make_unique<MailCorvaneAccount>(client));
    }
    return identity_.get();
}

MailPersonalCenterModel *CorvaneMailApp::createPersonalCenter()
{
    MailIdentityScope *scope = identityScope();
    if (!scope)
        return nullptr;
    QPointer<CorvaneMailApp> self(this);
    auto *center = new MailPersonalCenterModel(&scope->identity(), accountWebsite_.get(), settingsSync_.get(),
                                               [self] { return self ? self->createSettingsSyncPage() : nullptr; });
    QQmlEngine::setObjectOwnership(center, QQmlEngine::JavaScriptOwnership);
    return center;
}

MailSettingsSync *CorvaneMailApp::settingsSync() const
{
    return settingsSync_ ? &settingsSync_->sync() : nullptr;
}

MailSettingsSyncPageModel *CorvaneMailApp::createSettingsSyncPage()
{
    if (!settingsSync_ || !loaded())
        return nullptr;
    auto *page = new MailSettingsSyncPageModel(*settingsSync_, startup_->repository(), settings_.get());
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    return page;
}

bool CorvaneMailApp::loaded() const
{
    return startup_->loaded();
}

std::shared_ptr<MailUsageLedger> CorvaneMailApp::usageLedger() const
{
    return loaded() ? startup_->usageLedger() : nullptr;
}

QString CorvaneMailApp::appearanceName() const
{
    return enumName(appearance_);
}

void CorvaneMailApp::setAppearance(const QString &name)
{
    const auto appearance = enumFromName<MailAppearance>(name);
    if (!appearance || *appearance == appearance_)
        return;
    appearance_ = *appearance;
    applyTheme();
    Q_EMIT appearanceChanged();
}

QString CorvaneMailApp::title() const
{
    return mailText(QStringLiteral("栎川邮箱"));
}

void CorvaneMailApp::startupChanged()
{
    if (startup_->started() && !networkChecked_)
        checkNetwork();
    if (!startup_->loaded() || store_)
        return;
    // Start-up has just finished: the loaded preferences become current, and from now on every
    // change is saved through the observed store, on the store start-up read from.
    preferences_ = startup_->preferences();
    appearance_ = preferences_.appearance();
    QPointer<CorvaneMailApp> self(this);
    store_ = std::make_shared<ObservedMailUiPreferenceStore>(
        startup_->preferenceStore(), preferences_, [self](const MailUiPreferences &saved) {
            if (self)
                self->preferencesSaved(saved);
        });
    settings_ = std::make_unique<MailUiSettingsScope>(store_, preferences_);
    MailLanguageScope::instance().setChangeLanguageAction([self](QString code) {
        // Applied to the latest saved or pending record inside the store's chain, so that a
        // quick theme change before or after it is not lost.
        if (self && self->store_)
            runQuietly(self->store_->update(MailUiPreferencesChange{.language = std::move(code)}));
    });
    shell_ = std::make_unique<MailShellModel>(
        startup_->repository(), settings_.get(),
        MailShellModel::Options{.appearance = appearance_,
                                .appearanceChanged = [self](MailAppearance appearance) {
                                    if (self)
                                        self->setAppearance(enumName(appearance));
                                },
                                .usage = startup_->usageLedger().get(),
                                .notice = [self](const QString &source, std::chrono::milliseconds duration) {
                                    if (self)
                                        self->showSnack([source] { return mailText(source); }, duration);
                                }});
    connect(shell_.get(), &MailShellModel::snackBarTextChanged, this, [this] {
        const QString source = shell_->snackBarSource();
        if (source.isEmpty())
            return;
        showSnack([source] { return mailText(source); }, 4s);
        shell_->dismissSnackBar();
    });
    connect(shell_.get(), &MailShellModel::composeRequested, this,
            [this](const QString &accountId) { openCompose(accountId, {}, {}, {}); });
    connect(shell_.get(), &MailShellModel::replyRequested, this,
            [this](const QString &accountId, const QString &recipient, const QString &subject) {
                openCompose(accountId, {}, recipient, subject);
            });
    connect(shell_.get(), &MailShellModel::draftQueueRequested, this,
            [this](const QString &accountId) { openDraftQueue(accountId); });
    applyPreferences();
    Q_EMIT appearanceChanged();
    Q_EMIT loadedChanged();
    // The stored cloud session is looked at once, as the home screen comes up; a failure shows
    // only in the identity's own state.
    if (MailIdentityScope *scope = identityScope())
        runQuietly(scope->identity().restore());
    startSettingsSync();
}

void CorvaneMailApp::startSettingsSync()
{
    MailIdentityScope *scope = identityScope();
    if (!scope || settingsSync_)
        return;
    QPointer<CorvaneMailApp> self(this);
    auto sync = MailSettingsSync::create(
        scope->identity(), startup_->syncStateStore(),
        MailSettingsSync::Callbacks{
            .localDocument = [self] { return localSettings(self); },
            .applyPreferences = [self](Json synced, std::function<bool()> stillCurrent) {
                return applySyncedPreferences(self, std::move(synced), std::move(stillCurrent));
            },
            .applyAccountHints = [self](QList<MailAccountDisplayHint> hints, std::function<bool()> stillCurrent) {
                return applySyncedHints(self, std::move(hints), std::move(stillCurrent));
            },
        },
        *ports_.clock);
    // "Reconnect" on a hint another device announced opens the add-account page over the shell.
    settingsSync_ = std::make_unique<MailSettingsSyncScope>(std::move(sync), [self](const MailAccountDisplayHint &hint) {
        if (self && self->shell_)
            self->shell_->openReconnect(hint);
    });
    // Every visible change of the accounts may change what this device publishes; the engine
    // decides whether anything is recorded and when it goes out.
    connect(&startup_->repository(), &LocalMailRepository::changed, this, &CorvaneMailApp::captureSettings);
}

void CorvaneMailApp::captureSettings()
{
    if (settingsSync_)
        runQuietly(settingsSync()->captureChanges());
}

// The preferences as stored, shown with the appearance in use, and the accounts as listed now.
QCoro::Task<MailLightSyncDocument> CorvaneMailApp::localSettings(QPointer<CorvaneMailApp> self)
{
    if (!self || !self->store_)
        throw StateError(QStringLiteral("The application has closed"));
    const auto store = self->store_;
    auto loading = store->load();
    MailUiPreferences preferences = co_await std::move(loading);
    if (!self)
        throw StateError(QStringLiteral("The application has closed"));
    preferences.theme = enumName(self->appearance_);
    co_return mailSettingsSnapshot(preferences, self->startup_->repository().accounts());
}

QCoro::Task<void> CorvaneMailApp::applySyncedPreferences(QPointer<CorvaneMailApp> self, Json synced,
                                                         std::function<bool()> stillCurrent)
{
    if (!self || !self->store_)
        co_return;
    const auto store = self->store_;
    auto loading = store->load();
    const MailUiPreferences stored = co_await std::move(loading);
    if (!self || !stillCurrent())
        co_return;
    // Saved through the observed store, whose on-saved callback makes the record current and
    // sets the appearance from its theme.
    auto saving = store->save(mergeSyncedUi(stored, synced));
    co_await std::move(saving);
}

QCoro::Task<void> CorvaneMailApp::applySyncedHints(QPointer<CorvaneMailApp> self, QList<MailAccountDisplayHint> hints,
                                                   std::function<bool()> stillCurrent)
{
    if (!self || !stillCurrent())
        co_return;
    auto applying = self->startup_->repository().applyAccountDisplay(std::move(hints));
    co_await std::move(applying);
}

void CorvaneMailApp::preferencesSaved(const MailUiPreferences &saved)
{
    preferences_ = saved;
    appearance_ = saved.appearance();
    settings_->setPreferences(saved);
    applyPreferences();
    Q_EMIT appearanceChanged();
    captureSettings();
}

void CorvaneMailApp::applyPreferences()
{
    MailTheme::instance().setTextScale(preferences_.fontScale);
    MailLanguageScope::instance().setLanguage(preferences_.language);
    applyTheme();
}

void CorvaneMailApp::applyTheme()
{
    const bool prefersDark = ports_.desktop && ports_.desktop->prefersDark();
    MailTheme::instance().setDark(mailThemeIsDark(appearance_, prefersDark));
}

void CorvaneMailApp::applicationStateChanged(Qt::ApplicationState state)
{
    foreground_ = state == Qt::ApplicationActive;
    if (!foreground_)
        return;
    if (settingsSync_)
        runQuietly(settingsSync()->foreground());
    checkNetwork();
    if (loaded())
        runQuietly(startup_->repository().refresh(true));
}

void CorvaneMailApp::checkNetwork()
{
    // Nothing is checked before the start-up screen's first frame: the platform's monitor takes a
    // while to load, and the repository is made then.
    if (!startup_->started())
        return;
    networkChecked_ = true;
    try {
        const bool online = !ports_.connectivity || ports_.connectivity->online();
        startup_->repository().networkChanged(online, foreground_ && loaded());
    } catch (...) {
        // A network check that fails changes nothing.
    }
}

void CorvaneMailApp::connectivityChanged(bool online)
{
    try {
        // Until start-up has finished a returning network refreshes nothing, like the check:
        // start-up contacts no server.
        startup_->repository().networkChanged(online, foreground_ && loaded());
    } catch (...) {
    }
    if (online && foreground_ && settingsSync_)
        runQuietly(settingsSync()->networkRestored());
}

void CorvaneMailApp::toggleFullscreen()
{
    callWindow(this, QStringLiteral("toggleFullscreen"));
}

void CorvaneMailApp::exitFullscreen()
{
    callWindow(this, QStringLiteral("exitFullscreen"));
}

QCoro::Task<void> CorvaneMailApp::callWindow(QPointer<CorvaneMailApp> self, QString method)
{
    try {
        if (!self->ports_.messenger)
            throw MissingMethodError(QStringLiteral("No window channel"));
        HostChannel channel(*self->ports_.messenger, kWindowChannel);
        auto calling = channel.invokeMethod(method);
        co_await std::move(calling);
    } catch (...) {
        if (self)
            self->showSnack(windowModeFailure, 4s);
    }
}

QString CorvaneMailApp::snackMessage() const
{
    return snack_ ? snack_() : QString();
}

QString CorvaneMailApp::snackActionText() const
{
    return snack_ && snackAction_.text ? snackAction_.text() : QString();
}

void CorvaneMailApp::runSnackAction()
{
    if (!snack_ || !snackAction_.run)
        return;
    // The action may show a snack of its own; this one is done first.
    const std::function<void()> run = std::move(snackAction_.run);
    clearSnack();
    run();
}

void CorvaneMailApp::showSnack(std::function<QString()> text, std::chrono::milliseconds duration, SnackAction action)
{
    snack_ = std::move(text);
    snackAction_ = std::move(action);
    snackOwner_ = nullptr;
    QPointer<CorvaneMailApp> self(this);
    snackTimer_ = ports_.clock->schedule(duration, false, [self] {
        if (self)
            self->clearSnack();
    });
    Q_EMIT snackMessageChanged();
}

void CorvaneMailApp::clearSnack()
{
    snackTimer_.reset();
    snack_ = {};
    snackAction_ = {};
    snackOwner_ = nullptr;
    Q_EMIT snackMessageChanged();
}

MailComposeModel *CorvaneMailApp::openCompose(const QString &accountId, const QString &draftId,
                                              const QString &recipient, const QString &subject)
{
    if (!loaded())
        return nullptr;
    auto *page = new MailComposeModel(startup_->repository(), settings_.get(),
                                      MailComposeModel::Start{accountId, draftId, recipient, subject}, *ports_.clock,
                                      this);
    pages_.removeAll(nullptr);
    pages_.append(page);
    connect(page, &MailComposeModel::sentChanged, this, [this, page] { composeSentChanged(page); });
    Q_EMIT composePageOpened(page);
    return page;
}

MailDraftQueueModel *CorvaneMailApp::openDraftQueue(const QString &accountId)
{
    if (!loaded())
        return nullptr;
    auto *page = new MailDraftQueueModel(startup_->repository(), accountId, *ports_.clock, this);
    pages_.removeAll(nullptr);
    pages_.append(page);
    connect(page, &MailDraftQueueModel::draftOpenRequested, this,
            [this](const QString &account, const QString &draftId) { openCompose(account, draftId, {}, {}); });
    Q_EMIT draftQueuePageOpened(page);
    return page;
}

bool CorvaneMailApp::leavePage(QObject *page)
{
    auto *compose = qobject_cast<MailComposeModel *>(page);
    return !compose || !pages_.contains(page) || compose->leave();
}

void CorvaneMailApp::releasePage(QObject *page)
{
    // The script engine frees the personal center whenever it collects it; what the sign-in
    // page over it holds goes now.
    if (auto *center = qobject_cast<MailPersonalCenterModel *>(page))
        center->closeSignIn();
    // Still listed until it is gone, so that the application, going first, takes it along.
    if (page && pages_.contains(page))
        page->deleteLater();
    else if (shell_)
        shell_->closePage(page);
}

void CorvaneMailApp::composeSentChanged(MailComposeModel *page)
{
    if (!page->sent()) {
        // Taken back on the page: the offer of the snack bar is void.
        if (snackOwner_ == page)
            clearSnack();
        return;
    }
    // The window's snack bar offers the undo for the outbox's ten seconds, also after the page
    // has gone back; then the repository takes the message back directly.
    const QPointer<MailComposeModel> compose(page);
    const QString accountId = page->accountId();
    const QString itemId = page->outboxItemId();
    QPointer<CorvaneMailApp> self(this);
    showSnack([] { return mailText(QStringLiteral("邮件已准备发送 · 10 秒内可撤回")); }, 10s,
              SnackAction{[] { return mailText(QStringLiteral("撤回")); },
                          [self, compose, accountId, itemId] {
                              if (compose) {
                                  compose->undo();
                                  return;
                              }
                              if (!self)
                                  return;
                              bool undone = true;
                              try {
                                  self->startup_->repository().undo(accountId, itemId);
                              } catch (...) {
                                  undone = false;
                              }
                              self->showSnack(
                                  [undone] {
                                      return undone ? mailText(QStringLiteral("已取消发送，可继续编辑。"))
                                                    : mailText(QStringLiteral("撤回窗口已结束，请检查发送队列中的真实状态。"));
                                  },
                                  4s);
                          }});
    snackOwner_ = page;
}

} // namespace corvane
