#pragma once

#include "core/one_shot_signal.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

// How a task ended, kept for whoever looks later: its value or its failure, and a wake-up.
template <typename T>
struct TaskOutcome {
    OneShotSignal settled;
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;

    // The value, or the failure rethrown.
    T take()
    {
        if (failure)
            std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*value);
    }
};

// Runs `task` to its end and records how it ended; never raises.
template <typename T>
QCoro::Task<void> settleInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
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

} // namespace corvane
