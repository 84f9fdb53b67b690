#pragma once

#include "core/json.h"
#include "core/mail_models.h"

namespace corvane {

class SqliteStatement;

// Times are stored as milliseconds since the Unix epoch.
qint64 toStoredMillis(const QDateTime &instant);
QDateTime fromStoredMillis(qint64 millis);

// One cached message: one row of the messages table.
struct LocalMailMessage {
    QString id;
    QString providerMessageId;
    std::optional<QString> mailboxId;
    std::optional<QString> threadId;
    QString sender;
    QStringList recipients;
    QString subject;
    QString preview;
    std::optional<QString> bodyPlain;
    std::optional<QString> bodyHtml;
    QDateTime receivedAt;
    bool isRead = false;
    bool isStarred = false;
    std::optional<QString> category;
    bool hasAttachments = false;

    static LocalMailMessage fromRow(const SqliteStatement &row);
    friend bool operator==(const LocalMailMessage &, const LocalMailMessage &) = default;
};

// One draft: a row of the drafts table, or the frozen snapshot of a queued one.
struct LocalDraft {
    QString id;
    QStringList recipients;
    QString subject;
    QString body;
    qint64 revision = 1;
    QDateTime updatedAt;

    static LocalDraft fromRow(const SqliteStatement &row);
    static LocalDraft fromSnapshot(const Json &snapshot);
    Json toSnapshot() const;
    friend bool operator==(const LocalDraft &, const LocalDraft &) = default;
};

// One send-queue entry. Its last error and receipt stay in the database.
struct LocalOutboxItem {
    QString id;
    LocalDraft draft;
    QDateTime scheduledFor;
    QDateTime undoUntil;
    OutboxState state = OutboxState::waitingUndo;
    qint64 attempts = 0;
    QString idempotencyKey;

    static LocalOutboxItem fromRow(const SqliteStatement &row);
    friend bool operator==(const LocalOutboxItem &, const LocalOutboxItem &) = default;
};

} // namespace corvane
