#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

// One running operation that any number of callers await; each gets the same result or the same
// exception. The operation runs to its end even when every awaiting caller has gone away.
template <typename T>
class SharedTask {
    struct Unit {};
    using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // Holds a plain pointer: g++ 12 may destroy a co_await operand with a non-trivial destructor
    // twice, and the caller keeps the state alive anyway.
    struct Awaiter {
        State *state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> waiting) { state->waiters.push_back(waiting); }
        void await_resume() const noexcept {}
    };

public:
    explicit SharedTask(QCoro::Task<T> task) : state_(std::make_shared<State>())
    {
        drive(std::move(task), state_);
    }

    bool isDone() const { return state_->done; }

    QCoro::Task<T> result() const
    {
        auto state = state_;
        co_await Awaiter{state.get()};
        if (state->error)
            std::rethrow_exception(state->error);
        // Every caller gets a copy: QCoro moves from a non-const lvalue given to co_return.
        if constexpr (!std::is_void_v<T>)
            co_return std::as_const(*state->value);
    }

private:
    static QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        const auto waiters = std::move(state->waiters);
        for (auto waiting : waiters)
            waiting.resume();
    }

    std::shared_ptr<State> state_;
};

} // namespace corvane
