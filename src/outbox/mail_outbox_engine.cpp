/*
 * Moves drafts through an account's send queue, whose state lives in the database. enqueue stores
 * an entry with its undo and send times, and runDue later claims each due entry and hands it to
 * submitClaimed. That submits through the provider adapter and settles the entry as sent, to be
 * retried, or stopped in a state that says why.
 */
#include "outbox/mail_outbox_engine.h"

#include "core/mail_failure.h"
#include "core/secure_random.h"
#include "storage/encrypted_account_database.h"

#include <algorithm>

namespace corvane {

namespace {

// The states runDue may pick up. An entry in another state, such as blockedAuth, waitingDevice or
// submissionUnknown, is passed over until something outside this engine changes its state.
bool isRunnable(OutboxState state)
{
    return state == OutboxState::waitingUndo || state == OutboxState::waitingSchedule || state == OutboxState::ready ||
           state == OutboxState::retryableFailed;
}

} // namespace

QString outboxReceiptJson(const SendReceipt &receipt)
{
    Json json = Json::object();
    json["provider_message_id"] = toUtf8String(receipt.providerMessageId);
    json["accepted_at"] = toUtf8String(receipt.acceptedAt.toUTC().toString(Qt::ISODateWithMs));
    return fromUtf8String(json.dump());
}

MailOutboxEngine::MailOutboxEngine(Account account, MailProviderAdapter &adapter, EncryptedAccountDatabase &database)
    : account_(std::move(account)), adapter_(adapter), database_(database)
{
}

LocalOutboxItem MailOutboxEngine::enqueue(const LocalDraft &draft, const QDateTime &now,
                                          const std::optional<QDateTime> &scheduledFor, std::chrono::seconds undoDelay)
{
    const auto delay = undoDelay.count();
    // Only these four delays are accepted; 0 gives an undo window that ends at `now`.
    if (delay != 0 && delay != 5 && delay != 10 && delay != 30)
        throw ArgumentError(QStringLiteral("Invalid undo delay"), QStringLiteral("undoDelay"), qint64(delay));
    const QDateTime undoUntil = now.addSecs(delay);
    // A send time never falls inside the undo window. With now 12:00:00 and a delay of 10 seconds,
    // a schedule of 12:00:05 becomes 12:00:10, while 13:00:00 stays as it is.
    const QDateTime scheduled = scheduledFor && *scheduledFor > undoUntil ? *scheduledFor : undoUntil;
    // One random key serves as both entry id and idempotency key. It is stored with the entry, so
    // each retry submits under the same key.
    const QString key = secureRandomHex128();
    database_.enqueueDraft(draft, key, key, scheduled, OutboxState::waitingUndo, undoUntil);
    const auto item = database_.outboxItem(key);
    if (!item)
        throw StateError(QStringLiteral("Outbox item missing"));
    return *item;
}

LocalDraft MailOutboxEngine::undo(const QString &id, const QDateTime &now)
{
    return database_.undoOutbox(id, now);
}

QCoro::Task<void> MailOutboxEngine::runDue(QDateTime now)
{
    QList<LocalOutboxItem> due = database_.pendingOutbox();
    due.resize(std::min<qsizetype>(due.size(), kEntriesPerRun));
    for (const LocalOutboxItem &item : due) {
        if (!isRunnable(item.state) || item.scheduledFor > now)
            continue;
        // Durable before anything is sent; an entry undone or claimed meanwhile is skipped.
        if (!database_.claimOutboxItem(item.id, item.state, now))
            continue;
        // Awaited one at a time, so an entry is settled before the next is claimed.
        co_await submitClaimed(item, now);
    }
}

// Expects an entry that runDue has just claimed. `item` is the copy read before the claim, so its
// attempts count is the one from that reading.
QCoro::Task<void> MailOutboxEngine::submitClaimed(LocalOutboxItem item, QDateTime now)
{
    const Draft draft{account_.id, item.draft.recipients, item.draft.subject, item.draft.body};
    std::optional<OutboxState> state;
    std::optional<QString> lastError;
    std::optional<QDateTime> rescheduled;
    std::optional<SendReceipt> receipt;
    try {
        receipt = co_await adapter_.submit(account_, draft, item.idempotencyKey);
    } catch (const MailFailure &failure) {
        lastError = enumName(failure.code());
        switch (failure.code()) {
        case MailFailureCode::authentication:
            state = OutboxState::blockedAuth;
            break;
        case MailFailureCode::submissionUnknown:
            state = OutboxState::submissionUnknown;
            break;
        case MailFailureCode::network:
        case MailFailureCode::timeout:
            // Only network and timeout failures are retried. After kRetriedAttempts the entry goes
            // to waitingDevice, which runDue does not pick up.
            if (item.attempts < kRetriedAttempts) {
                state = OutboxState::retryableFailed;
                // The wait doubles with each attempt: 30, 60, 120 and 240 seconds for attempts 0
                // to 3. It counts from the start of the pass, not from the moment of failure.
                rescheduled = now.addSecs(std::min<qint64>(30LL << item.attempts, 900));
            } else {
                state = OutboxState::waitingDevice;
            }
            break;
        default:
            state = OutboxState::permanentFailed;
            break;
        }
    } catch (...) {
        // Whatever went wrong, the message may have reached the server: never resend it blindly.
        state = OutboxState::submissionUnknown;
        lastError = QStringLiteral("submission_unknown");
    }
    // A failing database ends the run here; the entry stays claimed until the next opening.
    if (receipt) {
        database_.settleOutboxItem(item.id, OutboxState::sent, std::nullopt, std::nullopt, outboxReceiptJson(*receipt));
        co_return;
    }
    // Without a receipt one of the handlers above has run, and each of them sets `state`, so it
    // holds a value here. `rescheduled` is set only for a retry.
    database_.settleOutboxItem(item.id, *state, lastError, rescheduled, std::nullopt);
}

} // namespace corvane
