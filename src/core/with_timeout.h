#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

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

class TimeoutRace : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr failure;
Q_SIGNALS:
    void finished();
};

template <typename T>
struct TimeoutOutcome {
    TimeoutRace race;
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
        outcome->race.failure = std::current_exception();
    }
    outcome->race.done = true;
    Q_EMIT outcome->race.finished();
}

} // namespace detail

// The task's result, or TimeoutError once `limit` has passed. A task that loses the race runs
// on to its end in the background; its result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto outcome = std::make_shared<detail::TimeoutOutcome<T>>();
    auto running = detail::runRace<T>(std::move(task), outcome);
    if (!outcome->race.done) {
        // Awaited in place: a signal awaiter must not be moved once it exists.
        auto waiting = qCoro(&outcome->race, &detail::TimeoutRace::finished, limit);
        co_await waiting;
    }
    if (!outcome->race.done)
        throw TimeoutError();
    if (outcome->race.failure)
        std::rethrow_exception(outcome->race.failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome->value);
}

} // namespace corvane
