/*
 * Tests the usage ledger's day boundaries, its stored JSON, its clean-up of damaged counts and the
 * queueing of recordings. The fixture puts a stepped store, which logs calls and can fail writes,
 * between the ledger and a real preferences file. Tests seed and read that file directly, so their
 * own access stays out of the log. Times are given in UTC while the expected days are those of
 * China, eight hours ahead, so a late UTC evening counts under the next date.
 */
#include "analytics/mail_usage.h"

#include "core/errors.h"
#include "core/json.h"
#include "platform/key_value_store.h"
#include "support/app_config_dir.h"
#include "support/manual_clock.h"
#include "support/stepped_key_value_store.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::SteppedKeyValueStore;
using testing::wait;

const QString kCountsKey = QStringLiteral("mail.analytics.local_counts.v1");

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

class MailUsageLedgerTest : public testing::AppConfigDirTest {
protected:
    void SetUp() override
    {
        AppConfigDirTest::SetUp();
        file_ = FileKeyValueStore::open(dir_.filePath(QStringLiteral("preferences.json")));
        store_ = std::make_shared<SteppedKeyValueStore>(file_);
        ledger_ = std::make_unique<MailUsageLedger>(store_, clock_);
    }

    // The marker tells a key that was never written from one that holds empty text.
    QString stored() { return wait(file_->readString(kCountsKey)).value_or(QStringLiteral("<absent>")); }
    void store(const QString &text) { wait(file_->writeString(kCountsKey, text)); }

    testing::ManualClock clock_;
    std::shared_ptr<KeyValueStore> file_;
    std::shared_ptr<SteppedKeyValueStore> store_;
    std::unique_ptr<MailUsageLedger> ledger_;
};

TEST(MailUsageDayTest, DaysAreChinaStandardTimeDays)
{
    // The second and third rows sit on either side of midnight: 15:59:59 UTC is 23:59:59 in China,
    // and one second later the next day begins. The year 999 shows that the day text keeps its
    // four-digit year.
    const struct {
        QDateTime time;
        const char *day;
    } cases[] = {
        {utc("2026-03-01T23:30:00Z"), "2026-03-02"},
        {utc("2026-03-01T15:59:59Z"), "2026-03-01"},
        {utc("2026-03-01T16:00:00Z"), "2026-03-02"},
        {utc("2026-12-31T16:00:00Z"), "2027-01-01"},
        {utc("0999-06-01T00:00:00Z"), "0999-06-01"},
        // The device's zone does not matter: 20:00 at UTC-5 is 01:00 UTC, 09:00 in China.
        {QDateTime(QDate(2026, 3, 1), QTime(20, 0), QTimeZone(-5 * 3600)), "2026-03-02"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailUsageLedger::shanghaiDay(c.time), QString::fromLatin1(c.day)) << c.day;
    EXPECT_EQ(MailUsageLedger::shanghaiTime(utc("2026-03-01T23:30:00Z")).time(), QTime(7, 30));
}

TEST_F(MailUsageLedgerTest, CountsUnderTheDayOfChinaStandardTime)
{
    // The first recording passes no time and so takes the clock's, 07:30 on 2 March in China. The
    // search falls at 23:59 on 1 March and the last launch at 09:00 on 2 March, which makes two
    // launches on the second day.
    clock_.setNow(utc("2026-03-01T23:30:00Z"));
    wait(ledger_->record(MailUsageEvent::launch));
    wait(ledger_->record(MailUsageEvent::searchOpen, utc("2026-03-01T15:59:00Z")));
    wait(ledger_->record(MailUsageEvent::launch, utc("2026-03-02T01:00:00Z")));
    EXPECT_EQ(stored(), QStringLiteral(R"({"2026-03-01":{"search_ui_count":1},"2026-03-02":{"launch_count":2}})"));
}

TEST_F(MailUsageLedgerTest, RecordingsStartedTogetherAllCount)
{
    store(QStringLiteral(R"({"2026-03-02":{"compose_count":4}})"));
    const QDateTime time = utc("2026-03-01T23:30:00Z");
    // The three are started before the first is awaited. Had they read the stored 4 together, each
    // would have written 5 and two counts would be lost; run in turn they reach 7.
    auto first = ledger_->record(MailUsageEvent::composeOpen, time);
    auto second = ledger_->record(MailUsageEvent::composeOpen, time);
    auto third = ledger_->record(MailUsageEvent::composeOpen, time);
    wait(std::move(first));
    wait(std::move(second));
    wait(std::move(third));
    EXPECT_EQ(stored(), QStringLiteral(R"({"2026-03-02":{"compose_count":7}})"));
    // Each read-modify-write ran alone.
    EXPECT_EQ(store_->calls, QStringList({QStringLiteral("read ") + kCountsKey, QStringLiteral("write ") + kCountsKey,
                                          QStringLiteral("read ") + kCountsKey, QStringLiteral("write ") + kCountsKey,
                                          QStringLiteral("read ") + kCountsKey, QStringLiteral("write ") + kCountsKey}));
}

TEST_F(MailUsageLedgerTest, KeepsTheThirtyLatestDays)
{
    const QDateTime first = utc("2026-01-20T04:00:00Z");
    // Offsets 30 to 0 make 31 days, from 20 January to 19 February. The oldest is recorded last
    // and is still the one dropped, so the limit goes by date and not by time of recording.
    for (int day = 30; day >= 0; --day) // newest first: the order kept is that of the days
        wait(ledger_->record(MailUsageEvent::launch, first.addDays(day)));
    const Json counts = Json::parse(toUtf8String(stored()));
    ASSERT_EQ(counts.size(), 30u);
    EXPECT_EQ(counts.begin().key(), "2026-01-21");
    EXPECT_EQ((--counts.end()).key(), "2026-02-19");
    EXPECT_FALSE(counts.contains("2026-01-20"));
}

TEST_F(MailUsageLedgerTest, DropsBadCountersAndKeepsTheRest)
{
    // The negative launch count is dropped and counting restarts at 1; the unknown name and the
    // fraction go as well, while the valid 2 stays. A day left without counters remains as an
    // empty object, but a day whose value is no object disappears.
    store(QStringLiteral(R"({"2026-03-02":{"launch_count":-1,"compose_count":2,"other_count":5,)"
                         R"("search_ui_count":1.5},"2026-02-01":{"launch_count":-3},"2026-02-02":7})"));
    wait(ledger_->record(MailUsageEvent::launch, utc("2026-03-01T23:30:00Z")));
    EXPECT_EQ(stored(), QStringLiteral(R"({"2026-02-01":{},"2026-03-02":{"compose_count":2,"launch_count":1}})"));
}

TEST_F(MailUsageLedgerTest, StoredValuesOfAnotherShapeStartAfresh)
{
    // These are valid JSON but not objects, so the ledger replaces them instead of failing, unlike
    // the unparsable text in the next test.
    const char *shapes[] = {"[1,2]", "3", "\"text\""};
    for (const char *shape : shapes) {
        store(QString::fromLatin1(shape));
        wait(ledger_->record(MailUsageEvent::searchOpen, utc("2026-03-01T10:00:00Z")));
        EXPECT_EQ(stored(), QStringLiteral(R"({"2026-03-01":{"search_ui_count":1}})")) << shape;
    }
}

TEST_F(MailUsageLedgerTest, TextThatIsNotJsonFailsEveryRecordingUntilReplaced)
{
    store(QStringLiteral("{not json"));
    auto first = ledger_->record(MailUsageEvent::launch, utc("2026-03-01T10:00:00Z"));
    // Queued behind a recording that fails, this one must still run and report its own error. The
    // unreadable text is left as it was, and the same ledger works again once the text is
    // replaced.
    auto second = ledger_->record(MailUsageEvent::composeOpen, utc("2026-03-01T10:00:00Z"));
    EXPECT_THROW(wait(std::move(first)), FormatError);
    EXPECT_THROW(wait(std::move(second)), FormatError);
    EXPECT_EQ(stored(), QStringLiteral("{not json"));

    store(QStringLiteral("{}"));
    wait(ledger_->record(MailUsageEvent::composeOpen, utc("2026-03-01T10:00:00Z")));
    EXPECT_EQ(stored(), QStringLiteral(R"({"2026-03-01":{"compose_count":1}})"));
}

TEST_F(MailUsageLedgerTest, AFailedWriteDoesNotStopLaterRecordings)
{
    // Only the first write fails. The final count of 1 shows that the later recording started from
    // what was really stored, without the lost launch.
    store_->failingWrites[kCountsKey] = 1;
    auto failing = ledger_->record(MailUsageEvent::launch, utc("2026-03-01T10:00:00Z"));
    auto later = ledger_->record(MailUsageEvent::launch, utc("2026-03-01T10:00:00Z"));
    EXPECT_THROW(wait(std::move(failing)), KeyValueStoreError);
    wait(std::move(later));
    EXPECT_EQ(stored(), QStringLiteral(R"({"2026-03-01":{"launch_count":1}})"));
}

TEST_F(MailUsageLedgerTest, QueuedRecordingsOutliveTheLedger)
{
    auto recording = ledger_->record(MailUsageEvent::launch, utc("2026-03-01T10:00:00Z"));
    auto another = ledger_->record(MailUsageEvent::launch, utc("2026-03-01T10:00:00Z"));
    // Destroyed before either recording is awaited; both must still finish, so they may not depend
    // on the ledger object staying alive.
    ledger_.reset();
    wait(std::move(recording));
    wait(std::move(another));
    EXPECT_EQ(stored(), QStringLiteral(R"({"2026-03-01":{"launch_count":2}})"));
}

TEST_F(MailUsageLedgerTest, OpensOnTheAppStoreAndNotWithoutIt)
{
    {
        // The inner block ends the ledger's life before the file is read directly.
        auto ledger = MailUsageLedger::open(clock_);
        wait(ledger->record(MailUsageEvent::launch, utc("2026-03-01T10:00:00Z")));
    }
    QFile file(preferencesFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("launch_count"));
    file.close();

    // A preferences file that cannot be read makes the store, and so the ledger, unavailable.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{broken");
    file.close();
    // The failure must come from open itself, before anything is recorded.
    EXPECT_THROW(MailUsageLedger::open(clock_), KeyValueStoreError);
}

} // namespace
} // namespace corvane
