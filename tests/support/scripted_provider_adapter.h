#pragma once

#include "core/mail_failure.h"
#include "core/mail_provider_port.h"
#include "support/gate.h"

#include <QHash>

#include <functional>
#include <memory>

namespace corvane::testing {

// A provider adapter that follows a script: it records every call, delivers the pages it is
// given, fails with any code (or any other error) on demand, and can hold an operation until the
// test releases it.
class ScriptedProviderAdapter final : public MailProviderAdapter {
public:
    struct RefreshScript {
        QList<MailDeltaPage> pages;
        MailIncrementalResult result;
        // Fails after delivering this many pages.
        std::optional<int> failAfterPages;
        MailFailureCode failure = MailFailureCode::network;
    };
    // Thrown by an operation when set: a MailFailure code, or anything else.
    struct Failure {
        std::optional<MailFailureCode> code;
        bool foreign = false;
    };

    QStringList calls;
    QList<Mailbox> mailboxes;
    std::optional<Failure> listFailure;
    QHash<QString, Failure> accountListFailures;     // by account id: listMailboxes of that account fails
    // verifyAccount fails at the incoming check, or at the outgoing one after the incoming passed.
    std::optional<Failure> incomingFailure;
    std::optional<Failure> outgoingFailure;
    std::optional<Failure> mutationFailure;          // applyMutations fails after recording its calls
    QHash<QString, RefreshScript> refreshes;        // by mailbox id
    QHash<QString, MailDeltaPage> olderPages;        // by older cursor
    QHash<QString, Failure> deltaFailures;           // by account id: fetchDelta of that account fails
    QHash<QString, MailBody> bodies;                 // by message id
    QList<std::optional<Failure>> submitOutcomes;    // one per submission, in order; none means accepted
    QList<Draft> submittedDrafts;
    QStringList submittedKeys;
    // When set, these operations wait on it before doing anything.
    Gate *refreshGate = nullptr;
    Gate *submitGate = nullptr;
    Gate *bodyGate = nullptr;
    Gate *deltaGate = nullptr;
    QDateTime acceptedAt = QDateTime::fromMSecsSinceEpoch(1'790'000'000'000, Qt::UTC);

    QCoro::Task<QList<Mailbox>> listMailboxes(Account account) override;
    QCoro::Task<MailIncrementalResult> refreshMailbox(Account account, Mailbox mailbox, CachedMessageIds cachedProviderMessageIds,
                                                      std::optional<qint64> highestUid, PageHandler onPage,
                                                      std::optional<QString> epoch) override;
    QCoro::Task<MailDeltaPage> fetchDelta(Account account, Mailbox mailbox, QString olderCursor) override;
    QCoro::Task<MailBody> fetchBody(Account account, Message message) override;
    QCoro::Task<void> applyMutations(Account account, QList<MailMutation> mutations) override;
    QCoro::Task<SendReceipt> submit(Account account, Draft draft, QString idempotencyKey) override;
    QCoro::Task<QList<Mailbox>> verifyAccount(Account account, StageHandler onStage) override;
    void closeIdleSessions() override { calls.append(QStringLiteral("closeIdleSessions")); }

    // What the last refreshMailbox call of each mailbox was given.
    struct RefreshArguments {
        QStringList cachedIds;
        std::optional<qint64> highestUid;
        std::optional<QString> epoch;
    };
    QHash<QString, RefreshArguments> lastRefresh;

private:
    static void raise(const Failure &failure);
};

} // namespace corvane::testing
