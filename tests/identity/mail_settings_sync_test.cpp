#include "identity/mail_settings_sync.h"

#include "core/errors.h"
#include "support/account_service.h"
#include "support/gate.h"
#include "support/manual_clock.h"
#include "support/memory_session_store.h"
#include "support/qt_printers.h"
#include "support/wait.h"
#include "core/quiet_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using Status = MailSettingsSyncStatus;
using namespace std::chrono_literals;

const QString kUser = QStringLiteral("alice");
const QString kSyncPath = QStringLiteral("/api/account/mail/sync");
const QString kMappingA = QStringLiteral("3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

template <typename Condition>
bool eventually(Condition condition)
{
    QDeadlineTimer deadline(15'000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return condition();
}

// A state store whose reads can be made to fail, as a damaged preferences file would, and whose
// writes can be held at a gate, as a slow disk would hold them.
class FlakyStateStore final : public MailSyncStateStore {
public:
    MemoryMailSyncStateStore inner;
    bool failReads = false;
    int writes = 0;
    Gate *holdWrites = nullptr;

    QCoro::Task<std::optional<Json>> read(QString user) override
    {
        if (failReads)
            throw FormatError(QStringLiteral("damaged"));
        return inner.read(user);
    }
    QCoro::Task<void> write(QString user, Json state) override
    {
        ++writes;
        if (holdWrites)
            co_await holdWrites->wait();
        auto writing = inner.write(user, state);
        co_await std::move(writing);
    }
};

// One device: its own session, sync state, preferences and accounts, over the shared service.
struct Device {
    Device(AccountService &service, ManualClock &clock, const QString &address)
        : client(std::make_shared<CorvaneAccountClient>(sessions, service.clientOptions())),
          identity(std::make_unique<MailCorvaneAccount>(client))
    {
        accounts.append(MailViewAccount{.id = kMappingA,
                                        .displayName = address,
                                        .address = address,
                                        .providerId = QStringLiteral("netease163"),
                                        .status = QStringLiteral("ready"),
                                        .mappingId = kMappingA,
                                        .sortOrder = 0,
                                        .color = QStringLiteral("#315F88")});
        sync = MailSettingsSync::create(*identity, states, callbacks(), clock);
    }
    ~Device() { sync->dispose(); }

    // The app closed and started again on this device: the session and the sync state stay.
    void restart(AccountService &service, ManualClock &clock)
    {
        sync->dispose();
        identity.reset();
        client = std::make_shared<CorvaneAccountClient>(sessions, service.clientOptions());
        identity = std::make_unique<MailCorvaneAccount>(client);
        sync = MailSettingsSync::create(*identity, states, callbacks(), clock);
    }

    MailSettingsSync::Callbacks callbacks()
    {
        return MailSettingsSync::Callbacks{
            .localDocument = [this] { return localDocument(this); },
            .applyPreferences = [this](Json synced, MailSettingsSync::StillCurrent check) {
                return applyPreferences(this, std::move(synced), std::move(check));
            },
            .applyAccountHints = [this](QList<MailAccountDisplayHint> hints, MailSettingsSync::StillCurrent check) {
                return applyHints(this, std::move(hints), std::move(check));
            },
        };
    }

    static QCoro::Task<MailLightSyncDocument> localDocument(Device *device)
    {
        co_return mailSettingsSnapshot(device->preferences, device->accounts);
    }
    static QCoro::Task<void> applyPreferences(Device *device, Json synced, MailSettingsSync::StillCurrent check)
    {
        if (device->duringApply)
            std::exchange(device->duringApply, nullptr)();
        if (check())
            device->preferences = mergeSyncedUi(device->preferences, synced);
        co_return;
    }
    // As the repository does: a hint names the account bound to its mapping id.
    static QCoro::Task<void> applyHints(Device *device, QList<MailAccountDisplayHint> hints, MailSettingsSync::StillCurrent check)
    {
        if (!check())
            co_return;
        for (const MailAccountDisplayHint &hint : hints)
            for (MailViewAccount &account : device->accounts)
                if (account.mappingId == hint.localMappingId) {
                    account.displayName = hint.displayName;
                    account.sortOrder = hint.sortOrder;
                    account.color = hint.visualColor;
                }
    }

    void signIn()
    {
        ASSERT_TRUE(wait(identity->signIn(kUser, QStringLiteral("pw"), QString())));
        ASSERT_TRUE(eventually([&] { return sync->ready(); }));
    }
    void turnOn()
    {
        wait(sync->setEnabled(true));
        ASSERT_EQ(sync->status(), Status::synced);
    }
    // Signed in, synced, and one local change captured that has not gone out yet.
    void withAWaitingChange()
    {
        signIn();
        turnOn();
        preferences.theme = QStringLiteral("dark");
        wait(sync->captureChanges(false));
    }

    std::shared_ptr<MemorySessionStore> sessions = std::make_shared<MemorySessionStore>();
    std::shared_ptr<CorvaneAccountClient> client;
    std::unique_ptr<MailCorvaneAccount> identity;
    std::shared_ptr<FlakyStateStore> states = std::make_shared<FlakyStateStore>();
    MailUiPreferences preferences = MailUiPreferences::defaults();
    QList<MailViewAccount> accounts;
    std::function<void()> duringApply;
    std::shared_ptr<MailSettingsSync> sync;
};

class SettingsSyncTest : public AccountServiceTest {
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        service_->addUser(kUser, QStringLiteral("pw"), QStringLiteral("alice@example.com"));
    }

    // A service that knows only the user again, for each row of a table.
    void freshService()
    {
        service_->reset();
        service_->addUser(kUser, QStringLiteral("pw"), QStringLiteral("alice@example.com"));
    }

    int syncRequests() const { return service_->count(kSyncPath); }
    int patches() const
    {
        int count = 0;
        for (const Json &request : service_->requests())
            count += request.at("method") == "PATCH" ? 1 : 0;
        return count;
    }
    // Everything the service received in change requests, as one text.
    std::string sentBodies() const
    {
        std::string all;
        for (const Json &request : service_->requests())
            if (request.at("method") == "PATCH")
                all += request.at("body").dump();
        return all;
    }

    ManualClock clock_;
};

TEST_F(SettingsSyncTest, TurningOnSeedsAnEmptyServiceWithDisplaySettingsOnly)
{
    Device a(*service_, clock_, QStringLiteral("zhang.wei@163.com"));
    a.preferences.theme = QStringLiteral("dark");
    a.accounts[0].displayName = QStringLiteral("工作");
    a.signIn();
    EXPECT_EQ(a.sync->status(), Status::off);
    a.turnOn();
    EXPECT_EQ(patches(), 1) << "every preference and hint in one change request";
    EXPECT_TRUE(a.sync->pending().isEmpty());
    ASSERT_TRUE(a.sync->remote());
    EXPECT_EQ(a.sync->remote()->document.preferences().at("theme"), "dark");
    ASSERT_EQ(a.sync->remote()->document.accounts().size(), 1);
    EXPECT_EQ(a.sync->remote()->document.accounts()[0].providerType, QStringLiteral("163"));

    const std::string sent = sentBodies();
    EXPECT_EQ(sent.find("zhang.wei"), std::string::npos) << "no address in the clear";
    EXPECT_NE(sent.find("z***@163.com"), std::string::npos);
    EXPECT_EQ(sent.find("imap"), std::string::npos);

    // What was stored for the user reads back in a new run: on, nothing pending, fresh.
    const Json stored = *wait(a.states->read(kUser));
    EXPECT_EQ(stored.at("enabled"), true);
    EXPECT_TRUE(stored.at("pending").empty());
    EXPECT_EQ(stored.at("last_sync"), clock_.now().toMSecsSinceEpoch());
}

TEST_F(SettingsSyncTest, CapturesWithoutANewChangeDoNotPushTheQuietPeriodOn)
{
    Device a(*service_, clock_, QStringLiteral("zhang.wei@163.com"));
    a.signIn();
    a.turnOn();
    const int before = patches();
    a.preferences.theme = QStringLiteral("dark");
    wait(a.sync->captureChanges());
    // The repository notifies after every outbox run, every five seconds, with nothing new.
    for (int i = 0; i < 8; ++i) {
        clock_.advance(5s);
        wait(a.sync->captureChanges());
    }
    EXPECT_EQ(patches(), before);
    clock_.advance(5s);
    ASSERT_TRUE(eventually([&] { return patches() == before + 1 && a.sync->status() == Status::synced; }));
    EXPECT_TRUE(a.sync->pending().isEmpty());

    // A new change still restarts it.
    a.preferences.theme = QStringLiteral("light");
    wait(a.sync->captureChanges());
    clock_.advance(40s);
    a.preferences.language = QStringLiteral("en");
    wait(a.sync->captureChanges());
    clock_.advance(40s);
    EXPECT_EQ(patches(), before + 1);
    clock_.advance(5s);
    ASSERT_TRUE(eventually([&] { return patches() == before + 2 && a.sync->status() == Status::synced; }));
}

TEST_F(SettingsSyncTest, TwoDevicesMeetAfterTheQuietPeriod)
{
    Device a(*service_, clock_, QStringLiteral("zhang.wei@163.com"));
    Device b(*service_, clock_, QStringLiteral("zhang.wei@163.com"));
    a.signIn();
    a.turnOn();
    b.signIn();
    b.turnOn();
    const int before = patches();

    // Three edits within the quiet period go out as one request when it ends.
    for (const char *theme : {"dark", "light", "dark"}) {
        a.preferences.theme = QString::fromLatin1(theme);
        wait(a.sync->captureChanges());
        clock_.advance(10s);
    }
    a.accounts[0].displayName = QStringLiteral("公司");
    wait(a.sync->captureChanges());
    EXPECT_EQ(patches(), before);
    clock_.advance(45s);
    ASSERT_TRUE(eventually([&] { return a.sync->status() == Status::synced && patches() == before + 1; }));

    wait(b.sync->synchronize());
    EXPECT_EQ(b.sync->status(), Status::synced);
    EXPECT_EQ(b.preferences.theme, QStringLiteral("dark"));
    EXPECT_EQ(b.accounts[0].displayName, QStringLiteral("公司"));

    // The same field changed on both: the later change wins on both devices.
    b.preferences.language = QStringLiteral("en");
    wait(b.sync->captureChanges(false));
    clock_.advance(1s);
    a.preferences.language = QStringLiteral("ja");
    wait(a.sync->captureChanges(false));
    wait(a.sync->synchronize());
    wait(b.sync->synchronize());
    wait(a.sync->synchronize());
    EXPECT_EQ(a.preferences.language, QStringLiteral("ja"));
    EXPECT_EQ(b.preferences.language, QStringLiteral("ja"));
}

TEST_F(SettingsSyncTest, SwitchingOffWhileApplyingLeavesLaterEditsCaptured)
{
    Device a(*service_, clock_, QStringLiteral("li@163.com"));
    a.signIn();
    a.turnOn();
    a.duringApply = [&] { runQuietly(a.sync->setEnabled(false)); };
    wait(a.sync->synchronize());
    EXPECT_EQ(a.sync->status(), Status::off);

    // Left in the applying state, the engine would skip this capture and the next cycle would
    // quietly put the service's theme back.
    a.preferences.theme = QStringLiteral("dark");
    wait(a.sync->captureChanges(false));
    EXPECT_TRUE(a.sync->pending().contains("preferences/theme"));
    a.turnOn();
    EXPECT_EQ(a.preferences.theme, QStringLiteral("dark"));
    EXPECT_EQ(a.sync->remote()->document.preferences().at("theme"), "dark");
}

TEST_F(SettingsSyncTest, SigningOutMidCycleStopsItAndLoadsTheNextUsersOwnState)
{
    service_->addUser(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("bob@example.com"));
    Device a(*service_, clock_, QStringLiteral("li@163.com"));
    a.signIn();
    a.turnOn();
    a.preferences.theme = QStringLiteral("dark");
    a.duringApply = [&] { runQuietly(a.identity->signOut()); };
    wait(a.sync->synchronize());
    ASSERT_TRUE(eventually([&] { return !a.identity->busy(); }));
    EXPECT_EQ(a.sync->status(), Status::off);
    EXPECT_FALSE(a.sync->ready());

    ASSERT_TRUE(wait(a.identity->signIn(QStringLiteral("bob"), QStringLiteral("pw"), QString())));
    ASSERT_TRUE(eventually([&] { return a.sync->ready(); }));
    EXPECT_FALSE(a.sync->enabled()) << "bob never turned sync on";
    EXPECT_TRUE(wait(a.states->read(QStringLiteral("alice")))->at("enabled").get<bool>());
}

TEST_F(SettingsSyncTest, AStateThatCannotBeReadIsNotOverwrittenUntilSyncIsTurnedOn)
{
    Device a(*service_, clock_, QStringLiteral("li@163.com"));
    Json stored = Json::parse(R"({"enabled": true, "pending": {"preferences/theme": {"value": "dark", "updated_at": 1}},
                                  "baseline": null, "last_sync": 5})");
    wait(a.states->inner.write(kUser, stored));
    a.states->failReads = true;
    a.signIn();
    EXPECT_EQ(a.sync->status(), Status::failed);
    EXPECT_FALSE(a.sync->enabled());

    a.preferences.language = QStringLiteral("en");
    wait(a.sync->captureChanges());
    EXPECT_EQ(a.states->writes, 0);
    EXPECT_EQ(wait(a.states->inner.read(kUser))->dump(), stored.dump());

    a.states->failReads = false;
    a.turnOn();
    EXPECT_GT(a.states->writes, 0);
    EXPECT_TRUE(wait(a.states->inner.read(kUser))->at("enabled").get<bool>());
}

TEST_F(SettingsSyncTest, AnUnreachableServiceWaitsForTheNetworkAtMostOnceAMinute)
{
    Device a(*service_, clock_, QStringLiteral("li@163.com"));
    a.signIn();
    a.turnOn();
    a.preferences.theme = QStringLiteral("dark");
    wait(a.sync->captureChanges(false));
    service_->script(Json{{"path", toUtf8String(kSyncPath)}, {"status", 503}});
    wait(a.sync->synchronize());
    EXPECT_EQ(a.sync->status(), Status::waitingNetwork);
    EXPECT_TRUE(a.sync->pending().contains("preferences/theme"));

    wait(a.sync->networkRestored());
    EXPECT_EQ(a.sync->status(), Status::synced);
    EXPECT_TRUE(a.sync->pending().isEmpty());
    const int gets = service_->count(kSyncPath);
    a.preferences.theme = QStringLiteral("light");
    wait(a.sync->captureChanges(false));
    wait(a.sync->networkRestored());
    EXPECT_EQ(service_->count(kSyncPath), gets) << "a second report within a minute does nothing";
    clock_.advance(61s);
    wait(a.sync->networkRestored());
    EXPECT_GT(service_->count(kSyncPath), gets);
    EXPECT_TRUE(a.sync->pending().isEmpty());
}

// Once a change waits (sync turned off after a cycle, or a service that keeps failing), the
// repository's notification every five seconds must neither rewrite the stored state nor start
// another cycle: only a new change, the foreground or the network does.
TEST_F(SettingsSyncTest, NotificationsWithoutANewChangeLeaveAWaitingChangeAlone)
{
    for (const bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "sync switched off" : "service failing");
        freshService();
        Device a(*service_, clock_, QStringLiteral("li@163.com"));
        a.withAWaitingChange();
        service_->script(Json{{"path", toUtf8String(kSyncPath)}, {"status", 503}});
        wait(a.sync->synchronize());
        ASSERT_NE(a.sync->status(), Status::synced);
        if (switchedOff)
            wait(a.sync->setEnabled(false));
        ASSERT_TRUE(a.sync->pending().contains("preferences/theme"));

        const int writes = a.states->writes;
        const int requests = syncRequests();
        for (int i = 0; i < 24; ++i) {
            clock_.advance(5s);
            wait(a.sync->captureChanges());
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(a.states->writes, writes);
        EXPECT_EQ(syncRequests(), requests);
        EXPECT_TRUE(a.sync->pending().contains("preferences/theme"));

        // A new change still goes out after the quiet period when sync is on.
        a.preferences.language = QStringLiteral("en");
        wait(a.sync->captureChanges());
        EXPECT_EQ(a.states->writes, writes + 1);
        if (!switchedOff) {
            clock_.advance(45s);
            ASSERT_TRUE(eventually([&] { return a.sync->status() == Status::synced; }));
            EXPECT_TRUE(a.sync->pending().isEmpty());
        }
    }
}

// A local change made while the cycle's change request is under way stays queued, is not undone
// by the cycle's apply step, and goes out with the next cycle.
TEST_F(SettingsSyncTest, AChangeCapturedWhileTheChangeRequestIsUnderWayGoesOutNext)
{
    for (const bool samePath : {true, false}) {
        SCOPED_TRACE(samePath ? "the same preference" : "another preference");
        freshService();
        Device a(*service_, clock_, QStringLiteral("li@163.com"));
        a.withAWaitingChange();

        Gate gate;
        a.states->holdWrites = &gate;
        const int before = patches();
        auto cycle = a.sync->synchronize();
        // The cycle stores what it sends just before sending it.
        ASSERT_TRUE(eventually([&] { return gate.hasWaiters(); }));
        const std::string path = samePath ? "preferences/theme" : "preferences/language";
        if (samePath)
            a.preferences.theme = QStringLiteral("light");
        else
            a.preferences.language = QStringLiteral("ja");
        clock_.advance(1s);
        auto capturing = a.sync->captureChanges();
        a.states->holdWrites = nullptr;
        gate.open();
        wait(std::move(cycle));
        wait(std::move(capturing));

        EXPECT_EQ(patches(), before + 1);
        EXPECT_EQ(a.sync->status(), Status::synced);
        EXPECT_EQ(a.sync->remote()->document.preferences().at("theme"), "dark");
        EXPECT_TRUE(a.sync->pending().contains(path));
        EXPECT_EQ(a.preferences.theme, samePath ? QStringLiteral("light") : QStringLiteral("dark"))
            << "the cycle's apply step keeps the newer local change";

        clock_.advance(45s);
        ASSERT_TRUE(eventually([&] { return patches() == before + 2 && a.sync->status() == Status::synced; }));
        EXPECT_TRUE(a.sync->pending().isEmpty());
        const Json &stored = a.sync->remote()->document.preferences();
        EXPECT_EQ(stored.at(path.substr(std::string("preferences/").size())), samePath ? "light" : "ja");
    }
}

// The application disposes the sync and then destroys the identity, and with it its reference to
// the account client, while a step may wait on the state store. A sign-out comes first here.
TEST_F(SettingsSyncTest, ASignOutAndTheApplicationClosingDuringAWaitEndTheStepWithoutEffect)
{
    const struct {
        const char *name;
        // Makes the sync wait on a state-store write, in a cycle or in its start-up restore.
        std::function<void(Device &, Gate &, std::vector<QCoro::Task<void>> &)> hold;
        // The step waits with a call to the service still ahead of it.
        bool needsClient;
    } rows[] = {
        {"before the change request",
         [](Device &a, Gate &gate, std::vector<QCoro::Task<void>> &running) {
             a.withAWaitingChange();
             a.states->holdWrites = &gate;
             running.push_back(a.sync->synchronize());
         },
         true},
        {"in the start-up restore",
         [this](Device &a, Gate &gate, std::vector<QCoro::Task<void>> &running) {
             a.signIn();
             a.turnOn();
             // A change made while the app was closed is captured, and stored, by the restore.
             a.preferences.theme = QStringLiteral("dark");
             a.states->holdWrites = &gate;
             a.restart(*service_, clock_);
             running.push_back(a.identity->restore());
         },
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        freshService();
        Device a(*service_, clock_, QStringLiteral("li@163.com"));
        Gate gate;
        std::vector<QCoro::Task<void>> running;
        row.hold(a, gate, running);
        ASSERT_TRUE(eventually([&] { return gate.hasWaiters(); }));
        const int before = syncRequests();

        ASSERT_TRUE(eventually([&] { return !a.identity->busy(); }));
        wait(a.identity->signOut());
        ASSERT_FALSE(a.identity->profile());
        const std::weak_ptr<CorvaneAccountClient> client = a.client;
        a.client.reset();
        a.sync->dispose();
        a.identity.reset();
        if (row.needsClient) {
            EXPECT_FALSE(client.expired()) << "the waiting step still holds the client";
            if (client.expired())
                continue; // Resuming the step would touch a client that is gone.
        }
        gate.open();
        for (auto &task : running)
            EXPECT_NO_THROW(wait(std::move(task)));
        EXPECT_EQ(syncRequests(), before) << "nothing is sent for a user who signed out";
        EXPECT_TRUE(client.expired()) << "the client goes with the last step that held it";
    }
}

} // namespace
} // namespace corvane::testing
