#pragma once

#include "core/shared_task.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace corvane {

// Runs operations strictly one at a time, in the order they were added. A failed operation
// fails only its own caller and does not stop the ones after it. Operations that are still
// queued when the chain goes away run to their end all the same.
class TaskChain {
public:
    // Starts `step` once every operation added before it has ended, and completes as the step
    // does, its failure included. `step` must not depend on the chain's owner still living.
    QCoro::Task<void> append(std::function<QCoro::Task<void>()> step)
    {
        auto next = std::make_shared<SharedTask<void>>(runAfter(tail_, std::move(step)));
        tail_ = next;
        return next->result();
    }

private:
    static QCoro::Task<void> runAfter(std::shared_ptr<SharedTask<void>> previous,
                                      std::function<QCoro::Task<void>()> step)
    {
        if (previous) {
            try {
                auto waiting = previous->result();
                co_await std::move(waiting);
            } catch (...) {
                // The earlier operation's caller sees its failure; the chain goes on.
            }
        }
        // Nothing waits on the finished operation any more: let it go, so that a long chain
        // does not keep every earlier step alive.
        previous.reset();
        auto running = step();
        co_await std::move(running);
    }

    std::shared_ptr<SharedTask<void>> tail_;
};

} // namespace corvane
