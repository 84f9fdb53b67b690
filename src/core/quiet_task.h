#pragma once

#include <QCoroTask>

namespace corvane {

// Lets `task` run to its end with nobody waiting for it, for the commands whose failures the
// screens ignore or have already reported through their own state.
inline void runQuietly(QCoro::Task<void> task)
{
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (...) {
        }
    }(std::move(task));
}

} // namespace corvane
