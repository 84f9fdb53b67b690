#pragma once

#include "core/task_outcome.h"

#include <QEventLoop>

namespace corvane::testing {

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
