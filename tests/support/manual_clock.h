#pragma once

#include "core/clock.h"

#include <memory>
#include <vector>

namespace corvane::testing {

// A clock that moves only when told to; timers fire, in due order, as time is advanced.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'790'000'000'000, Qt::UTC));

    QDateTime now() const override { return now_; }
    std::unique_ptr<ClockTimer> schedule(std::chrono::milliseconds delay, bool repeating,
                                         std::function<void()> onFire) override;

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime &instant);

private:
    struct Entry;
    QDateTime now_;
    std::vector<std::shared_ptr<Entry>> entries_;
    quint64 sequence_ = 0;
};

} // namespace corvane::testing
