/*
 * Provides the system clock on Qt timers and builds sleep() on schedule(), so a sleep on any Clock
 * follows that clock's own timers.
 */
#include "core/clock.h"

#include <QTimer>

#include <coroutine>

namespace corvane {

namespace {

class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(std::chrono::milliseconds delay, bool repeating, std::function<void()> onFire)
    {
        timer_.setSingleShot(!repeating);
        // Qt's default coarse timers may be off by about 5 percent of the interval.
        timer_.setTimerType(Qt::PreciseTimer);
        // With the timer itself as context, the connection ends when this object is destroyed, so
        // onFire is not called afterwards.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(onFire));
        timer_.start(delay);
    }

private:
    QTimer timer_;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<ClockTimer> schedule(std::chrono::milliseconds delay, bool repeating,
                                         std::function<void()> onFire) override
    {
        return std::make_unique<QtClockTimer>(delay, repeating, std::move(onFire));
    }
};

struct SleepAwaiter {
    Clock &clock;
    std::chrono::milliseconds delay;
    std::unique_ptr<ClockTimer> timer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The timer is kept in the awaiter, which lives in the suspended frame; dropping it here
        // would cancel the wake-up and leave the coroutine waiting.
        timer = clock.schedule(delay, false, [waiting] { waiting.resume(); });
    }
    void await_resume() noexcept {}
};

} // namespace

QCoro::Task<void> Clock::sleep(std::chrono::milliseconds delay)
{
    co_await SleepAwaiter{*this, delay, nullptr};
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace corvane
