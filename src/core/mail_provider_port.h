#pragma once

#include "core/mail_models.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>

namespace corvane {

// The provider ids of a mailbox's cached messages, given to a refresh. They may come with a way to
// read them instead of the list itself: reading every id of a large mailbox costs more than a
// refresh that finds nothing changed, so they are read only when first asked for, and once for
// all copies.
class CachedMessageIds {
public:
    CachedMessageIds(QStringList ids = {}) : state_(std::make_shared<State>(State{{}, std::move(ids)})) {}
    explicit CachedMessageIds(std::function<QStringList()> read)
        : state_(std::make_shared<State>(State{std::move(read), {}}))
    {
    }

    const QStringList &ids() const
    {
        if (state_->read)
            state_->ids = std::exchange(state_->read, nullptr)();
        return state_->ids;
    }

private:
    struct State {
        std::function<QStringList()> read;
        QStringList ids;
    };
    std::shared_ptr<State> state_;
};

// The only way the mail core reaches a mail server. Every operation fails with a MailFailure
// as a rule; callbacks are awaited to the end before the adapter continues.
class MailProviderAdapter {
public:
    using PageHandler = std::function<QCoro::Task<void>(MailDeltaPage)>;
    using StageHandler = std::function<void(bool outgoingVerified)>;

    virtual ~MailProviderAdapter() = default;

    virtual QCoro::Task<QList<Mailbox>> listMailboxes(Account account) = 0;
    virtual QCoro::Task<MailIncrementalResult> refreshMailbox(Account account, Mailbox mailbox,
                                                              CachedMessageIds cachedProviderMessageIds,
                                                              std::optional<qint64> highestUid,
                                                              PageHandler onPage,
                                                              std::optional<QString> epoch) = 0;
    virtual QCoro::Task<MailDeltaPage> fetchDelta(Account account, Mailbox mailbox, QString olderCursor) = 0;
    virtual QCoro::Task<MailBody> fetchBody(Account account, Message message) = 0;
    virtual QCoro::Task<void> applyMutations(Account account, QList<MailMutation> mutations) = 0;
    virtual QCoro::Task<SendReceipt> submit(Account account, Draft draft, QString idempotencyKey) = 0;
    virtual QCoro::Task<QList<Mailbox>> verifyAccount(Account account, StageHandler onStage) = 0;
    // Closes the connections an adapter keeps open between operations: the app quits.
    virtual void closeIdleSessions() {}
};

} // namespace corvane
