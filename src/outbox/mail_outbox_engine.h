#pragma once

#include "core/mail_provider_port.h"
#include "storage/local_mail_records.h"

#include <chrono>

namespace corvane {

class EncryptedAccountDatabase;

// Puts frozen drafts into an account's send queue with an undo window, and submits whatever is
// due. A claimed entry is never sent again blindly: an attempt cut off by the end of the
// program becomes submissionUnknown when the account is next opened.
class MailOutboxEngine {
public:
    static constexpr int kEntriesPerRun = 20;
    static constexpr qint64 kRetriedAttempts = 4;

    MailOutboxEngine(Account account, MailProviderAdapter &adapter, EncryptedAccountDatabase &database);

    // Queues `draft` as stored now; refuses a stale or already queued draft.
    LocalOutboxItem enqueue(const LocalDraft &draft, const QDateTime &now,
                            const std::optional<QDateTime> &scheduledFor = std::nullopt,
                            std::chrono::seconds undoDelay = std::chrono::seconds(10));
    // Takes a queued entry back into a draft while its undo window is open.
    LocalDraft undo(const QString &id, const QDateTime &now);
    // One pass over the due entries. The caller runs one pass at a time.
    QCoro::Task<void> runDue(QDateTime now);

private:
    QCoro::Task<void> submitClaimed(LocalOutboxItem item, QDateTime now);

    Account account_;
    MailProviderAdapter &adapter_;
    EncryptedAccountDatabase &database_;
};

// The send_queue receipt text: provider message id and acceptance time in UTC.
QString outboxReceiptJson(const SendReceipt &receipt);

} // namespace corvane
