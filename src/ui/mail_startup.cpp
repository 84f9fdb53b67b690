/*
 * Runs the start from the first drawn frame to either the loaded or the failed state.
 * firstFrameShown starts load, which opens the repository, restores the account display and then
 * takes the preferences; it ends in finish or fail, and both drop the slow timer. Beside it the
 * launch is counted in the usage ledger, whose failures are swallowed. The repository and the
 * stores are made on first request and then kept, so later callers get the same instances.
 */
#include "ui/mail_startup.h"

#include "analytics/mail_usage.h"
#include "application/local_mail_repository.h"
#include "core/with_timeout.h"
#include "identity/mail_sync_state_store.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/key_value_store.h"

namespace corvane {
namespace {

// The stored preferences, or the defaults when they cannot be read in time.
QCoro::Task<MailUiPreferences> readPreferences(std::shared_ptr<MailUiPreferenceStore> store,
                                               std::chrono::milliseconds limit)
{
    try {
        // A timeout and a failed read both end in the defaults, so bad preferences alone cannot
        // send load into its failure branch.
        auto loading = withTimeout(store->load(), limit);
        co_return co_await std::move(loading);
    } catch (...) {
        co_return MailUiPreferences::defaults();
    }
}

// The ledger only counts; nothing it fails at may disturb the start.
QCoro::Task<void> recordLaunch(std::shared_ptr<MailUsageLedger> ledger)
{
    try {
        auto recording = ledger->record(MailUsageEvent::launch);
        co_await std::move(recording);
    } catch (...) {
    }
}

} // namespace

MailStartup::MailStartup(Dependencies dependencies, QObject *parent)
    : QObject(parent), dependencies_(std::move(dependencies))
{
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            &MailStartup::messageChanged);
}

MailStartup::~MailStartup()
{
    slowTimer_.reset();
    if (repository_)
        repository_->dispose();
}

LocalMailRepository &MailStartup::repository()
{
    // When makeRepository throws, repository_ stays null and the next call tries again.
    if (!repository_)
        repository_ = dependencies_.makeRepository();
    return *repository_;
}

std::shared_ptr<MailUiPreferenceStore> MailStartup::preferenceStore()
{
    if (!preferenceStore_) {
        try {
            // The outcome is kept either way: after one failed opening the memory store stays for
            // the life of this object.
            preferenceStore_ = std::make_shared<DeviceMailUiPreferenceStore>(dependencies_.openPreferences());
        } catch (...) {
            // Whatever keeps the store from opening makes it unavailable.
            preferenceStore_ = std::make_shared<MemoryMailUiPreferenceStore>();
        }
    }
    return preferenceStore_;
}

std::shared_ptr<MailSyncStateStore> MailStartup::syncStateStore()
{
    if (!syncStates_) {
        // The type of the preference store tells whether the device store could be opened, so both
        // kinds of state live in the same sort of place.
        if (std::dynamic_pointer_cast<DeviceMailUiPreferenceStore>(preferenceStore()))
            syncStates_ = std::make_shared<DeviceMailSyncStateStore>(dependencies_.openPreferences);
        else
            syncStates_ = std::make_shared<MemoryMailSyncStateStore>();
    }
    return syncStates_;
}

void MailStartup::firstFrameShown()
{
    if (started_)
        return;
    started_ = true;
    preferenceStore();
    // The coroutine runs at once up to its first suspension and goes on after the returned task is
    // dropped.
    load(this);
    openLedger();
    Q_EMIT stateChanged();
}

void MailStartup::openLedger()
{
    try {
        ledger_ = std::make_shared<MailUsageLedger>(dependencies_.openPreferences(), *dependencies_.clock);
    } catch (...) {
        return;
    }
    recordLaunch(ledger_);
}

QCoro::Task<void> MailStartup::load(QPointer<MailStartup> self)
{
    self->slowTimer_ = self->dependencies_.clock->schedule(self->dependencies_.slowAfter, false, [self] {
        if (self && !self->loaded_ && !self->failed_) {
            self->slow_ = true;
            Q_EMIT self->stateChanged();
            Q_EMIT self->messageChanged();
        }
    });
    // Started here but awaited last, so the read runs while the repository opens and its limit is
    // not added to that time.
    auto preferences = readPreferences(self->preferenceStore(), self->dependencies_.preferencesLimit);
    try {
        auto initializing = self->repository().initialize();
        co_await std::move(initializing);
        // The object may have been destroyed during the wait; the QPointer is then null and no
        // member may be touched.
        if (!self)
            co_return;
        auto restoring = self->repository().restoreAccountDisplay();
        co_await std::move(restoring);
        if (!self)
            co_return;
        MailUiPreferences loaded = co_await std::move(preferences);
        if (!self)
            co_return;
        self->finish(std::move(loaded));
    } catch (...) {
        if (self)
            self->fail();
    }
}

void MailStartup::finish(MailUiPreferences preferences)
{
    slowTimer_.reset();
    preferences_ = std::move(preferences);
    loaded_ = true;
    Q_EMIT stateChanged();
}

void MailStartup::fail()
{
    slowTimer_.reset();
    failed_ = true;
    Q_EMIT stateChanged();
    Q_EMIT messageChanged();
}

QString MailStartup::message() const
{
    // Tested before slow_, which stays set once the timer has fired: a start that turns slow and
    // then fails must show the failure text.
    if (failed_)
        return mailText(QStringLiteral("本地邮箱暂不可用，请稍后重新打开。已有数据仍保留。"));
    if (slow_)
        return mailText(QStringLiteral("本地邮箱加载较慢，正在等待设备安全存储…"));
    return mailText(QStringLiteral("正在打开本地邮箱…"));
}

} // namespace corvane
