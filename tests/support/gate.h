#pragma once

#include <coroutine>
#include <vector>

namespace corvane::testing {

// Holds every coroutine that waits on it until it is opened.
class Gate {
public:
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->open_; }
        void await_suspend(std::coroutine_handle<> waiting) { gate->waiters_.push_back(waiting); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{this}; }
    bool hasWaiters() const { return !waiters_.empty(); }
    void open()
    {
        open_ = true;
        const auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto waiting : waiters)
            waiting.resume();
    }
    // Lets the coroutines now waiting go on, and keeps stopping later ones.
    void releaseWaiting()
    {
        const auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto waiting : waiters)
            waiting.resume();
    }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

} // namespace corvane::testing
