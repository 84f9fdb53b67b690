#pragma once

#include "core/task_outcome.h"

#include <QEventLoop>

namespace corvane::testing {

// How long a test waits for a fact (a page shown, a file written, a peer's answer) before it calls
// the fact missing. Long on purpose: a loaded two-core machine running sanitizer builds can take
// seconds for what an idle one does at once, and a passing test never waits it out.
inline constexpr int patience = 60'000;

// Runs the event loop until `task` ends, then returns its value or rethrows its failure.
// (QCoro::waitFor never returns when the task fails.)
template <typename T>
T wait(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    auto settling = settleInto<T>(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        QObject::connect(&outcome->settled, &OneShotSignal::wake, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return outcome->take();
}

} // namespace corvane::testing
