#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace corvane::testing {

namespace detail {

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    QEventLoop *loop = nullptr;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, Outcome<T> *outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace detail

// Runs the event loop until `task` ends, then returns its value or rethrows its failure.
// (QCoro::waitFor never returns when the task fails.)
template <typename T>
T wait(QCoro::Task<T> task)
{
    detail::Outcome<T> outcome;
    QEventLoop loop;
    auto settling = detail::settle(std::move(task), &outcome);
    if (!outcome.done) {
        outcome.loop = &loop;
        loop.exec();
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace corvane::testing
