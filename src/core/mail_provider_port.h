#pragma once

#include "core/mail_models.h"

#include <QCoroTask>

#include <functional>

namespace corvane {

// The only way the mail core reaches a mail server. Every operation fails with a MailFailure
// as a rule; callbacks are awaited to the end before the adapter continues.
class MailProviderAdapter {
public:
    using PageHandler = std::function<QCoro::Task<void>(MailDeltaPage)>;
    using StageHandler = std::function<void(bool outgoingVerified)>;

    virtual ~MailProviderAdapter() = default;

    virtual QCoro::Task<QList<Mailbox>> listMailboxes(Account account) = 0;
    virtual QCoro::Task<MailIncrementalResult> refreshMailbox(Account account, Mailbox mailbox,
                                                              QStringList cachedProviderMessageIds,
                                                              std::optional<qint64> highestUid,
                                                              PageHandler onPage,
                                                              std::optional<QString> epoch) = 0;
    virtual QCoro::Task<MailDeltaPage> fetchDelta(Account account, Mailbox mailbox, QString olderCursor) = 0;
    virtual QCoro::Task<MailBody> fetchBody(Account account, Message message) = 0;
    virtual QCoro::Task<void> applyMutations(Account account, QList<MailMutation> mutations) = 0;
    virtual QCoro::Task<SendReceipt> submit(Account account, Draft draft, QString idempotencyKey) = 0;
    virtual QCoro::Task<QList<Mailbox>> verifyAccount(Account account, StageHandler onStage) = 0;
};

} // namespace corvane
