/*
 * Answers provider calls from public fields that a test fills in. An operation generally records
 * its call first, then waits on its gate if it has one, and only then looks up its failure or
 * result. A test can therefore see that a call has arrived, and still change its outcome while the
 * gate holds it.
 */
#include "support/scripted_provider_adapter.h"

#include <stdexcept>
#include <utility>

namespace corvane::testing {

// A foreign failure wins over a code, and a failure with neither is raised as a network failure.
void ScriptedProviderAdapter::raise(const Failure &failure)
{
    if (failure.foreign)
        throw std::runtime_error("not a mail failure");
    throw MailFailure(failure.code.value_or(MailFailureCode::network));
}

QCoro::Task<QList<Mailbox>> ScriptedProviderAdapter::listMailboxes(Account account)
{
    calls.append(QStringLiteral("listMailboxes:") + account.id);
    if (listFailure)
        raise(*listFailure);
    if (accountListFailures.contains(account.id))
        raise(accountListFailures.value(account.id));
    co_return std::as_const(mailboxes); // QCoro would move from a plain member
}

QCoro::Task<MailIncrementalResult> ScriptedProviderAdapter::refreshMailbox(Account, Mailbox mailbox,
                                                                          CachedMessageIds cachedProviderMessageIds,
                                                                          std::optional<qint64> highestUid,
                                                                          PageHandler onPage,
                                                                          std::optional<QString> epoch)
{
    calls.append(QStringLiteral("refreshMailbox:") + mailbox.id);
    lastRefresh.insert(mailbox.id, RefreshArguments{cachedProviderMessageIds.ids(), highestUid, epoch});
    if (refreshGate)
        co_await refreshGate->wait();
    // A copy, so changes to refreshes while onPage is awaited do not touch the running loop. A
    // mailbox without a script gets no pages and a default result.
    const RefreshScript script = refreshes.value(mailbox.id);
    int delivered = 0;
    for (const MailDeltaPage &page : script.pages) {
        if (script.failAfterPages && delivered == *script.failAfterPages)
            break;
        co_await onPage(page);
        ++delivered;
    }
    // Throws even if the script has fewer pages than the limit. With three pages, a limit of 1
    // delivers one page and then fails, 0 fails before the first, and 5 fails after all three.
    if (script.failAfterPages)
        throw MailFailure(script.failure);
    co_return script.result;
}

QCoro::Task<MailDeltaPage> ScriptedProviderAdapter::fetchDelta(Account account, Mailbox mailbox, QString olderCursor)
{
    calls.append(QStringLiteral("fetchDelta:") + mailbox.id + QLatin1Char(':') + olderCursor);
    if (deltaGate)
        co_await deltaGate->wait();
    if (deltaFailures.contains(account.id))
        raise(deltaFailures.value(account.id));
    // A cursor without an entry gives a default page and no error, unlike a missing body in
    // fetchBody.
    co_return olderPages.value(olderCursor);
}

QCoro::Task<MailBody> ScriptedProviderAdapter::fetchBody(Account, Message message)
{
    calls.append(QStringLiteral("fetchBody:") + message.id);
    if (bodyGate)
        co_await bodyGate->wait();
    if (!bodies.contains(message.id))
        throw MailFailure(MailFailureCode::rejected);
    co_return bodies.value(message.id);
}

QCoro::Task<void> ScriptedProviderAdapter::applyMutations(Account, QList<MailMutation> mutations)
{
    // The whole batch is recorded before a failure is raised, so calls shows what was asked for,
    // not what succeeded.
    for (const MailMutation &mutation : mutations)
        calls.append(QStringLiteral("mutation:") + mutation.messageId + QLatin1Char(':') + enumName(mutation.type));
    if (mutationFailure)
        raise(*mutationFailure);
    co_return;
}

QCoro::Task<SendReceipt> ScriptedProviderAdapter::submit(Account, Draft draft, QString idempotencyKey)
{
    calls.append(QStringLiteral("submit:") + idempotencyKey);
    submittedDrafts.append(draft);
    submittedKeys.append(idempotencyKey);
    if (submitGate)
        co_await submitGate->wait();
    // Each submission uses up one outcome, taken after the gate. With a single failure in the
    // list, the first submission fails and a retry is accepted.
    const std::optional<Failure> outcome = submitOutcomes.isEmpty() ? std::nullopt : submitOutcomes.takeFirst();
    if (outcome)
        raise(*outcome);
    co_return SendReceipt{QLatin1Char('<') + idempotencyKey + QStringLiteral("@corvane.test>"), acceptedAt};
}

QCoro::Task<QList<Mailbox>> ScriptedProviderAdapter::verifyAccount(Account account, StageHandler onStage)
{
    calls.append(QStringLiteral("verifyAccount:") + account.id);
    if (incomingFailure)
        raise(*incomingFailure);
    // Reports false once the incoming check has passed and true once the outgoing one has, so an
    // outgoing failure comes after exactly one report.
    onStage(false);
    if (outgoingFailure)
        raise(*outgoingFailure);
    onStage(true);
    co_return std::as_const(mailboxes);
}

} // namespace corvane::testing
