/*
 * Drives the outbox engine against a real encrypted database and a scripted mail provider, from
 * queueing a draft through the undo window to submission, retry, parking or recovery. The engine
 * is handed the current time with every call, so the tests step through hours without waiting. A
 * run claims an entry in the database before submitting it, and that claim decides between sending
 * and undoing. Results are read from the stored row as well as from the list of submissions the
 * adapter recorded.
 */
#include "outbox/mail_outbox_engine.h"
#include "storage/encrypted_account_database.h"
#include "support/database_fixture.h"
#include "support/scripted_provider_adapter.h"
#include "support/wait.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

const Account kAccount{QStringLiteral("acc"), QStringLiteral("imap"), QStringLiteral("me@example.com"), QStringLiteral("acc")};
// A fixed start, 2027-01-15 08:00 UTC, from which the due times in these tests are counted.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

using Failure = ScriptedProviderAdapter::Failure;

} // namespace

class OutboxEngineTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        // The base class has to go first, since the engine is built on the database it sets up.
        DatabaseTest::SetUp();
        engine_ = std::make_unique<MailOutboxEngine>(kAccount, adapter_, *db_);
    }

    // Saves revision 1 of a draft and queues it with the engine's default undo delay, which comes
    // to ten seconds. Without a wish for a later time the entry is due at now plus 10 seconds.
    LocalOutboxItem queue(const QString &draftId, const QDateTime &now = kT0,
                          std::optional<QDateTime> scheduledFor = std::nullopt)
    {
        const LocalDraft d = draft(draftId, 1);
        db_->saveDraft(d);
        return engine_->enqueue(d, now, scheduledFor);
    }

    void runAt(const QDateTime &now) { wait(engine_->runDue(now)); }

    LocalOutboxItem item(const QString &id) { return *db_->outboxItem(id); }
    // Reads a column straight from the table, for values the tests do not take from
    // LocalOutboxItem; SQL NULL comes back as nullopt. The column name is put into the statement
    // because SQL cannot bind identifiers, while the id is bound.
    std::optional<QString> column(const QString &id, const char *name)
    {
        RawAccountConnection raw(file_);
        return raw.textOf(QStringLiteral("SELECT %1 FROM send_queue WHERE id = ?").arg(QLatin1StringView(name)), {id});
    }

    ScriptedProviderAdapter adapter_;
    // Declared after the adapter, so the engine is destroyed before the adapter it uses.
    std::unique_ptr<MailOutboxEngine> engine_;
};

TEST_F(OutboxEngineTest, EnqueueSchedulesAfterTheUndoWindow)
{
    const struct {
        std::optional<qint64> requestedSeconds;
        // The later of the requested time and the end of the undo window wins: a wish for second 2
        // is moved to 10, while 11 stays 11. The undo window itself is not stretched by a later
        // wish.
        qint64 scheduledSeconds;
    } cases[] = {{std::nullopt, 10}, {2, 10}, {10, 10}, {11, 11}, {3600, 3600}};
    int n = 0;
    for (const auto &c : cases) {
        const auto requested = c.requestedSeconds ? std::optional(kT0.addSecs(*c.requestedSeconds)) : std::nullopt;
        const LocalOutboxItem queued = queue(QStringLiteral("d%1").arg(n++), kT0, requested);
        EXPECT_EQ(queued.scheduledFor, kT0.addSecs(c.scheduledSeconds));
        EXPECT_EQ(queued.undoUntil, kT0.addSecs(10));
        EXPECT_EQ(queued.state, OutboxState::waitingUndo);
        EXPECT_EQ(queued.attempts, 0);
        // One value serves as row id and as the key sent to the provider, which is why tests can
        // compare submitted keys with queued entries.
        EXPECT_EQ(queued.id, queued.idempotencyKey);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(queued.id).hasMatch()) << queued.id.toStdString();
    }
}

TEST_F(OutboxEngineTest, OnlyTheAllowedUndoDelays)
{
    int n = 0;
    // With a delay of zero the undo window ends at the moment of queueing.
    for (const auto delay : {0s, 5s, 10s, 30s}) {
        const LocalDraft d = draft(QStringLiteral("ok%1").arg(n++), 1);
        db_->saveDraft(d);
        EXPECT_EQ(engine_->enqueue(d, kT0, std::nullopt, delay).undoUntil, kT0.addSecs(delay.count()));
    }
    for (const auto delay : {1s, 7s, 60s, -10s}) {
        const LocalDraft d = draft(QStringLiteral("bad%1").arg(n++), 1);
        // The draft is stored as usual, so the delay is the only reason for the refusal.
        db_->saveDraft(d);
        try {
            engine_->enqueue(d, kT0, std::nullopt, delay);
            FAIL() << delay.count();
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.message(), "Invalid undo delay");
        }
    }
    EXPECT_EQ(db_->outbox().size(), 4) << "a refused delay stores nothing";
}

TEST_F(OutboxEngineTest, SubmitsOnceTheUndoWindowIsOverAndStoresTheReceipt)
{
    // The server acknowledges in China Standard Time; the receipt keeps the instant in UTC.
    adapter_.acceptedAt = QDateTime(QDate(2026, 12, 15), QTime(11, 0, 0, 250), QTimeZone(8 * 3600));
    const LocalOutboxItem queued = queue(QStringLiteral("d"));
    // The draft row is edited after queueing: the frozen snapshot is what goes out.
    LocalDraft edited = draft(QStringLiteral("d"), 2);
    edited.body = QStringLiteral("改过的正文");
    db_->saveDraft(edited);

    // The due time is inclusive: nothing goes out at second 9, and the entry is sent at exactly
    // second 10.
    runAt(kT0.addSecs(9));
    EXPECT_TRUE(adapter_.submittedKeys.isEmpty());
    runAt(kT0.addSecs(10));
    ASSERT_EQ(adapter_.submittedKeys, QStringList{queued.idempotencyKey});
    EXPECT_EQ(adapter_.submittedDrafts[0], (Draft{kAccount.id, {QStringLiteral("bob@example.org")}, QStringLiteral("周报"),
                                                  QStringLiteral("正文")}));

    const LocalOutboxItem sent = item(queued.id);
    EXPECT_EQ(sent.state, OutboxState::sent);
    EXPECT_EQ(sent.attempts, 1);
    EXPECT_EQ(column(queued.id, "last_error"), std::nullopt);
    // 11:00:00.250 at eight hours ahead of UTC becomes 03:00:00.250Z, with the milliseconds kept.
    EXPECT_EQ(column(queued.id, "receipt_json"),
              QStringLiteral(R"({"provider_message_id":"<%1@corvane.test>","accepted_at":"2026-12-15T03:00:00.250Z"})")
                  .arg(queued.idempotencyKey));
    runAt(kT0.addSecs(60));
    EXPECT_EQ(adapter_.submittedKeys.size(), 1) << "sent entries are never submitted again";
}

TEST_F(OutboxEngineTest, NetworkFailuresBackOffThenPark)
{
    const LocalOutboxItem queued = queue(QStringLiteral("d"));
    QDateTime now = kT0.addSecs(10);
    // The wait doubles after each failure and counts from the run that failed. The five attempts
    // therefore fall at seconds 10, 40, 100, 220 and 460 after kT0.
    const qint64 delays[] = {30, 60, 120, 240};
    for (int attempt = 1; attempt <= 5; ++attempt) {
        adapter_.submitOutcomes = {Failure{MailFailureCode::network}};
        runAt(now);
        const LocalOutboxItem after = item(queued.id);
        EXPECT_EQ(after.attempts, attempt);
        EXPECT_EQ(column(queued.id, "last_error"), QStringLiteral("network"));
        if (attempt < 5) {
            EXPECT_EQ(after.state, OutboxState::retryableFailed);
            EXPECT_EQ(after.scheduledFor, now.addSecs(delays[attempt - 1]));
            // One millisecond early must not count as an attempt.
            runAt(after.scheduledFor.addMSecs(-1));
            EXPECT_EQ(item(queued.id).attempts, attempt) << "not before its time";
            now = after.scheduledFor;
        } else {
            EXPECT_EQ(after.state, OutboxState::waitingDevice);
            EXPECT_EQ(after.scheduledFor, now) << "parked without a new time";
        }
    }
    // A parked entry keeps a due time that has passed, so only its state holds it back from this
    // run.
    runAt(now.addSecs(3600));
    EXPECT_EQ(adapter_.submittedKeys.size(), 5);
}

TEST_F(OutboxEngineTest, FailureCodesDecideTheState)
{
    const struct {
        Failure failure;
        OutboxState state;
        const char *lastError;
    } cases[] = {
        {Failure{MailFailureCode::authentication}, OutboxState::blockedAuth, "authentication"},
        {Failure{MailFailureCode::submissionUnknown}, OutboxState::submissionUnknown, "submissionUnknown"},
        {Failure{MailFailureCode::timeout}, OutboxState::retryableFailed, "timeout"},
        {Failure{MailFailureCode::rejected}, OutboxState::permanentFailed, "rejected"},
        {Failure{MailFailureCode::messageTooLarge}, OutboxState::permanentFailed, "messageTooLarge"},
        {Failure{MailFailureCode::tls}, OutboxState::permanentFailed, "tls"},
        {Failure{MailFailureCode::configuration}, OutboxState::permanentFailed, "configuration"},
        {Failure{std::nullopt, true}, OutboxState::submissionUnknown, "submission_unknown"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const LocalOutboxItem queued = queue(QStringLiteral("d%1").arg(n++));
        adapter_.submitOutcomes = {c.failure};
        // Every entry is queued at kT0 and due at second 10. The timed-out one moves to second 40,
        // so it cannot slip into a later round here and use up the outcome scripted for that
        // round's entry.
        runAt(kT0.addSecs(10));
        EXPECT_EQ(item(queued.id).state, c.state) << c.lastError;
        EXPECT_EQ(column(queued.id, "last_error"), QString::fromLatin1(c.lastError));
        EXPECT_EQ(column(queued.id, "receipt_json"), std::nullopt);
    }
    const qsizetype submitted = adapter_.submittedKeys.size();
    // By now every entry is past its due time, so the state alone decides which are tried.
    runAt(kT0.addSecs(10'000));
    EXPECT_EQ(adapter_.submittedKeys.size(), submitted + 1) << "only the timed-out entry is tried again";
}

TEST_F(OutboxEngineTest, ARunTakesTheTwentyEarliest)
{
    QStringList expected;
    for (int i = 0; i < 25; ++i) {
        // Later entries get earlier times: d0 is due at second 35 and d24 at second 11. Sending in
        // the order of insertion would fail the test.
        const LocalOutboxItem queued = queue(QStringLiteral("d%1").arg(i), kT0.addSecs(25 - i));
        if (i >= 5)
            expected.prepend(queued.idempotencyKey);
    }
    runAt(kT0.addSecs(100));
    EXPECT_EQ(adapter_.submittedKeys, expected);
    // The five left over, d4 to d0, go out with the next run even though the time has not moved.
    runAt(kT0.addSecs(100));
    EXPECT_EQ(adapter_.submittedKeys.size(), 25);
}

TEST_F(OutboxEngineTest, AnUndoDuringARunWinsOverTheLaterClaim)
{
    Gate gate;
    // Holds the submission open, so the test can act while the run is suspended in the middle of
    // the first entry.
    adapter_.submitGate = &gate;
    const LocalOutboxItem first = queue(QStringLiteral("a"), kT0);
    // One millisecond later fixes the order; at second 11 both entries are due.
    const LocalOutboxItem second = queue(QStringLiteral("b"), kT0.addMSecs(1));
    auto run = engine_->runDue(kT0.addSecs(11));
    ASSERT_EQ(adapter_.submittedKeys, QStringList{first.idempotencyKey});

    // While the first entry is being submitted, the second is taken back (its caller's clock is
    // still inside the window). The run has already listed it, but its claim must now fail.
    const LocalDraft restored = engine_->undo(second.id, kT0.addSecs(5));
    // The draft was queued at revision 1, and taking it back gives it a new revision.
    EXPECT_EQ(restored.revision, 2);
    try {
        // Second 5 is inside the window by the clock, so it is the claim that ends the chance to
        // undo.
        engine_->undo(first.id, kT0.addSecs(5));
        FAIL() << "a claimed entry was undone";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), "Undo window has ended");
    }
    gate.open();
    // The run must finish before the test returns, because it uses the gate on this stack frame.
    wait(std::move(run));
    EXPECT_EQ(adapter_.submittedKeys, QStringList{first.idempotencyKey});
    // Undoing removes the queue row altogether; no cancelled entry stays behind.
    EXPECT_FALSE(db_->outboxItem(second.id));
    EXPECT_EQ(item(first.id).state, OutboxState::sent);
}

TEST_F(OutboxEngineTest, EndingTheProgramMidSubmissionLeavesAnUnknownOutcome)
{
    const LocalOutboxItem queued = queue(QStringLiteral("d"));
    // Closed before the child starts, so that the child opens the file with a connection of its
    // own.
    db_->close();
    db_.reset();

    // A child process claims the entry and is killed while the server has the message.
    const QString file = file_;
    // The statement runs in a child process. Exit code 42 is reached only if exactly one
    // submission has begun, and _exit runs no destructors, so nothing can tidy up the claimed row
    // on the way out.
    EXPECT_EXIT(
        {
            auto db = EncryptedAccountDatabase::openExisting(file, testKey());
            ScriptedProviderAdapter adapter;
            Gate never;
            adapter.submitGate = &never;
            MailOutboxEngine engine(kAccount, adapter, *db);
            auto run = engine.runDue(kT0.addSecs(10));
            if (adapter.submittedKeys.size() == 1)
                ::_exit(42);
            ::_exit(1);
        },
        ::testing::ExitedWithCode(42), "");

    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    EXPECT_EQ(item(queued.id).state, OutboxState::submitting) << "the claim survived the end of the program";
    // Recovery is a separate call: opening the database left the row as submitting. The attempt
    // stays counted, and the outcome is marked unknown because the server may already have the
    // message.
    db_->recoverInterruptedSubmissions();
    const LocalOutboxItem recovered = item(queued.id);
    EXPECT_EQ(recovered.state, OutboxState::submissionUnknown);
    EXPECT_EQ(recovered.attempts, 1);
    EXPECT_EQ(column(queued.id, "last_error"), QStringLiteral("interrupted_submission"));
    // The earlier engine was built on the database object that has since been destroyed.
    engine_ = std::make_unique<MailOutboxEngine>(kAccount, adapter_, *db_);
    runAt(kT0.addSecs(3600));
    EXPECT_TRUE(adapter_.submittedKeys.isEmpty()) << "never sent again automatically";
}
