#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

// A pending timer; destroying it cancels it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
};

// The one source of time and timers. Everything that waits or measures intervals takes a Clock,
// so tests can drive throttles and windows without sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    // Now, as a UTC instant.
    virtual QDateTime now() const = 0;

    // Calls onFire after `delay`, and then every `delay` again when `repeating`, until the
    // returned timer is destroyed. onFire runs on the event loop, never inside this call.
    virtual std::unique_ptr<ClockTimer> schedule(std::chrono::milliseconds delay, bool repeating,
                                                 std::function<void()> onFire) = 0;

    // Resumes after `delay` on this clock.
    QCoro::Task<void> sleep(std::chrono::milliseconds delay);

    // The wall clock with Qt timers.
    static Clock &system();
};

} // namespace corvane
