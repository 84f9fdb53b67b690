#include "analytics/mail_usage.h"

#include "core/clock.h"
#include "core/json.h"
#include "platform/key_value_store.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace corvane {
namespace {

const QString kCountsKey = QStringLiteral("mail.analytics.local_counts.v1");
constexpr qint64 kChinaStandardTimeOffsetSeconds = 8 * 60 * 60;
constexpr std::size_t kDaysKept = 30;

bool isCounterKey(const std::string &key)
{
    return key == "launch_count" || key == "compose_count" || key == "search_ui_count";
}

// Day key to {counter key: count}. Days of another shape are dropped; within a day only the
// three counters with whole non-negative counts stay, and a day stays even when none does.
// Malformed text is a FormatError.
Json decodeCounts(const std::optional<QString> &text)
{
    Json counts = Json::object();
    if (!text)
        return counts;
    const Json stored = parseJson(*text);
    if (!stored.is_object())
        return counts;
    for (const auto &[day, counters] : stored.items()) {
        if (!counters.is_object())
            continue;
        Json kept = Json::object();
        for (const auto &[key, count] : counters.items()) {
            const bool wholeNonNegative = count.is_number_unsigned() ||
                                          (count.is_number_integer() && count.get<qint64>() >= 0);
            if (isCounterKey(key) && wholeNonNegative)
                kept[key] = count;
        }
        counts[day] = std::move(kept);
    }
    return counts;
}

// Adds one to `key`, holding at the largest count the JSON form keeps exactly.
void increment(Json &counters, const std::string &key)
{
    const std::uint64_t count = counters.contains(key) ? counters.at(key).get<std::uint64_t>() : 0;
    counters[key] = count == std::numeric_limits<std::uint64_t>::max() ? count : count + 1;
}

// The counts with their days in ascending order, the latest `kDaysKept` of them.
Json latestDays(const Json &counts)
{
    std::vector<std::string> days;
    for (const auto &entry : counts.items())
        days.push_back(entry.key());
    std::sort(days.begin(), days.end());
    const std::size_t dropped = days.size() > kDaysKept ? days.size() - kDaysKept : 0;
    Json kept = Json::object();
    for (std::size_t i = dropped; i < days.size(); ++i)
        kept[days[i]] = counts.at(days[i]);
    return kept;
}

QCoro::Task<void> recordNow(std::shared_ptr<KeyValueStore> store, MailUsageEvent event, QDateTime time)
{
    const std::string day = toUtf8String(MailUsageLedger::shanghaiDay(time));
    auto reading = store->readString(kCountsKey);
    Json counts = decodeCounts(co_await std::move(reading));
    Json counters = counts.contains(day) ? counts.at(day) : Json::object();
    increment(counters, toUtf8String(mailUsageCounterKey(event)));
    counts[day] = std::move(counters);
    auto writing = store->writeString(kCountsKey, fromUtf8String(latestDays(counts).dump()));
    co_await std::move(writing);
}

} // namespace

QString mailUsageCounterKey(MailUsageEvent event)
{
    switch (event) {
    case MailUsageEvent::launch:
        return QStringLiteral("launch_count");
    case MailUsageEvent::composeOpen:
        return QStringLiteral("compose_count");
    case MailUsageEvent::searchOpen:
        return QStringLiteral("search_ui_count");
    }
    Q_UNREACHABLE();
}

std::unique_ptr<MailUsageLedger> MailUsageLedger::open(Clock &clock)
{
    return std::make_unique<MailUsageLedger>(FileKeyValueStore::openAppStore(), clock);
}

MailUsageLedger::MailUsageLedger(std::shared_ptr<KeyValueStore> store, Clock &clock)
    : store_(std::move(store)), clock_(clock)
{
}

QCoro::Task<void> MailUsageLedger::record(MailUsageEvent event)
{
    return record(event, clock_.now());
}

QCoro::Task<void> MailUsageLedger::record(MailUsageEvent event, QDateTime time)
{
    // The step holds the store, not the ledger, so a recording still queued outlives it safely.
    return recordings_.append([store = store_, event, time] { return recordNow(store, event, time); });
}

QDateTime MailUsageLedger::shanghaiTime(const QDateTime &time)
{
    return time.toUTC().addSecs(kChinaStandardTimeOffsetSeconds);
}

QString MailUsageLedger::shanghaiDay(const QDateTime &time)
{
    return shanghaiTime(time).date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace corvane
