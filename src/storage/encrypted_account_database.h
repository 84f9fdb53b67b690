#pragma once

#include "core/json.h"
#include "core/mail_models.h"
#include "storage/local_mail_records.h"

#include <QHash>

#include <functional>
#include <memory>
#include <utility>

namespace corvane {

class SqliteConnection;
class SqliteStatement;

// One open, encrypted account database (ChaCha20, raw 32-byte key). The only code that speaks
// SQL. Every call is synchronous and runs on the app's one thread; multi-statement writes are
// all-or-nothing.
class EncryptedAccountDatabase {
public:
    static constexpr int kSchemaVersion = 2;
    static constexpr int kKeyBytes = 32;

    static std::unique_ptr<EncryptedAccountDatabase> createNew(const QString &file, const QByteArray &key);
    static std::unique_ptr<EncryptedAccountDatabase> openExisting(const QString &file, const QByteArray &key);
    ~EncryptedAccountDatabase();

    // Truncates the write-ahead log, then closes the connection.
    void close();

    // Runs `writes` (calls of this object) as one transaction: all of them reach the file, or
    // none does when any fails. The sync engine writes each page of changes this way.
    void transaction(const std::function<void()> &writes);

    // Account and mailboxes.
    void saveAccount(const Account &account, const QString &displayName);
    std::optional<Account> readAccount();
    void saveMailboxes(const QList<Mailbox> &mailboxes);
    QList<Mailbox> readMailboxes(const QString &accountId);

    // Sync cursor.
    std::optional<Json> mailboxSyncState(const QString &mailboxId);
    void saveMailboxSyncState(const QString &mailboxId, const std::optional<QString> &epoch,
                              const std::optional<QString> &olderCursor,
                              std::optional<qint64> highestUid = std::nullopt,
                              std::optional<qint64> unreadCount = std::nullopt);

    // Messages.
    QStringList cachedProviderMessageIds(const QString &mailboxId);
    std::optional<LocalMailMessage> readMessage(const QString &id);
    void saveMessage(const LocalMailMessage &message);
    void deleteMessage(const QString &id);
    void setMessageFlags(const QString &id, bool isRead, std::optional<bool> isStarred = std::nullopt);
    // The stored read and starred flags of those of `ids` that are cached, read in one statement.
    QHash<QString, std::pair<bool, bool>> messageFlags(const QStringList &ids);
    // Those of `updates` whose flags differ from the stored ones, in their order, read in one
    // statement; a message that is not stored has no flags to change.
    QList<MailFlagUpdate> changedFlags(const QList<MailFlagUpdate> &updates);
    void invalidateMailbox(const QString &mailboxId);
    void updateMessageBody(const QString &id, const MailBody &body);
    QList<LocalMailMessage> messagePage(const std::optional<QString> &beforeId,
                                        const std::optional<QDateTime> &beforeTime, int limit);
    // The newest fifty messages (by received_at, then id) whose subject, sender or plain body
    // holds the trimmed query, case folded alike on both sides on every path.
    QList<LocalMailMessage> searchMessages(const QString &query);
    // A file written before the index of one- and two-character searches existed, or whose
    // index holds tokens of an earlier version, gains it a step at a time, never at opening;
    // until it is complete such searches scan the messages.
    // Indexes up to `messages` more of the messages that wait; returns whether any still wait.
    static constexpr int kShortSearchStep = 1'000;
    bool continueShortSearchIndex(int messages = kShortSearchStep);

    // Drafts and the send queue.
    std::optional<LocalDraft> readDraft(const QString &id);
    void saveDraft(const LocalDraft &draft);
    QList<LocalDraft> readDrafts();
    void enqueueDraft(const LocalDraft &draft, const QString &id, const QString &idempotencyKey,
                      const QDateTime &scheduledFor, OutboxState state, const QDateTime &undoUntil);
    std::optional<LocalOutboxItem> outboxItem(const QString &id);
    QList<LocalOutboxItem> outbox();
    QList<LocalOutboxItem> pendingOutbox();
    LocalDraft undoOutbox(const QString &id, const QDateTime &now);
    void recoverInterruptedSubmissions();
    // Durable on disk before it returns true: a claimed entry never turns runnable again.
    bool claimOutboxItem(const QString &id, OutboxState state, const QDateTime &now);
    void settleOutboxItem(const QString &id, OutboxState state, const std::optional<QString> &lastError,
                          const std::optional<QDateTime> &scheduledFor,
                          const std::optional<QString> &receiptJson);

private:
    // The storage benchmark compares against the same statements on a plain file.
    friend struct StorageBenchmarkAccess;

    explicit EncryptedAccountDatabase(std::unique_ptr<SqliteConnection> connection);
    static std::unique_ptr<EncryptedAccountDatabase> open(const QString &file, const QByteArray &key, bool isNew);
    void createSchema();
    void createIndexes();
    void migrateQueue();
    void prepareSearchIndexes();
    bool searchRowsMatchMessages();
    template <typename Writes>
    void writeMessages(Writes &&writes);
    void collectPendingRows(SqliteStatement &returningRowids);
    void reindexPendingRows();
    void reindexRows(const QList<qint64> &rowids, bool shortIndexOnly);
    QList<LocalOutboxItem> readOutbox(bool pendingOnly);
    SqliteConnection &db();

    std::unique_ptr<SqliteConnection> connection_;
    // Messages written in the open transaction whose search rows are brought up to date just
    // before it commits, all in one statement per index.
    QList<qint64> pendingSearchRows_;
    bool shortSearchComplete_ = false;
};

} // namespace corvane
