#include "sync/mail_sync_coordinator.h"

namespace corvane {

// Waits for one of the running places; taken at once when one is free and nobody is queued.
struct MailSyncCoordinator::Slot {
    MailSyncCoordinator *coordinator;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting)
    {
        if (coordinator->waiting_.empty() && coordinator->running_ < kMaximumRunning) {
            ++coordinator->running_;
            return false;
        }
        coordinator->waiting_.push_back(waiting);
        return true;
    }
    void await_resume() const noexcept {}
};

MailSyncCoordinator::MailSyncCoordinator(Clock &clock) : clock_(clock) {}

QCoro::Task<void> MailSyncCoordinator::refreshAccount(QString accountId, Job job, bool force, bool networkRecovered)
{
    if (const auto found = inFlight_.constFind(accountId); found != inFlight_.constEnd()) {
        const auto operation = *found;
        co_await (*operation)->result();
        co_return;
    }
    const auto last = lastStart_.constFind(accountId);
    const bool due = force || networkRecovered || last == lastStart_.constEnd() ||
                     last->msecsTo(clock_.now()) >= kMinimumInterval.count();
    if (!online_ || !due)
        co_return;

    // Recorded before the task starts: a job that finishes at once must find its own entry.
    auto operation = std::make_shared<Operation>();
    inFlight_.insert(accountId, operation);
    operation->emplace(runTask(accountId, std::move(job), operation));
    co_await (*operation)->result();
}

QCoro::Task<void> MailSyncCoordinator::runTask(QString accountId, Job job, std::shared_ptr<Operation> operation)
{
    co_await Slot{this};
    std::exception_ptr failure;
    // The network may have gone while the task was queued: then the job is skipped.
    if (online_) {
        lastStart_.insert(accountId, clock_.now());
        try {
            co_await job();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (inFlight_.value(accountId) == operation)
        inFlight_.remove(accountId);
    --running_;
    pump();
    if (failure)
        std::rethrow_exception(failure);
}

void MailSyncCoordinator::pump()
{
    while (running_ < kMaximumRunning && !waiting_.empty()) {
        ++running_;
        const auto next = waiting_.front();
        waiting_.pop_front();
        next.resume();
    }
}

} // namespace corvane
