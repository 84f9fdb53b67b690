#pragma once

#include "application/local_mail_repository.h"
#include "core/shared_task.h"
#include "outbox/mail_outbox_engine.h"
#include "storage/account_vault_manager.h"
#include "storage/encrypted_account_database.h"
#include "sync/mail_sync_coordinator.h"
#include "sync/mail_sync_engine.h"

#include <QMap>
#include <QPointer>

#include <vector>

namespace corvane {

// The repository's state and work. Every running operation holds the core, so the facade may go
// away while they finish; `disposed` stops them from publishing.
class LocalMailRepository::Core : public std::enable_shared_from_this<Core> {
public:
    // One running operation that callers share, forgotten by its owner once it has ended.
    using Running = std::shared_ptr<std::optional<SharedTask<void>>>;

    struct OpenAccount {
        Account account;
        std::unique_ptr<EncryptedAccountDatabase> database;
        std::unique_ptr<MailSyncEngine> sync;
        std::unique_ptr<MailOutboxEngine> outbox;
        QString status;
        // Receipt time and id of the row after which the list window starts; none for the top.
        std::optional<std::pair<QDateTime, QString>> windowCursor;
        std::optional<QString> openedId;
        std::optional<LocalMailMessage> openedMessage;
        QList<MailViewMessage> views;
        Running outboxRun;
    };
    using Entry = std::shared_ptr<OpenAccount>;

    Core(Ports ports, LocalMailRepository *owner);

    // --- Repository operations (local_mail_repository.cpp) ---
    QCoro::Task<void> initialize();
    QCoro::Task<void> refresh(bool automatic, bool networkRecovered);
    void networkChanged(bool online, bool foreground);
    QCoro::Task<void> loadOlder();
    QCoro::Task<void> loadBody(MailViewMessage message);
    QCoro::Task<void> mutate(MailViewMessage message, MailMutationType type);
    QCoro::Task<void> runOutbox();
    void dispose();

    QList<MailViewMessage> messages() const;
    QList<MailViewAccount> accounts() const;
    std::optional<qint64> inboxUnreadCount(const std::optional<QString> &accountId) const;
    QList<MailViewMessage> search(const QString &query) const;
    Entry &openAccount(const QString &accountId);
    const Entry &openAccount(const QString &accountId) const;

    // --- Account connection and display hints (account_connection.cpp) ---
    QCoro::Task<void> connectAccount(QString address, ImapSmtpAuthorization authorization,
                                     std::optional<MailAccountDisplayHint> hint,
                                     MailProviderAdapter::StageHandler onStage, std::optional<QString> providerId);
    QCoro::Task<ServerDetails> accountServerDetails(QString accountId);
    QCoro::Task<void> restoreAccountDisplay();
    QCoro::Task<void> applyAccountDisplay(QList<MailAccountDisplayHint> hints);
    QString mappingId(const QString &accountId) const;
    const MailAccountDisplayHint *hintOf(const QString &accountId) const;

    // --- Shared state ---
    Ports ports;
    AccountVaultManager vaults;
    std::shared_ptr<MailSyncCoordinator> coordinator;
    QPointer<LocalMailRepository> owner;

    std::vector<Entry> open; // in opening order
    QList<MailAccountDisplayHint> hints; // one per mapping id, in insertion order
    QMap<QString, QString> bindings;    // local account id -> mapping id
    bool busy = false;
    // The id of the account connectAccount is making, whose vault has no account row yet.
    std::optional<QString> connecting;
    std::optional<QString> status;
    std::unique_ptr<ClockTimer> outboxTimer;
    bool disposed = false;
    std::optional<SharedTask<void>> initializing;
    Running refreshing;
    bool pendingRefresh = false;
    bool pendingNetworkRecovery = false;
    bool pendingForced = false;
    bool wentOffline = false;

    void notify();
    Entry makeEntry(Account account, std::unique_ptr<EncryptedAccountDatabase> database);
    void updateViews(OpenAccount &entry);
    void publishRefreshedPage(const QString &accountId);
    void resumePending();
    static void storeHint(QList<MailAccountDisplayHint> &into, const MailAccountDisplayHint &hint);

private:
    QCoro::Task<void> startUp();
    QCoro::Task<void> openVault(QString root, QString accountId);
    QCoro::Task<void> removeUnfinishedVault(AccountStoragePaths paths);
    QCoro::Task<void> refreshAll(bool automatic, bool networkRecovered);
    QCoro::Task<void> runRefresh(Running running, bool automatic, bool networkRecovered);
    struct RefreshCount;
    QCoro::Task<void> refreshOne(Entry entry, bool force, bool networkRecovered, std::shared_ptr<RefreshCount> count);
    QCoro::Task<void> refreshJob(Entry entry, std::shared_ptr<RefreshCount> count);
    QCoro::Task<void> runAccountOutbox(Entry entry, Running running);
    QCoro::Task<void> loadBodyOf(Entry entry, QString messageId);
    QCoro::Task<void> saveHints();
    void startOutboxTimer();
};

// The body text a screen may show: plain text, else the text of the HTML, else a placeholder.
QString safeMailText(const LocalMailMessage &message);
// `times` labels the receipt time; a list makes one for all its rows.
MailViewMessage mailView(const QString &accountId, const LocalMailMessage &message,
                         const MailTimeLabels &times = MailTimeLabels());

} // namespace corvane
