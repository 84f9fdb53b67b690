#pragma once

#include "core/mail_provider_port.h"
#include "storage/local_mail_records.h"

#include <functional>

namespace corvane {

class EncryptedAccountDatabase;

// Brings one account's database up to date with its server, and fetches bodies on demand. The
// only writer of cached messages and sync cursors; all its state lives in the database.
class MailSyncEngine {
public:
    MailSyncEngine(Account account, MailProviderAdapter &adapter, EncryptedAccountDatabase &database,
                   std::function<void()> onChanged);

    const Account &account() const { return account_; }

    // Refreshes every inbox mailbox incrementally; pages are stored as they arrive.
    QCoro::Task<void> refreshInbox();
    // One page of older mail; whether still older mail remains.
    QCoro::Task<bool> loadOlder(Mailbox mailbox);
    // The stored message with its body, fetched first when none is stored.
    QCoro::Task<LocalMailMessage> readBody(QString messageId);

private:
    QCoro::Task<void> refreshMailbox(Mailbox mailbox);
    QCoro::Task<void> receivePage(Mailbox mailbox, MailDeltaPage page);
    void applyPage(const Mailbox &mailbox, const MailDeltaPage &page);
    void setFlags(const QList<MailFlagUpdate> &updates);

    Account account_;
    MailProviderAdapter &adapter_;
    EncryptedAccountDatabase &database_;
    std::function<void()> onChanged_;
};

} // namespace corvane
