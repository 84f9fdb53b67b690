#pragma once

#include "core/one_shot_signal.h"

#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

// The time limit ran out before the task ended.
class TimeoutError : public std::exception {
public:
    const char *what() const noexcept override { return "timeout"; }
};

namespace detail {

template <typename T>
struct TimeoutOutcome {
    OneShotSignal settled; // by the task's end or by the time limit, whichever comes first
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <typename T>
QCoro::Task<void> runRace(QCoro::Task<T> task, std::shared_ptr<TimeoutOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
    outcome->settled.fire();
}

} // namespace detail

// The task's result, or TimeoutError once `limit` has passed. A task that loses the race runs
// on to its end in the background; its result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto outcome = std::make_shared<detail::TimeoutOutcome<T>>();
    auto running = detail::runRace<T>(std::move(task), outcome);
    QTimer::singleShot(limit, &outcome->settled, [settled = &outcome->settled] { settled->fire(); });
    auto settling = outcome->settled.wait();
    co_await std::move(settling);
    if (!outcome->done)
        throw TimeoutError();
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome->value);
}

} // namespace corvane
