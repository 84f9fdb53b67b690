/*
 * Keeps each open mail account together with its encrypted database, sync engine and outbox
 * engine, and turns stored rows into the records the screens show. The public object forwards to a
 * shared core, whose coroutines hold it alive while they run; once `disposed` is set, nothing more
 * is published. Start-up opens the vaults on disk one by one and then starts the outbox timer.
 * After that, a refresh, an older page or an opened body changes a database, rebuilds that
 * account's cached views and emits `changed`. `busy` and `refreshing` keep these runs from
 * overlapping, and a refresh asked for meanwhile joins the current run or is noted to run after
 * it.
 */
#include "application/local_mail_repository.h"

#include "application/local_mail_repository_core.h"
#include "core/mail_failure.h"
#include "core/private_files.h"
#include "platform/mail_account_display_store.h"
#include "providers/mail_provider_registry.h"
#include "security/windows_credential_store.h"
#include "sync/mail_html_text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace corvane {

namespace {

// Any valid id names the storage root; this one belongs to no account.
const QString kRootProbeId = QStringLiteral("00000000-0000-4000-8000-000000000000");
// The anchored pattern must match the whole name. It checks length and characters only, not where
// the hyphens stand.
const QRegularExpression kVaultDirectoryName(QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9-]{36}")));
// Rows per account in the list window. loadOlder reads and moves by the same size, so one window
// begins where the last one ended.
constexpr int kWindowSize = 100;
// A message that falls due just after a pass waits up to about five seconds for the next one, and
// longer while turns are skipped because the core is busy.
constexpr std::chrono::seconds kOutboxInterval{5};
const QString kDefaultColor = QStringLiteral("#315F88");

const QString kNotSyncedYet = QStringLiteral("尚未同步");
const QString kChecking = QStringLiteral("正在检查新邮件…");
const QString kJustUpdated = QStringLiteral("刚刚更新");
const QString kWaitingForNetwork = QStringLiteral("等待网络，已有邮件仍可阅读。");
const QString kSomeFailed = QStringLiteral("部分邮箱暂时无法刷新，其他邮箱仍可使用。");
const QString kOlderLoaded = QStringLiteral("已读取更早的本地邮件");
const QString kSomeLocked = QStringLiteral("部分本地邮箱暂不可解锁，请检查系统安全存储。");
const QString kStorageUnavailable = QStringLiteral("本地安全存储不可用，未打开任何邮件数据。");
const QString kUnknownSender = QStringLiteral("未知发件人");
const QString kBodyNotDownloaded = QStringLiteral("正文尚未下载；打开邮件后按需获取。");

// Vault directories in the order their accounts were connected, so that the rail keeps its order
// across restarts; the name decides where the file system keeps no birth time.
QFileInfoList vaultDirectories(const QString &accountsDirectory)
{
    // The listing takes in plain files and hidden entries too; startUp drops whatever is not a
    // directory with a vault name.
    QFileInfoList entries = QDir(accountsDirectory)
                                .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime bornA = a.birthTime();
        const QDateTime bornB = b.birthTime();
        if (bornA.isValid() && bornB.isValid())
            return bornA < bornB;
        // With no birth times at all, every pair counts as equal, and the stable sort hands back
        // the listing's name order.
        return false;
    });
    return entries;
}

} // namespace

// Picks the text in a fixed order: non-empty plain text, then HTML turned into text, then a
// notice. An empty plain part differs from an absent one: empty plain with no HTML is a downloaded
// message without text and gives an empty string, while neither part gives the notice that the
// body is not downloaded.
QString safeMailText(const LocalMailMessage &message)
{
    if (message.bodyPlain && !message.bodyPlain->isEmpty())
        return *message.bodyPlain;
    if (message.bodyHtml)
        return mailHtmlToText(*message.bodyHtml);
    if (!message.bodyPlain)
        return kBodyNotDownloaded;
    return QString();
}

MailViewMessage mailView(const QString &accountId, const LocalMailMessage &message, const MailTimeLabels &times)
{
    return MailViewMessage{
        .id = viewMessageId(accountId, message.id),
        .accountId = accountId,
        .senderLabel = message.sender.isEmpty() ? kUnknownSender : message.sender,
        .sender = message.sender,
        .subject = message.subject,
        .preview = message.preview,
        .body = safeMailText(message),
        .timeLabel = times.label(message.receivedAt),
        .receivedAt = message.receivedAt,
        .category = mailCategoryOrPrimary(message.category),
        .isRead = message.isRead,
        .isStarred = message.isStarred,
        .hasAttachments = message.hasAttachments,
        .bodyPending = !message.bodyPlain && !message.bodyHtml,
        .senderUnknown = message.sender.isEmpty(),
    };
}

// --- Facade -----------------------------------------------------------------------------------

LocalMailRepository::Ports LocalMailRepository::onDevice(ChannelMessenger &messenger,
                                                         ImapSmtpAdapter::Options adapterOptions)
{
    // Read before the options are moved into the adapter below, so that the ports carry the clock
    // the adapter was given.
    Clock *clock = adapterOptions.clock;
    // One store is shared by the adapter and the ports, so signing in and opening vaults work on
    // the same credentials.
    auto secrets = std::make_shared<DeviceAccountSecretStore>(std::make_shared<WindowsMailCredentialStore>(messenger));
    auto adapter = std::make_shared<ImapSmtpAdapter>(secrets, std::move(adapterOptions));
    return Ports{HostChannel(messenger, kStorageChannel), secrets, adapter, std::make_shared<MailAccountDisplayStore>(),
                 clock};
}

// The core gets this object as a plain back pointer. It does not keep the object alive, which is
// why notify looks at `disposed` before using it.
LocalMailRepository::LocalMailRepository(Ports ports, QObject *parent)
    : QObject(parent), core_(std::make_shared<Core>(std::move(ports), this))
{
}

// Running operations may hold the core beyond this object, so the core must be marked disposed
// before its back pointer goes stale.
LocalMailRepository::~LocalMailRepository()
{
    core_->dispose();
}

QList<MailViewMessage> LocalMailRepository::messages() const { return core_->messages(); }
QList<MailViewAccount> LocalMailRepository::accounts() const { return core_->accounts(); }
std::optional<QString> LocalMailRepository::status() const { return core_->status; }
bool LocalMailRepository::busy() const { return core_->busy; }
QCoro::Task<void> LocalMailRepository::initialize() { return core_->initialize(); }
QCoro::Task<void> LocalMailRepository::refresh(bool automatic, bool networkRecovered)
{
    return core_->refresh(automatic, networkRecovered);
}
void LocalMailRepository::networkChanged(bool online, bool foreground) { core_->networkChanged(online, foreground); }
QCoro::Task<void> LocalMailRepository::loadOlder() { return core_->loadOlder(); }
QCoro::Task<void> LocalMailRepository::loadBody(MailViewMessage message) { return core_->loadBody(std::move(message)); }
QCoro::Task<void> LocalMailRepository::mutate(MailViewMessage message, MailMutationType type)
{
    return core_->mutate(std::move(message), type);
}
QList<MailViewMessage> LocalMailRepository::search(const QString &query) const { return core_->search(query); }
// Reads the database directly rather than the cached views. The colon is part of the prefix test
// so that an account id which begins another cannot match: "abc:7" does not start with "ab:".
std::optional<MailViewMessage> LocalMailRepository::storedMessage(const QString &viewId) const
{
    for (const auto &entry : core_->open) {
        const QString &accountId = entry->account.id;
        if (!viewId.startsWith(accountId + QLatin1Char(':')))
            continue;
        const auto row = entry->database->readMessage(messageIdFromViewId(accountId, viewId));
        if (!row)
            return std::nullopt;
        return mailView(accountId, *row);
    }
    return std::nullopt;
}

std::optional<qint64> LocalMailRepository::inboxUnreadCount(const std::optional<QString> &accountId) const
{
    return core_->inboxUnreadCount(accountId);
}
QCoro::Task<void> LocalMailRepository::runOutbox() { return core_->runOutbox(); }

// May be called ahead of the destructor, which disposes the core again without changing its state.
// Listeners of `changed` are cut off here as well.
void LocalMailRepository::dispose()
{
    core_->dispose();
    disconnect(this, &LocalMailRepository::changed, nullptr, nullptr);
}

// Throws StateError when the account is not open, as do queue, saveDraft, enqueue and undo, all
// through openAccount.
QList<LocalDraft> LocalMailRepository::drafts(const QString &accountId) const
{
    return core_->openAccount(accountId)->database->readDrafts();
}

QList<LocalOutboxItem> LocalMailRepository::queue(const QString &accountId) const
{
    return core_->openAccount(accountId)->database->outbox();
}

LocalDraft LocalMailRepository::saveDraft(const QString &accountId, const QString &body, const QString &draftId,
                                          const QStringList &recipients, const QString &subject)
{
    EncryptedAccountDatabase &database = *core_->openAccount(accountId)->database;
    const auto stored = database.readDraft(draftId);
    // The revision counts saves under one draft id: a new id starts at 1, and a stored revision 4
    // becomes 5.
    const LocalDraft draft{draftId, recipients, subject, body, stored ? stored->revision + 1 : 1,
                           core_->ports.clock->now()};
    database.saveDraft(draft);
    return draft;
}

// Only puts the message in the queue; sending is left to an outbox pass, started by the timer or
// by runOutbox. If the engine throws, nothing is announced and the caller gets the exception.
LocalOutboxItem LocalMailRepository::enqueue(const QString &accountId, const LocalDraft &draft,
                                             const std::optional<QDateTime> &scheduledFor)
{
    const auto &entry = core_->openAccount(accountId);
    LocalOutboxItem item = entry->outbox->enqueue(draft, core_->ports.clock->now(), scheduledFor);
    core_->notify();
    return item;
}

LocalDraft LocalMailRepository::undo(const QString &accountId, const QString &outboxId)
{
    const auto &entry = core_->openAccount(accountId);
    LocalDraft draft = entry->outbox->undo(outboxId, core_->ports.clock->now());
    core_->notify();
    return draft;
}

// Rethrows the error to sort it by type, so `error` must not be null. The callers here pass
// std::current_exception() from inside a catch block, where it is set.
QString LocalMailRepository::failureLabel(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MailFailure &failure) {
        switch (failure.code()) {
        case MailFailureCode::cancelled:
            return QStringLiteral("授权已取消。");
        case MailFailureCode::authentication:
            return QStringLiteral("登录失败，请检查授权码或应用专用密码。");
        case MailFailureCode::tls:
            return QStringLiteral("无法建立经过验证的加密连接。请检查服务器与证书。");
        case MailFailureCode::network:
        case MailFailureCode::timeout:
            return QStringLiteral("网络暂不可用，请稍后重试。");
        case MailFailureCode::configuration:
            return QStringLiteral("邮箱配置无效，请检查地址、端口和收件人。");
        case MailFailureCode::submissionUnknown:
            return QStringLiteral("发送结果不确定，请检查服务商已发送文件夹，避免重复发送。");
        // These codes share the general text after the switch. Naming them instead of using a
        // default lets a compiler that checks enum switches point out a code added later.
        case MailFailureCode::messageTooLarge:
        case MailFailureCode::rejected:
        case MailFailureCode::staleMailbox:
        case MailFailureCode::unsupported:
            break;
        }
        return QStringLiteral("服务商未完成此操作，请重试或检查邮箱设置。");
    } catch (...) {
        // Whatever is not a MailFailure ends here, so a screen never sees a raw exception text.
        return QStringLiteral("操作未完成，本地数据仍保留。");
    }
}

// --- Core -------------------------------------------------------------------------------------

LocalMailRepository::Core::Core(Ports ports_, LocalMailRepository *owner_)
    : ports(std::move(ports_)), vaults(ports.secrets), coordinator(std::make_shared<MailSyncCoordinator>(*ports.clock)),
      owner(owner_)
{
}

// Directly connected listeners run before this returns and read the getters at once, so callers
// set status, `busy` and views first and notify last.
void LocalMailRepository::Core::notify()
{
    if (!disposed && owner)
        Q_EMIT owner->changed();
}

void LocalMailRepository::Core::dispose()
{
    // Set first, so that nothing set off by the steps below can publish any more.
    disposed = true;
    outboxTimer.reset();
    // The app is going: no server keeps a session of ours open until its own time-out.
    if (ports.adapter)
        ports.adapter->closeIdleSessions();
}

// The reference points into `open` and may go stale when that list changes. A coroutine copies the
// shared entry before it suspends, as loadBody and mutate do.
LocalMailRepository::Core::Entry &LocalMailRepository::Core::openAccount(const QString &accountId)
{
    for (Entry &entry : open) {
        if (entry->account.id == accountId)
            return entry;
    }
    throw StateError(QStringLiteral("Mail account is not open"));
}

const LocalMailRepository::Core::Entry &LocalMailRepository::Core::openAccount(const QString &accountId) const
{
    // The search changes nothing, so the cast only lets both overloads share one loop.
    return const_cast<Core *>(this)->openAccount(accountId);
}

LocalMailRepository::Core::Entry LocalMailRepository::Core::makeEntry(Account account,
                                                                      std::unique_ptr<EncryptedAccountDatabase> database)
{
    // Runs before this account has an outbox engine, so it meets only submissions left by an
    // earlier run, never one in progress now.
    database->recoverInterruptedSubmissions();
    auto entry = std::make_shared<OpenAccount>();
    entry->account = account;
    // The database must be in place before the engines are built, because both are handed
    // `*entry->database`.
    entry->database = std::move(database);
    entry->status = kNotSyncedYet;
    // The core outlives every engine: an engine only runs inside an operation that holds the core.
    const QString id = account.id;
    // The callback carries the account id, not the entry: the entry owns the engine, and an engine
    // holding its entry would keep both alive for good.
    entry->sync = std::make_unique<MailSyncEngine>(account, *ports.adapter, *entry->database,
                                                   [this, id] { publishRefreshedPage(id); });
    entry->outbox = std::make_unique<MailOutboxEngine>(account, *ports.adapter, *entry->database);
    return entry;
}

// Rebuilds the cached views that messages() serves, so a database change stays unseen until this
// runs. Without a cursor the page starts at the newest message; with one, given as received time
// and id, it holds the rows that follow that message. An opened message outside the page adds
// nothing.
void LocalMailRepository::Core::updateViews(OpenAccount &entry)
{
    const auto page = entry.database->messagePage(
        entry.windowCursor ? std::optional<QString>(entry.windowCursor->second) : std::nullopt,
        entry.windowCursor ? std::optional<QDateTime>(entry.windowCursor->first) : std::nullopt, kWindowSize);
    QList<MailViewMessage> views;
    views.reserve(page.size());
    const MailTimeLabels times;
    for (const LocalMailMessage &row : page) {
        if (!entry.openedMessage || entry.openedMessage->id != row.id) {
            views.append(mailView(entry.account.id, row, times));
            continue;
        }
        // The opened message lends only its body: its flags may have changed since it was read.
        LocalMailMessage opened = row;
        opened.bodyPlain = entry.openedMessage->bodyPlain;
        opened.bodyHtml = entry.openedMessage->bodyHtml;
        views.append(mailView(entry.account.id, opened, times));
    }
    entry.views = std::move(views);
}

// Called by the sync engine during a refresh. It moves the window back to the newest mail so that
// new arrivals show, even if older pages had been loaded. An account that is not in `open` is
// ignored.
void LocalMailRepository::Core::publishRefreshedPage(const QString &accountId)
{
    if (disposed)
        return;
    for (const Entry &entry : open) {
        if (entry->account.id != accountId)
            continue;
        entry->windowCursor.reset();
        updateViews(*entry);
        notify();
        return;
    }
}

QList<MailViewMessage> LocalMailRepository::Core::messages() const
{
    QList<MailViewMessage> all;
    for (const Entry &entry : open)
        all.append(entry->views);
    // std::sort does not keep equal elements in place, so the id settles ties: of "a:1" and "a:2"
    // received in the same instant, "a:2" comes first on every call.
    std::sort(all.begin(), all.end(), [](const MailViewMessage &a, const MailViewMessage &b) {
        if (a.receivedAt != b.receivedAt)
            return a.receivedAt > b.receivedAt;
        return a.id > b.id;
    });
    return all;
}

QList<MailViewAccount> LocalMailRepository::Core::accounts() const
{
    QList<MailViewAccount> views;
    // Counts every account, hinted or not, and serves as the sort order where no hint exists. With
    // three accounts where only the second has a hint, of order 5, the orders are 0, 5 and 2, and
    // the second is shown last.
    int position = 0;
    for (const Entry &entry : open) {
        const Account &account = entry->account;
        const MailAccountDisplayHint *hint = hintOf(account.id);
        QString providerId = account.providerId;
        // A generic account is shown under the provider its address points to. Only the view
        // changes; the account record keeps its own provider id.
        if (providerId == QStringLiteral("imap")) {
            if (const auto *detected = MailProviderRegistry::detect(account.address))
                providerId = detected->id;
        }
        // A hint that carries no name of its own (an account another device showed by its
        // address) leaves this device showing the address.
        const bool named = hint && !hint->displayName.isEmpty() &&
                           hint->displayName != QStringView(kPlaceholderDisplayName);
        views.append(MailViewAccount{
            .id = account.id,
            .displayName = named ? hint->displayName : account.address,
            .address = account.address,
            .providerId = providerId,
            .status = entry->status,
            .mappingId = mappingId(account.id),
            .sortOrder = hint ? hint->sortOrder : position,
            .color = hint ? hint->visualColor : kDefaultColor,
            .unreadCount = inboxUnreadCount(account.id),
        });
        ++position;
    }
    // Accounts with equal sort orders keep the order they have in `open`.
    std::stable_sort(views.begin(), views.end(),
                     [](const MailViewAccount &a, const MailViewAccount &b) { return a.sortOrder < b.sortOrder; });
    return views;
}

// Adds up the counts kept in the sync state rather than counting stored rows. No value means that
// no inbox has a count yet, which differs from zero: one account with 3 and one never synced give
// 3, and two never synced give no value.
std::optional<qint64> LocalMailRepository::Core::inboxUnreadCount(const std::optional<QString> &accountId) const
{
    std::optional<qint64> total;
    for (const Entry &entry : open) {
        if (accountId && entry->account.id != *accountId)
            continue;
        for (const Mailbox &mailbox : entry->database->readMailboxes(entry->account.id)) {
            if (mailbox.kind != MailboxKind::inbox)
                continue;
            const auto cursor = entry->database->mailboxSyncState(mailbox.id);
            if (!cursor)
                continue;
            const auto unread = cursor->find("unread_count");
            // A missing or non-integer count is passed over, so it neither fails the call nor
            // turns an unknown total into zero.
            if (unread != cursor->end() && unread->is_number_integer())
                total = total.value_or(0) + unread->get<qint64>();
        }
    }
    return total;
}

// Results stay grouped by account in the order of `open`, each group cut at 50, and are not sorted
// together by time. Since the bodies are dropped, each result carries the not-downloaded notice
// and `bodyPending`.
QList<MailViewMessage> LocalMailRepository::Core::search(const QString &query) const
{
    constexpr int kPerAccount = 50;
    QList<MailViewMessage> results;
    const MailTimeLabels times;
    for (const Entry &entry : open) {
        const auto rows = entry->database->searchMessages(query);
        for (qsizetype i = 0; i < rows.size() && i < kPerAccount; ++i) {
            LocalMailMessage row = rows[i];
            // A search result never shows a body, even one the database holds.
            row.bodyPlain.reset();
            row.bodyHtml.reset();
            results.append(mailView(entry->account.id, row, times));
        }
    }
    return results;
}

// Start-up.

QCoro::Task<void> LocalMailRepository::Core::initialize()
{
    auto self = shared_from_this();
    // The task is created once and kept, so a second call, during start-up or after it, waits for
    // the same result and opens no vault twice.
    if (!initializing)
        initializing.emplace(startUp());
    co_await initializing->result();
}

QCoro::Task<void> LocalMailRepository::Core::startUp()
{
    auto self = shared_from_this();
    try {
        auto asking = AccountStoragePaths::onDevice(ports.storage, kRootProbeId);
        const AccountStoragePaths probe = co_await std::move(asking);
        // The object may have been disposed during the wait, so this is checked again after
        // suspensions before state is touched.
        if (disposed)
            co_return;
        const QString accounts = QDir(probe.root()).filePath(QStringLiteral("accounts"));
        // With no accounts directory there is nothing to open, and start-up goes straight on to
        // the timer.
        if (QFileInfo(accounts).isDir()) {
            // Folders an older version made readable to others are the user's alone from now on.
            makePrivateDirectory(probe.root());
            makePrivateDirectory(accounts);
            for (const QFileInfo &entry : vaultDirectories(accounts)) {
                if (disposed)
                    co_return;
                if (!entry.isDir() || !kVaultDirectoryName.match(entry.fileName()).hasMatch())
                    continue;
                // An account connected before start-up ran is open already; one being connected
                // has no account row yet.
                if (connecting == entry.fileName() ||
                    std::any_of(open.begin(), open.end(),
                                [&](const Entry &opened) { return opened->account.id == entry.fileName(); }))
                    continue;
                // Vaults are opened one at a time, so `open` receives them in directory order,
                // which accounts() falls back on where no hint gives a sort order.
                auto opening = openVault(probe.root(), entry.fileName());
                co_await std::move(opening);
            }
        }
        if (disposed)
            co_return;
        startOutboxTimer();
    } catch (...) {
        // openVault deals with its own failures, so what arrives here concerns the storage root,
        // its permissions, the listing or the timer.
        status = kStorageUnavailable;
        outboxTimer.reset();
    }
    notify();
}

QCoro::Task<void> LocalMailRepository::Core::openVault(QString root, QString accountId)
{
    auto self = shared_from_this();
    try {
        const AccountStoragePaths paths(root, accountId);
        // A connection killed before it wrote its account row leaves a vault, a key and an
        // authorization that nothing would ever open or remove: they go now. A database whose
        // key cannot be read is never taken for one of them: it stays, locked.
        if (!QFileInfo::exists(paths.databaseFile())) {
            auto removing = removeUnfinishedVault(paths);
            co_await std::move(removing);
            co_return;
        }
        auto opening = vaults.open(paths);
        std::unique_ptr<EncryptedAccountDatabase> database = co_await std::move(opening);
        // Disposed while the database was opening: it is closed here because no entry will take it
        // over.
        if (disposed) {
            database->close();
            co_return;
        }
        const std::optional<Account> account = database->readAccount();
        if (!account) {
            // The database is closed and released before its vault is removed, since Windows
            // normally refuses to delete a file that is still open.
            database->close();
            database.reset();
            auto removing = removeUnfinishedVault(paths);
            co_await std::move(removing);
            co_return;
        }
        Entry entry = makeEntry(*account, std::move(database));
        open.push_back(entry);
        updateViews(*entry);
    } catch (...) {
        // The failure ends here so that startUp goes on with the next vault.
        status = kSomeLocked;
    }
}

// Takes the paths by value, so they live in the coroutine's own frame. After disposal nothing is
// removed, and the next start finds the same unfinished vault again.
QCoro::Task<void> LocalMailRepository::Core::removeUnfinishedVault(AccountStoragePaths paths)
{
    auto self = shared_from_this();
    if (disposed)
        co_return;
    auto destroying = vaults.destroyStoppedAccount(paths);
    try {
        co_await std::move(destroying);
    } catch (...) {
        // What is left is tried again at the next start.
    }
}

void LocalMailRepository::Core::startOutboxTimer()
{
    // The core owns the timer, so a callback that owned the core would keep both alive for good.
    // The weak pointer is locked anew on each turn.
    const std::weak_ptr<Core> weak = weak_from_this();
    outboxTimer = ports.clock->schedule(kOutboxInterval, true, [weak] {
        const auto core = weak.lock();
        // A turn that meets a busy core is skipped, not queued; due mail waits for the next turn.
        if (!core || core->disposed || core->busy)
            return;
        // Failures stay in the send queue; a pass that could not even start waits for the next turn.
        [](std::shared_ptr<Core> running) -> QCoro::Task<void> {
            // The core comes in as a parameter, which the coroutine keeps in its frame. A capture
            // would live in the temporary lambda, which is gone once this statement ends.
            try {
                co_await running->runOutbox();
            } catch (...) {
            }
        }(core);
    });
}

// Refresh.

struct LocalMailRepository::Core::RefreshCount {
    // Shared by the accounts of one refreshAll, which chooses the closing status from it. An
    // account whose job is neither run nor failed adds to neither number.
    int failures = 0;
    int successes = 0;
};

QCoro::Task<void> LocalMailRepository::Core::refresh(bool automatic, bool networkRecovered)
{
    auto self = shared_from_this();
    if (disposed)
        co_return;
    // The caller waits for the current run only, not for the one noted here. For example, a manual
    // refresh during an automatic one sets `pendingForced`, returns when the automatic run ends,
    // and a forced run follows on its own.
    if (refreshing) {
        // A forced request must not be served by a run that the throttle may have narrowed, and a
        // network recovery must reach every account: both run again once this one ends.
        if (networkRecovered || !automatic) {
            pendingRefresh = true;
            pendingNetworkRecovery = pendingNetworkRecovery || networkRecovered;
            pendingForced = pendingForced || !automatic;
        }
        // The local copy keeps the shared task alive while it is awaited, since runRefresh resets
        // `refreshing` before it ends.
        const Running running = refreshing;
        co_await (*running)->result();
        co_return;
    }
    // Busy without a running refresh means other work, such as loadOlder, holds the core. Even an
    // automatic request is noted here, as there is no refresh to join, and the caller returns at
    // once.
    if (busy) {
        pendingRefresh = true;
        pendingNetworkRecovery = pendingNetworkRecovery || networkRecovered;
        pendingForced = pendingForced || !automatic;
        co_return;
    }
    const Running running = std::make_shared<std::optional<SharedTask<void>>>();
    // Set before the task is created: a QCoro task starts running at once and may reach its end,
    // where it compares itself with `refreshing`, before emplace returns.
    refreshing = running;
    running->emplace(runRefresh(running, automatic, networkRecovered));
    co_await (*running)->result();
}

QCoro::Task<void> LocalMailRepository::Core::runRefresh(Running running, bool automatic, bool networkRecovered)
{
    auto self = shared_from_this();
    try {
        auto all = refreshAll(automatic, networkRecovered);
        co_await std::move(all);
    } catch (...) {
        // An exception has skipped the reset at the end of refreshAll. Left set, `busy` would turn
        // every later refresh into a pending one that never runs.
        busy = false;
    }
    // Cleared before resumePending, which does nothing while a refresh is still registered.
    if (refreshing == running)
        refreshing.reset();
    resumePending();
}

void LocalMailRepository::Core::resumePending()
{
    if (!pendingRefresh || busy || disposed || refreshing)
        return;
    // The flags are copied and cleared before the call, because the new refresh starts at once and
    // requests made during it must be able to set them again.
    const bool networkRecovered = pendingNetworkRecovery;
    const bool forced = pendingForced;
    pendingRefresh = pendingNetworkRecovery = pendingForced = false;
    // Nobody waits for the resumed refresh; it reports through the status like any other.
    auto resumed = refresh(!forced, networkRecovered);
    Q_UNUSED(resumed);
}

QCoro::Task<void> LocalMailRepository::Core::refreshAll(bool automatic, bool networkRecovered)
{
    auto self = shared_from_this();
    if (!coordinator->isOnline()) {
        status = kWaitingForNetwork;
        notify();
        co_return;
    }
    if (open.empty())
        co_return;
    busy = true;
    // Kept so that a run in which no account was actually refreshed puts the earlier text back
    // instead of claiming an update.
    const std::optional<QString> before = status;
    status = kChecking;
    notify();

    auto count = std::make_shared<RefreshCount>();
    std::vector<QCoro::Task<void>> runs;
    // Each call starts its account at once, so accounts refresh side by side and the next loop
    // only gathers them. The copy of `open` keeps the loop valid if the list changes meanwhile.
    for (const Entry &entry : std::vector<Entry>(open))
        runs.push_back(refreshOne(entry, !automatic, networkRecovered, count));
    for (auto &run : runs)
        co_await std::move(run);

    // One failure decides the overall status: two accounts updated and one failed gives the
    // partial-failure text, while each account keeps its own status.
    if (count->failures > 0)
        status = kSomeFailed;
    else if (count->successes == 0)
        status = before;
    else
        status = kJustUpdated;
    // Cleared before the signal, so listeners see the finished state, and before runRefresh calls
    // resumePending, which refuses to start while busy.
    busy = false;
    notify();
}

QCoro::Task<void> LocalMailRepository::Core::refreshOne(Entry entry, bool force, bool networkRecovered,
                                                        std::shared_ptr<RefreshCount> count)
{
    auto self = shared_from_this();
    try {
        // A plain pointer is enough for the job: `self` holds the core while this call is awaited,
        // and refreshJob takes its own share when it starts.
        Core *core = this;
        auto refreshing = coordinator->refreshAccount(
            entry->account.id, [core, entry, count] { return core->refreshJob(entry, count); }, force,
            networkRecovered);
        co_await std::move(refreshing);
    } catch (...) {
        // The text goes to this account, and the exception stops here, so refreshAll can still
        // await the other accounts and count them.
        entry->status = LocalMailRepository::failureLabel(std::current_exception());
        ++count->failures;
        notify();
    }
}

QCoro::Task<void> LocalMailRepository::Core::refreshJob(Entry entry, std::shared_ptr<RefreshCount> count)
{
    auto self = shared_from_this();
    if (disposed)
        co_return;
    entry->status = kChecking;
    notify();
    auto refreshing = entry->sync->refreshInbox();
    co_await std::move(refreshing);
    if (disposed)
        co_return;
    entry->status = kJustUpdated;
    // The newest page is shown again after the sync has ended, which covers changes made after the
    // engine's last callback.
    entry->windowCursor.reset();
    updateViews(*entry);
    ++count->successes;
    notify();
}

void LocalMailRepository::Core::networkChanged(bool online, bool foreground)
{
    // The coordinator is told first, because refreshAll asks it whether the network is up.
    coordinator->setOnline(online);
    if (!online) {
        wentOffline = true;
        if (!disposed) {
            status = kWaitingForNetwork;
            notify();
        }
        return;
    }
    // `wentOffline` stays set here. Going offline, coming back in the background and then
    // reporting online in the foreground therefore still counts as a recovery.
    if (!foreground)
        return;
    // Read and cleared in one step, so one outage leads to one recovery refresh.
    const bool recovered = std::exchange(wentOffline, false);
    auto refreshing = refresh(true, recovered);
    Q_UNUSED(refreshing);
}

// Older mail and bodies.

QCoro::Task<void> LocalMailRepository::Core::loadOlder()
{
    auto self = shared_from_this();
    // Unlike a refresh, a request made while busy is dropped and not noted for later.
    if (busy)
        co_return;
    busy = true;
    notify();
    try {
        for (const Entry &entry : std::vector<Entry>(open)) {
            EncryptedAccountDatabase &database = *entry->database;
            const auto &cursor = entry->windowCursor;
            // This is the window on show now. Its last row is where the next window may start, so
            // it is read before the server adds older rows.
            const auto page = database.messagePage(cursor ? std::optional<QString>(cursor->second) : std::nullopt,
                                                   cursor ? std::optional<QDateTime>(cursor->first) : std::nullopt,
                                                   kWindowSize);
            for (const Mailbox &mailbox : database.readMailboxes(entry->account.id)) {
                if (mailbox.kind != MailboxKind::inbox)
                    continue;
                // Older mail is fetched before the window moves, so that the check below can
                // already find the new rows.
                auto loading = entry->sync->loadOlder(mailbox);
                co_await std::move(loading);
            }
            if (!page.isEmpty()) {
                const LocalMailMessage &last = page.last();
                // The cursor moves only if at least one older row exists; otherwise the list would
                // go empty. With 250 stored messages and none added, the window goes from 1-100 to
                // 101-200, then to 201-250, and stays there on further calls.
                if (!database.messagePage(last.id, last.receivedAt, 1).isEmpty())
                    entry->windowCursor = std::pair(last.receivedAt, last.id);
            }
            updateViews(*entry);
        }
        status = kOlderLoaded;
    } catch (...) {
        // A failure ends the loop, so accounts after the failing one keep their window.
        status = LocalMailRepository::failureLabel(std::current_exception());
    }
    busy = false;
    notify();
    // A refresh asked for during the load was only noted, because the core was busy; it starts
    // now.
    resumePending();
}

QCoro::Task<void> LocalMailRepository::Core::loadBody(MailViewMessage message)
{
    auto self = shared_from_this();
    // A copy of the shared entry, so the account's engines and database outlive the wait. An
    // account that is not open throws to the caller here, outside the error handling of
    // loadBodyOf.
    const Entry entry = openAccount(message.accountId);
    auto loading = loadBodyOf(entry, messageIdFromViewId(message.accountId, message.id));
    co_await std::move(loading);
}

QCoro::Task<void> LocalMailRepository::Core::loadBodyOf(Entry entry, QString messageId)
{
    auto self = shared_from_this();
    // Remembers the latest message opened. If A is opened and then B while A is still loading, A's
    // late result finds B's id here and does not replace the opened message.
    entry->openedId = messageId;
    try {
        auto reading = entry->sync->readBody(messageId);
        LocalMailMessage loaded = co_await std::move(reading);
        if (entry->openedId == messageId)
            entry->openedMessage = std::move(loaded);
        // The server is told first. If it refuses, the local row is not marked read, and the body
        // already loaded is still shown by the update at the end.
        auto marking = ports.adapter->applyMutations(entry->account, {MailMutation{messageId, MailMutationType::markRead}});
        co_await std::move(marking);
        entry->database->setMessageFlags(messageId, true);
        // Read again so that the opened copy matches what the database holds after the flag
        // change.
        if (entry->openedId == messageId)
            entry->openedMessage = entry->database->readMessage(messageId);
    } catch (...) {
        status = LocalMailRepository::failureLabel(std::current_exception());
    }
    if (disposed)
        co_return;
    updateViews(*entry);
    notify();
}

QCoro::Task<void> LocalMailRepository::Core::mutate(MailViewMessage message, MailMutationType type)
{
    auto self = shared_from_this();
    const Entry entry = openAccount(message.accountId);
    const QString messageId = messageIdFromViewId(message.accountId, message.id);
    auto applying = ports.adapter->applyMutations(entry->account, {MailMutation{messageId, type}});
    // The change goes to the server alone, and a failure reaches the caller before anything else
    // happens. The local rows follow through the forced refresh below, which is noted for later if
    // the core is busy.
    co_await std::move(applying);
    auto refreshing = refresh(false, false);
    co_await std::move(refreshing);
}

// Outbox.

QCoro::Task<void> LocalMailRepository::Core::runOutbox()
{
    auto self = shared_from_this();
    std::exception_ptr first;
    for (const Entry &entry : std::vector<Entry>(open)) {
        // A pass already running for this account is joined, not doubled, so the timer and a
        // direct call cannot work through the same queue side by side.
        Running running = entry->outboxRun;
        if (!running) {
            // Kept here as well: a pass that ends at once has already forgotten itself.
            running = std::make_shared<std::optional<SharedTask<void>>>();
            entry->outboxRun = running;
            running->emplace(runAccountOutbox(entry, running));
        }
        try {
            co_await (*running)->result();
        } catch (...) {
            // One account's trouble does not hold back the others' mail.
            if (!first)
                first = std::current_exception();
        }
    }
    if (!disposed)
        notify();
    if (first)
        std::rethrow_exception(first);
}

QCoro::Task<void> LocalMailRepository::Core::runAccountOutbox(Entry entry, Running running)
{
    auto self = shared_from_this();
    // Held back so that the run can be unregistered first. Left registered, a finished run would
    // be joined by every later pass, and this account would send nothing more.
    std::exception_ptr failure;
    try {
        auto due = entry->outbox->runDue(ports.clock->now());
        co_await std::move(due);
    } catch (...) {
        failure = std::current_exception();
    }
    // Compared first, so that a pass clears only its own registration.
    if (entry->outboxRun == running)
        entry->outboxRun.reset();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvane
