#pragma once

#include "core/enum_names.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// --- Identifiers -------------------------------------------------------------------------------

// A local account id names a directory and secret slots, so anything that stores by it checks
// it first: a version-4-style UUID, 8-4-4-4-12 hexadecimal digits.
bool isLocalAccountId(const QString &id);

// One "@" with something on either side and no white space or angle brackets anywhere: the
// shape an address must have before anything is done with it.
bool isMailAddressShaped(const QString &address);

// A view message id is the account id, a colon and the whole message id; message ids are opaque
// and may contain colons themselves.
QString viewMessageId(const QString &accountId, const QString &messageId);
QString messageIdFromViewId(const QString &accountId, const QString &viewMessageId);

// --- Enumerations ------------------------------------------------------------------------------

enum class MailboxKind { inbox, sent, drafts, archive, trash, spam, custom };
template <>
struct EnumNames<MailboxKind> {
    static constexpr std::array<std::string_view, 7> names{"inbox", "sent", "drafts", "archive",
                                                          "trash", "spam", "custom"};
};

enum class MailCategory { primary, transactions, social, promotions };
template <>
struct EnumNames<MailCategory> {
    static constexpr std::array<std::string_view, 4> names{"primary", "transactions", "social",
                                                          "promotions"};
};
// An absent or unrecognised stored category reads as primary.
MailCategory mailCategoryOrPrimary(const std::optional<QString> &stored);

enum class MailMutationType { markRead, markUnread, star, unstar, archive, move, remove };
template <>
struct EnumNames<MailMutationType> {
    // "delete" is a C++ keyword, so the enumerator is `remove`; the name stays "delete".
    static constexpr std::array<std::string_view, 7> names{"markRead", "markUnread", "star", "unstar",
                                                          "archive", "move", "delete"};
};

enum class OutboxState {
    waitingUndo,
    waitingSchedule,
    ready,
    waitingDevice,
    submitting,
    retryableFailed,
    blockedAuth,
    submissionUnknown,
    permanentFailed,
    sent,
};
template <>
struct EnumNames<OutboxState> {
    static constexpr std::array<std::string_view, 10> names{
        "waitingUndo", "waitingSchedule", "ready", "waitingDevice", "submitting",
        "retryableFailed", "blockedAuth", "submissionUnknown", "permanentFailed", "sent"};
};

// --- Records that cross the provider port --------------------------------------------------------

struct Account {
    QString id;
    QString providerId;
    QString address;
    QString credentialRef;
    friend bool operator==(const Account &, const Account &) = default;
};

struct Mailbox {
    QString id;
    QString accountId;
    QString providerMailboxId;
    QString name;
    MailboxKind kind = MailboxKind::custom;
    friend bool operator==(const Mailbox &, const Mailbox &) = default;
};

struct Message {
    QString id;
    QString accountId;
    QString providerMessageId;
    QString subject;
    QDateTime receivedAt;
    bool isRead = false;
    bool isStarred = false;
    QString sender;
    QStringList recipients;
    friend bool operator==(const Message &, const Message &) = default;
};

struct Attachment {
    QString partId;
    QString filename;
    QString mimeType;
    qint64 sizeBytes = 0;
    friend bool operator==(const Attachment &, const Attachment &) = default;
};

struct MailBody {
    QString plainText;
    std::optional<QString> html;
    QList<Attachment> attachments;
    friend bool operator==(const MailBody &, const MailBody &) = default;
};

struct MailFlagUpdate {
    QString id;
    bool isRead = false;
    bool isStarred = false;
    friend bool operator==(const MailFlagUpdate &, const MailFlagUpdate &) = default;
};

struct MailDeltaPage {
    QList<Message> messages;
    QStringList removedIds;
    std::optional<QString> olderCursor;
    QString epoch;
    QList<MailFlagUpdate> flagUpdates;
    friend bool operator==(const MailDeltaPage &, const MailDeltaPage &) = default;
};

struct MailIncrementalResult {
    QString epoch;
    qint64 highestUid = 0;
    bool reset = false;
    std::optional<QString> olderCursor;
    qint64 unreadCount = 0;
    friend bool operator==(const MailIncrementalResult &, const MailIncrementalResult &) = default;
};

struct MailMutation {
    QString messageId;
    MailMutationType type = MailMutationType::markRead;
    friend bool operator==(const MailMutation &, const MailMutation &) = default;
};

struct Draft {
    QString accountId;
    QStringList recipients;
    QString subject;
    QString body;
    friend bool operator==(const Draft &, const Draft &) = default;
};

struct SendReceipt {
    QString providerMessageId;
    QDateTime acceptedAt;
    friend bool operator==(const SendReceipt &, const SendReceipt &) = default;
};

} // namespace corvane
