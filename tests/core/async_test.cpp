/*
 * Checks a task that several callers await and a clock that moves only when told to, so a
 * five-second delay passes without real waiting. The sharing tests start coroutines that write
 * their outcome through pointers, and the checks then read those variables. Whatever falls due
 * completes inside the call that advances the clock, so no event loop runs and the checks can
 * follow at once.
 */
#include "core/mail_failure.h"
#include "support/qt_printers.h"
#include "core/shared_task.h"
#include "support/manual_clock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::ManualClock;

namespace {

QCoro::Task<int> countedAfter(Clock &clock, int *runs, std::chrono::milliseconds delay, bool fail)
{
    // Counted before the first suspension, so the number shows how often the body was started,
    // even when it later throws.
    ++*runs;
    co_await clock.sleep(delay);
    if (fail)
        throw MailFailure(MailFailureCode::network);
    co_return 42;
}

// The shared task is taken by value, so the coroutine keeps its own handle while suspended; both
// pointers must stay valid until it ends.
QCoro::Task<void> awaitInto(SharedTask<int> shared, std::optional<int> *value, std::optional<MailFailureCode> *failure)
{
    try {
        *value = co_await shared.result();
    } catch (const MailFailure &error) {
        *failure = error.code();
    }
}

} // namespace

TEST(SharedTask, EveryCallerGetsTheOneResult)
{
    for (const bool fail : {false, true}) {
        ManualClock clock;
        int runs = 0;
        SharedTask<int> shared(countedAfter(clock, &runs, 5s, fail));
        std::optional<int> first, second;
        std::optional<MailFailureCode> firstFailure, secondFailure;
        auto a = awaitInto(shared, &first, &firstFailure);
        auto b = awaitInto(shared, &second, &secondFailure);
        EXPECT_FALSE(shared.isDone());

        clock.advance(4999ms);
        EXPECT_FALSE(first || firstFailure);
        clock.advance(1ms);

        EXPECT_TRUE(shared.isDone());
        EXPECT_EQ(runs, 1);
        if (fail) {
            EXPECT_EQ(firstFailure, MailFailureCode::network);
            EXPECT_EQ(secondFailure, MailFailureCode::network);
        } else {
            EXPECT_EQ(first, 42);
            EXPECT_EQ(second, 42);
        }

        // A caller arriving after the end gets the same outcome at once.
        std::optional<int> late;
        std::optional<MailFailureCode> lateFailure;
        auto c = awaitInto(shared, &late, &lateFailure);
        EXPECT_EQ(fail ? std::optional<int>() : std::optional<int>(42), late);
        EXPECT_EQ(runs, 1);
    }
}

TEST(ManualClock, TimersFireInDueOrderAndStopWhenDestroyed)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    QList<QString> fired;
    auto repeating = clock.schedule(5s, true, [&] { fired.append(QStringLiteral("r@%1").arg(start.msecsTo(clock.now()))); });
    auto once = clock.schedule(7s, false, [&] { fired.append(QStringLiteral("o@%1").arg(start.msecsTo(clock.now()))); });
    auto cancelled = clock.schedule(6s, false, [&] { fired.append(QStringLiteral("never")); });
    cancelled.reset();

    // One jump crosses three due times, yet each callback reads the clock at its own: 5000, 7000
    // and 10000 ms, not 12000. The next repeat would be at 15000, which the reset below prevents.
    clock.advance(12s);
    EXPECT_EQ(fired, (QList<QString>{"r@5000", "o@7000", "r@10000"}));
    repeating.reset();
    clock.advance(10s);
    EXPECT_EQ(fired.size(), 3);
    EXPECT_EQ(start.msecsTo(clock.now()), 22000);
}

namespace {
QCoro::Task<QString> text()
{
    co_return QStringLiteral("shared text");
}
QCoro::Task<void> appendResult(SharedTask<QString> shared, QStringList *into)
{
    into->append(co_await shared.result());
}
} // namespace

TEST(SharedTask, EveryCallerGetsItsOwnCopy)
{
    SharedTask<QString> shared(text());
    QStringList results;
    auto a = appendResult(shared, &results);
    auto b = appendResult(shared, &results);
    // Had the first caller moved the result out, the second would have appended an empty string.
    EXPECT_EQ(results, (QStringList{"shared text", "shared text"}));
}
