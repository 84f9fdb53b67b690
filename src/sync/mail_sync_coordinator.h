#pragma once

#include "core/clock.h"
#include "core/shared_task.h"

#include <QHash>
#include <QString>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Decides whether and when an account's refresh job runs: at most three at a time in arrival
// order, one shared run per account, and at most one start per account every 30 seconds unless
// forced or the network has just come back. Runs nothing while offline.
class MailSyncCoordinator {
public:
    using Job = std::function<QCoro::Task<void>()>;

    static constexpr int kMaximumRunning = 3;
    static constexpr std::chrono::milliseconds kMinimumInterval{30'000};

    explicit MailSyncCoordinator(Clock &clock = Clock::system());

    // Completes when the account's job has finished (with its failure), or at once when no job
    // is run. A request while the account's job is queued or running joins that job.
    QCoro::Task<void> refreshAccount(QString accountId, Job job, bool force, bool networkRecovered);

    bool isOnline() const { return online_; }
    void setOnline(bool online) { online_ = online; }

private:
    using Operation = std::optional<SharedTask<void>>;
    struct Slot;

    QCoro::Task<void> runTask(QString accountId, Job job, std::shared_ptr<Operation> operation);
    void pump();

    Clock &clock_;
    bool online_ = true;
    int running_ = 0;
    std::deque<std::coroutine_handle<>> waiting_;
    QHash<QString, std::shared_ptr<Operation>> inFlight_;
    QHash<QString, QDateTime> lastStart_;
};

} // namespace corvane
