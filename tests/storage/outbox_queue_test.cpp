/*
 * Drives the account database's outbox through the fixture's `db_`, from saving a draft to
 * queueing, undoing, claiming, settling and recovering it after a reopen. A draft has to be stored
 * at the same revision before it can be queued, and from then on the outbox item's state decides
 * which calls succeed. Undo hands the draft back for editing, while a claim moves the item to
 * submitting and a settle records what came of it. Times are passed in explicitly, so the
 * boundaries are tested exactly and without waiting.
 */
#include "storage/sqlite_connection.h"
#include "support/database_fixture.h"
#include "support/error_message.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr qint64 kEnqueuedAt = 100'000;
// 110'000 is the first instant at which an undo is refused, so the tests probe 109'999 and
// 110'000.
constexpr qint64 kUndoUntil = kEnqueuedAt + 10'000;

} // namespace

class OutboxQueueTest : public DatabaseTest {
protected:
    // Saves a draft and queues it for sending once the undo window is over.
    LocalDraft queued(const QString &draftId, const QString &itemId, qint64 scheduledFor = kUndoUntil)
    {
        // Always revision 1, so a test can use each draft id only once: saving the same revision
        // again throws.
        const LocalDraft d = draft(draftId, 1);
        db_->saveDraft(d);
        // `scheduledFor` may lie before the end of the undo window, which stays at `kUndoUntil`.
        // That lets a test make an item due while undo is still open by the clock.
        db_->enqueueDraft(d, itemId, QStringLiteral("key-") + itemId, at(scheduledFor), OutboxState::waitingUndo,
                          at(kUndoUntil));
        return d;
    }
};

TEST_F(OutboxQueueTest, DraftRevisionsOnlyMoveForward)
{
    db_->saveDraft(draft(QStringLiteral("d"), 2));
    // An equal revision is refused just like a lower one; the stored draft has to be strictly
    // older.
    EXPECT_EQ(messageOf<StateError>([&] { db_->saveDraft(draft(QStringLiteral("d"), 2)); }), "Draft revision is stale");
    EXPECT_EQ(messageOf<StateError>([&] { db_->saveDraft(draft(QStringLiteral("d"), 1)); }), "Draft revision is stale");
    EXPECT_EQ(db_->readDraft(QStringLiteral("d"))->revision, 2);

    LocalDraft newer = draft(QStringLiteral("d"), 3, 5'000);
    newer.subject = QStringLiteral("改过的主题");
    db_->saveDraft(newer);
    EXPECT_EQ(db_->readDraft(QStringLiteral("d")), newer);

    // Caught by hand because the test looks at the value the error carries, not at its message.
    try {
        db_->saveDraft(draft(QStringLiteral("z"), 0));
        FAIL() << "revision 0 was accepted";
    } catch (const ArgumentError &error) {
        EXPECT_EQ(error.invalidValue().toLongLong(), 0);
    }
    EXPECT_FALSE(db_->readDraft(QStringLiteral("z")));
}

TEST_F(OutboxQueueTest, DraftListIsNewestFirstAndLeavesQueuedDraftsOut)
{
    db_->saveDraft(draft(QStringLiteral("old"), 1, 1'000));
    db_->saveDraft(draft(QStringLiteral("new"), 1, 3'000));
    // `queued` saves this draft too, so its absence from the list below comes from the outbox
    // entry alone.
    queued(QStringLiteral("sending"), QStringLiteral("q1"));
    QStringList listed;
    for (const auto &d : db_->readDrafts())
        listed.append(d.id);
    EXPECT_EQ(listed, (QStringList{"new", "old"}));
}

TEST_F(OutboxQueueTest, EnqueueChecksRevisionAndDuplicates)
{
    // This copy stays at revision 1 while the store goes from holding no such draft to holding
    // revision 2; both cases give the same error.
    const LocalDraft d = draft(QStringLiteral("d"), 1);
    EXPECT_EQ(messageOf<StateError>([&] {
                  db_->enqueueDraft(d, QStringLiteral("q0"), QStringLiteral("k0"), at(1), OutboxState::ready, at(1));
              }),
              "Draft revision changed")
        << "a draft that was never saved";
    db_->saveDraft(draft(QStringLiteral("d"), 2));
    EXPECT_EQ(messageOf<StateError>([&] {
                  db_->enqueueDraft(d, QStringLiteral("q0"), QStringLiteral("k0"), at(1), OutboxState::ready, at(1));
              }),
              "Draft revision changed");

    const LocalDraft current = draft(QStringLiteral("d"), 2);
    db_->enqueueDraft(current, QStringLiteral("q1"), QStringLiteral("k1"), at(kUndoUntil), OutboxState::waitingUndo,
                      at(kUndoUntil));
    // Item id and key are both new here, so it is the draft itself that may not be queued twice.
    EXPECT_EQ(messageOf<StateError>([&] {
                  db_->enqueueDraft(current, QStringLiteral("q2"), QStringLiteral("k2"), at(kUndoUntil),
                                    OutboxState::waitingUndo, at(kUndoUntil));
              }),
              "Draft already queued");

    const auto listed = db_->outbox();
    ASSERT_EQ(listed.size(), 1);
    // Comparing the whole item shows that the refused attempts neither added an entry nor altered
    // the first one.
    EXPECT_EQ(listed[0], (LocalOutboxItem{QStringLiteral("q1"), current, at(kUndoUntil), at(kUndoUntil),
                                          OutboxState::waitingUndo, 0, QStringLiteral("k1")}));
}

TEST_F(OutboxQueueTest, UndoWindowBoundaries)
{
    const struct {
        qint64 now;
        const char *error;
    } cases[] = {
        {kEnqueuedAt, nullptr},
        {kUndoUntil - 1, nullptr},
        {kUndoUntil, "Undo window has ended"},
        {kUndoUntil + 1, "Undo window has ended"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString draftId = QStringLiteral("d%1").arg(n);
        // The increment sits here so that both ids of a case share one number, such as d0 and q0.
        const QString itemId = QStringLiteral("q%1").arg(n++);
        queued(draftId, itemId);
        if (c.error) {
            EXPECT_EQ(messageOf<StateError>([&] { db_->undoOutbox(itemId, at(c.now)); }), c.error) << c.now;
            // The refused item stays in the outbox, as do the requeued ones, so the check further
            // down looks for a single id instead of an empty list.
            continue;
        }
        const LocalDraft restored = db_->undoOutbox(itemId, at(c.now));
        // Undo raises the revision from 1 to 2, so a copy kept from before queueing counts as
        // stale afterwards.
        EXPECT_EQ(restored.revision, 2);
        EXPECT_EQ(restored.updatedAt, at(c.now));
        EXPECT_EQ(restored.subject, QStringLiteral("周报"));
        EXPECT_EQ(db_->readDraft(draftId), restored);
        for (const auto &item : db_->outbox())
            EXPECT_NE(item.id, itemId);
        // The undone draft is editable and can be queued again.
        db_->enqueueDraft(restored, itemId + QStringLiteral("b"), QStringLiteral("again-") + itemId, at(kUndoUntil),
                          OutboxState::waitingUndo, at(kUndoUntil));
    }
    EXPECT_EQ(messageOf<StateError>([&] { db_->undoOutbox(QStringLiteral("nope"), at(kEnqueuedAt)); }), "Outbox item missing");
}

TEST_F(OutboxQueueTest, ClaimAndUndoExcludeEachOther)
{
    // Due at 100'000 with undo open until 110'000: the undo at 100'002 is therefore refused
    // because of the claim, not the time.
    queued(QStringLiteral("d"), QStringLiteral("q"), kEnqueuedAt);

    // Claimed for sending first: the undo fails and the entry stays claimed.
    ASSERT_TRUE(db_->claimOutboxItem(QStringLiteral("q"), OutboxState::waitingUndo, at(kEnqueuedAt + 1)));
    EXPECT_EQ(messageOf<StateError>([&] { db_->undoOutbox(QStringLiteral("q"), at(kEnqueuedAt + 2)); }), "Undo window has ended");
    auto listed = db_->outbox();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].state, OutboxState::submitting);
    EXPECT_EQ(listed[0].attempts, 1);
    // A claimed draft stays out of the editable list, just like one that is waiting.
    EXPECT_TRUE(db_->readDrafts().isEmpty());

    // Undone first: the claim finds nothing.
    queued(QStringLiteral("d2"), QStringLiteral("q2"), kEnqueuedAt);
    db_->undoOutbox(QStringLiteral("q2"), at(kEnqueuedAt + 1));
    EXPECT_FALSE(db_->claimOutboxItem(QStringLiteral("q2"), OutboxState::waitingUndo, at(kEnqueuedAt + 2)));
}

TEST_F(OutboxQueueTest, ClaimNeedsTheSeenStateAndADueTime)
{
    queued(QStringLiteral("d"), QStringLiteral("q"), kUndoUntil);
    EXPECT_FALSE(db_->claimOutboxItem(QStringLiteral("q"), OutboxState::waitingUndo, at(kUndoUntil - 1))) << "not yet due";
    // The item is due, but the caller names a state it is not in, so the claim returns false
    // without throwing.
    EXPECT_FALSE(db_->claimOutboxItem(QStringLiteral("q"), OutboxState::ready, at(kUndoUntil))) << "state moved on";
    EXPECT_TRUE(db_->claimOutboxItem(QStringLiteral("q"), OutboxState::waitingUndo, at(kUndoUntil)));
    // The first claim left the item in submitting, so a second caller that saw waitingUndo gets
    // nothing.
    EXPECT_FALSE(db_->claimOutboxItem(QStringLiteral("q"), OutboxState::waitingUndo, at(kUndoUntil))) << "claimed once";

    db_->settleOutboxItem(QStringLiteral("q"), OutboxState::retryableFailed, QStringLiteral("network"), at(kUndoUntil + 30'000),
                          std::nullopt);
    auto pending = db_->pendingOutbox();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].state, OutboxState::retryableFailed);
    EXPECT_EQ(pending[0].scheduledFor, at(kUndoUntil + 30'000));
    // The retry is claimable from exactly 140'000, the time given to the settle.
    EXPECT_TRUE(db_->claimOutboxItem(QStringLiteral("q"), OutboxState::retryableFailed, at(kUndoUntil + 30'000)));
    // Attempts grow with each claim, and the failed settle in between did not reset them.
    EXPECT_EQ(db_->outbox()[0].attempts, 2);

    // A settle without a new time keeps the scheduled one.
    db_->settleOutboxItem(QStringLiteral("q"), OutboxState::sent, std::nullopt, std::nullopt,
                          QStringLiteral(R"({"provider_message_id":"<x@y>","accepted_at":"2026-12-15T03:00:00.000Z"})"));
    EXPECT_EQ(db_->outbox()[0].scheduledFor, at(kUndoUntil + 30'000));
    EXPECT_EQ(db_->outbox()[0].state, OutboxState::sent);
    // A sent item leaves the pending list but is still returned by `outbox()`.
    EXPECT_TRUE(db_->pendingOutbox().isEmpty());
}

TEST_F(OutboxQueueTest, ListingsFilterAndOrder)
{
    const struct {
        const char *id;
        qint64 scheduled;
        OutboxState settleTo;
    } entries[] = {
        {"a", 300'000, OutboxState::waitingUndo},     {"b", 100'000, OutboxState::ready},
        {"c", 200'000, OutboxState::retryableFailed}, {"d", 150'000, OutboxState::waitingSchedule},
        {"e", 50'000, OutboxState::blockedAuth},      {"f", 60'000, OutboxState::sent},
        {"g", 70'000, OutboxState::waitingDevice},    {"h", 80'000, OutboxState::submissionUnknown},
    };
    for (const auto &e : entries) {
        const QString id = QString::fromLatin1(e.id);
        queued(QStringLiteral("draft-") + id, id, e.scheduled);
        // With no new time given, each entry keeps the scheduled time from the table, on which
        // both orders below depend.
        db_->settleOutboxItem(id, e.settleTo, std::nullopt, std::nullopt, std::nullopt);
    }
    QStringList pending, all;
    for (const auto &item : db_->pendingOutbox())
        pending.append(item.id);
    for (const auto &item : db_->outbox())
        all.append(item.id);
    // Pending runs earliest first, from b at 100'000 to a at 300'000. The entries e to h are due
    // sooner but are left out because of their states.
    EXPECT_EQ(pending, (QStringList{"b", "d", "c", "a"}));
    // The full listing runs the other way, latest scheduled first, and includes every state in the
    // table.
    EXPECT_EQ(all, (QStringList{"a", "c", "d", "b", "h", "g", "f", "e"}));
}

TEST_F(OutboxQueueTest, ReopeningTurnsInterruptedSubmissionsIntoUnknown)
{
    queued(QStringLiteral("d"), QStringLiteral("q"), kEnqueuedAt);
    queued(QStringLiteral("d2"), QStringLiteral("q2"), kEnqueuedAt);
    ASSERT_TRUE(db_->claimOutboxItem(QStringLiteral("q"), OutboxState::waitingUndo, at(kUndoUntil)));
    // At this point q is stored as submitting and q2 is still waiting, so only q has an unknown
    // outcome.
    db_.reset(); // ended without close(), as a crash would

    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    db_->recoverInterruptedSubmissions();
    QStringList states;
    for (const auto &item : db_->outbox())
        states.append(item.id + QLatin1Char('=') + enumName(item.state));
    // Both items share one scheduled time, so sorting keeps the check independent of listing
    // order. "q2=" comes before "q=" because the digit 2 sorts ahead of the equals sign.
    states.sort();
    EXPECT_EQ(states, (QStringList{"q2=waitingUndo", "q=submissionUnknown"}));
    // Only q2 is pending: an item whose submission may have gone through is not offered for
    // sending again.
    EXPECT_EQ(db_->pendingOutbox().size(), 1);
}
