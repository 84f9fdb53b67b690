#pragma once

#include "core/task_outcome.h"

#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>

namespace corvane {

// The time limit ran out before the task ended.
class TimeoutError : public std::exception {
public:
    const char *what() const noexcept override { return "timeout"; }
};

// The task's result, or TimeoutError once `limit` has passed. A task that loses the race runs
// on to its end in the background; its result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    auto running = settleInto<T>(std::move(task), outcome);
    // The same wake-up serves the task's end and the time limit, whichever comes first.
    QTimer::singleShot(limit, &outcome->settled, [settled = &outcome->settled] { settled->fire(); });
    auto settling = outcome->settled.wait();
    co_await std::move(settling);
    if (!outcome->done)
        throw TimeoutError();
    co_return outcome->take();
}

} // namespace corvane
