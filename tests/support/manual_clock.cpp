/*
 * Keeps scheduled timers in a list and fires them from within setNow, on the caller's stack, so no
 * event loop is involved. The handle that schedule returns owns the timer: destroying it marks the
 * entry cancelled, and the next round of setNow drops it.
 */
#include "support/manual_clock.h"

#include <algorithm>

namespace corvane::testing {

struct ManualClock::Entry {
    qint64 due = 0;
    qint64 interval = 0;
    bool repeating = false;
    bool cancelled = false;
    quint64 sequence = 0;
    std::function<void()> fire;
};

namespace {
class ManualTimer final : public ClockTimer {
public:
    explicit ManualTimer(std::weak_ptr<void> entry, bool *cancelled) : entry_(std::move(entry)), cancelled_(cancelled) {}
    ~ManualTimer() override
    {
        // cancelled_ points into the entry, so it may be written only while the entry lives; a
        // one-shot that has fired may be gone already.
        if (!entry_.expired())
            *cancelled_ = true;
    }

private:
    std::weak_ptr<void> entry_;
    bool *cancelled_;
};
} // namespace

ManualClock::ManualClock(QDateTime start) : now_(std::move(start)) {}

std::unique_ptr<ClockTimer> ManualClock::schedule(std::chrono::milliseconds delay, bool repeating,
                                                  std::function<void()> onFire)
{
    auto entry = std::make_shared<Entry>();
    entry->due = now_.toMSecsSinceEpoch() + delay.count();
    // At least 1 ms, or a repeating timer with no delay would stay due and setNow would never end.
    entry->interval = std::max<qint64>(delay.count(), 1);
    entry->repeating = repeating;
    entry->sequence = sequence_++;
    entry->fire = std::move(onFire);
    entries_.push_back(entry);
    return std::make_unique<ManualTimer>(entry, &entry->cancelled);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    setNow(now_.addMSecs(by.count()));
}

void ManualClock::setNow(const QDateTime &instant)
{
    const qint64 target = instant.toMSecsSinceEpoch();
    for (;;) {
        std::erase_if(entries_, [](const auto &entry) { return entry->cancelled; });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto &a, const auto &b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        if (next == entries_.end() || (*next)->due > target)
            break;
        // Holds the entry itself, as the callback may schedule timers and so invalidate the
        // iterator.
        const auto entry = *next;
        now_ = QDateTime::fromMSecsSinceEpoch(entry->due, Qt::UTC);
        // Settled before the callback runs, so a nested advance does not fire the same occurrence
        // again. A 10 ms repeating timer advanced by 35 ms fires at 10, 20 and 30.
        if (entry->repeating)
            entry->due += entry->interval;
        else
            entry->cancelled = true;
        entry->fire();
    }
    now_ = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
}

} // namespace corvane::testing
