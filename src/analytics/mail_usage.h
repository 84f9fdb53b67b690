#pragma once

#include "core/task_chain.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>

namespace corvane {

class Clock;
class KeyValueStore;

// What the ledger counts, each under its counter key.
enum class MailUsageEvent { launch, composeOpen, searchOpen };

// "launch_count", "compose_count", "search_ui_count".
QString mailUsageCounterKey(MailUsageEvent event);

// Per-day counts of starts and of compose and search page openings on this device, kept for the
// 30 latest days in the preferences store and never sent or shown. Days are those of China
// Standard Time, whatever the device's time zone.
class MailUsageLedger {
public:
    // The ledger on the app's preferences store; fails with KeyValueStoreError when that store
    // is unavailable (the app then runs without one).
    static std::unique_ptr<MailUsageLedger> open(Clock &clock);
    MailUsageLedger(std::shared_ptr<KeyValueStore> store, Clock &clock);

    // Counts `event` now.
    QCoro::Task<void> record(MailUsageEvent event);
    // Counts `event` on the day of `time`. Recordings run one at a time in call order; a failed
    // one (for instance over a stored value that is not JSON) fails only itself.
    QCoro::Task<void> record(MailUsageEvent event, QDateTime time);

    // `time` as UTC moved forward by eight hours, so that its date and clock fields read as
    // China Standard Time.
    static QDateTime shanghaiTime(const QDateTime &time);
    // The China Standard Time date of `time` as "yyyy-MM-dd".
    static QString shanghaiDay(const QDateTime &time);

private:
    std::shared_ptr<KeyValueStore> store_;
    Clock &clock_;
    TaskChain recordings_;
};

} // namespace corvane
