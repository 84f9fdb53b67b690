/*
 * Checks how MailSyncCoordinator schedules account refreshes: three at a time, one job per
 * account, a throttle by time, nothing while offline, and failures passed to the callers. The
 * fixture's request hands the coordinator a job from Jobs and wraps the returned task in track;
 * the job notes its start and may park on its account's gate, while track writes the ending to an
 * Outcome. Time moves only through the manual clock. No event loop runs here, so the checks rely
 * on tasks that start when called and resume inside Gate::open.
 */
#include "core/mail_failure.h"
#include "support/qt_printers.h"
#include "support/gate.h"
#include "support/manual_clock.h"
#include "sync/mail_sync_coordinator.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Jobs that record their starts and wait on a gate of their own.
struct Jobs {
    QStringList started;
    std::map<QString, std::unique_ptr<Gate>> gates;
    // Read when a job ends, not when it starts, so a test can change it while the job waits.
    std::optional<MailFailureCode> failWith;

    // Jobs of one account share one gate. Without waits no gate is made, so a test may open only
    // the gates of accounts that had a waiting job: gates[] would otherwise insert a null pointer.
    MailSyncCoordinator::Job job(const QString &account, bool waits = true)
    {
        Gate *gate = nullptr;
        if (waits) {
            auto &slot = gates[account];
            if (!slot)
                slot = std::make_unique<Gate>();
            gate = slot.get();
        }
        // The lambda is no coroutine itself: run keeps its own copies in its frame, so a waiting
        // job does not depend on the closure staying alive.
        return [this, account, gate] { return run(this, account, gate); };
    }

    static QCoro::Task<void> run(Jobs *jobs, QString account, Gate *gate)
    {
        jobs->started.append(account);
        if (gate)
            co_await gate->wait();
        if (jobs->failWith)
            throw MailFailure(*jobs->failWith);
    }
};

// Awaits one request and records how it ended.
struct Outcome {
    bool done = false;
    std::optional<MailFailureCode> failure;
};

// The outcome must outlive the request. An exception other than MailFailure passes through and
// leaves done false.
QCoro::Task<void> track(QCoro::Task<void> request, Outcome *outcome)
{
    try {
        co_await std::move(request);
    } catch (const MailFailure &failure) {
        outcome->failure = failure.code();
    }
    outcome->done = true;
}

class CoordinatorTest : public ::testing::Test {
protected:
    // Requests without an outcome share scratch_, so nothing can be read from it about a single
    // one.
    QCoro::Task<void> request(const QString &account, bool force = false, bool recovered = false, bool waits = false,
                              Outcome *outcome = nullptr)
    {
        auto task = coordinator_.refreshAccount(account, jobs_.job(account, waits), force, recovered);
        return track(std::move(task), outcome ? outcome : &scratch_);
    }

    ManualClock clock_;
    MailSyncCoordinator coordinator_{clock_};
    Jobs jobs_;
    Outcome scratch_;
};

} // namespace

TEST_F(CoordinatorTest, AtMostThreeRunAndTheFourthStartsWhenOneEnds)
{
    // Declared before the requests, so that the outcomes are destroyed after the tasks that write
    // to them.
    Outcome outcomes[4];
    std::vector<QCoro::Task<void>> requests;
    for (int i = 0; i < 4; ++i)
        requests.push_back(request(QStringLiteral("acc%1").arg(i), false, false, true, &outcomes[i]));
    EXPECT_EQ(jobs_.started, (QStringList{"acc0", "acc1", "acc2"}));

    jobs_.gates[QStringLiteral("acc1")]->open();
    EXPECT_TRUE(outcomes[1].done);
    EXPECT_EQ(jobs_.started, (QStringList{"acc0", "acc1", "acc2", "acc3"}));
    for (const char *account : {"acc0", "acc2", "acc3"})
        jobs_.gates[QString::fromLatin1(account)]->open();
    for (const auto &outcome : outcomes)
        EXPECT_TRUE(outcome.done && !outcome.failure);
}

TEST_F(CoordinatorTest, ARequestJoinsTheQueuedOrRunningJob)
{
    Outcome first, second, third;
    // The second request is forced and the third reports a recovered network, yet neither gets a
    // second job while the first one runs.
    auto a = request(QStringLiteral("acc"), false, false, true, &first);
    Gate *gate = jobs_.gates[QStringLiteral("acc")].get();
    auto b = request(QStringLiteral("acc"), true, false, true, &second);
    auto c = request(QStringLiteral("acc"), false, true, true, &third);
    EXPECT_EQ(jobs_.started, QStringList{QStringLiteral("acc")});
    EXPECT_FALSE(first.done || second.done || third.done);
    gate->open();
    EXPECT_TRUE(first.done && second.done && third.done);
    EXPECT_EQ(jobs_.started.size(), 1);
}

TEST_F(CoordinatorTest, ThrottleCountsFromTheLastStart)
{
    // The starts fall at 0, 30, 31 and 32 s. The refusal at 29.9 s does not move the count, so
    // 30.0 s runs; the last step, at 33 s, is only one second after the forced start.
    const struct {
        std::chrono::milliseconds after;
        bool force;
        bool recovered;
        bool runs;
    } steps[] = {
        {0ms, false, false, true},         // never started
        {29'900ms, false, false, false},   // 29.9 s after the start
        {100ms, false, false, true},       // 30.0 s
        {1'000ms, false, true, true},      // network came back
        {1'000ms, true, false, true},      // manual refresh
        {1'000ms, false, false, false},
    };
    int expectedRuns = 0;
    for (const auto &step : steps) {
        clock_.advance(step.after);
        Outcome outcome;
        auto r = request(QStringLiteral("acc"), step.force, step.recovered, false, &outcome);
        expectedRuns += step.runs ? 1 : 0;
        // A throttled request completes too, it just starts no job.
        EXPECT_TRUE(outcome.done);
        EXPECT_EQ(jobs_.started.size(), expectedRuns) << step.after.count();
    }
}

TEST_F(CoordinatorTest, OfflineRunsNothingAndAQueuedTaskSkipsItsJob)
{
    // Three accounts hold every place; a fourth waits in the queue.
    std::vector<QCoro::Task<void>> requests;
    for (int i = 0; i < 3; ++i)
        requests.push_back(request(QStringLiteral("busy%1").arg(i), false, false, true));
    Outcome queued;
    requests.push_back(request(QStringLiteral("late"), false, false, true, &queued));
    EXPECT_EQ(jobs_.started.size(), 3);

    coordinator_.setOnline(false);
    Outcome offline;
    // Neither force nor recovered gets past being offline.
    requests.push_back(request(QStringLiteral("other"), true, true, true, &offline));
    EXPECT_TRUE(offline.done) << "completes at once";

    // The freed place goes to the queued task, which then ends without running its job.
    jobs_.gates[QStringLiteral("busy0")]->open();
    EXPECT_TRUE(queued.done);
    EXPECT_FALSE(jobs_.started.contains(QStringLiteral("late"))) << "skipped, since the network went away";
    EXPECT_FALSE(jobs_.started.contains(QStringLiteral("other")));

    // No start was recorded for the skipped task, so nothing throttles it once online.
    coordinator_.setOnline(true);
    requests.push_back(request(QStringLiteral("late")));
    EXPECT_TRUE(jobs_.started.contains(QStringLiteral("late")));
    jobs_.gates[QStringLiteral("busy1")]->open();
    jobs_.gates[QStringLiteral("busy2")]->open();
}

TEST_F(CoordinatorTest, AFailedJobFailsItsCallersAndReleasesTheAccount)
{
    jobs_.failWith = MailFailureCode::network;
    Outcome failed, joined;
    auto a = request(QStringLiteral("acc"), false, false, true, &failed);
    // This job has no gate, so if it ran it would fail at once; the caller instead shares the
    // first job's ending.
    auto b = request(QStringLiteral("acc"), false, false, false, &joined);
    jobs_.gates[QStringLiteral("acc")]->open();
    EXPECT_EQ(failed.failure, MailFailureCode::network);
    EXPECT_EQ(joined.failure, MailFailureCode::network);

    jobs_.failWith.reset();
    Outcome throttled, forced;
    // The clock stands still in this test, so only the forced request can start a second job.
    auto c = request(QStringLiteral("acc"), false, false, false, &throttled);
    EXPECT_EQ(jobs_.started.size(), 1) << "the throttle counts from the failed job's start";
    auto d = request(QStringLiteral("acc"), true, false, false, &forced);
    EXPECT_EQ(jobs_.started.size(), 2);
    EXPECT_TRUE(forced.done && !forced.failure);
}
