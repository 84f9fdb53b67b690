#include "adapter_fixture.h"
#include "support/manual_clock.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// The wall clock of a machine that slept: its time moves on while timers, which run on the
// monotonic clock, do not fire.
class SleepingClock final : public Clock {
public:
    QDateTime now() const override { return Clock::system().now().addMSecs(slept_.count()); }
    std::unique_ptr<ClockTimer> schedule(std::chrono::milliseconds delay, bool repeating,
                                         std::function<void()> onFire) override
    {
        return Clock::system().schedule(delay, repeating, std::move(onFire));
    }
    void sleep(std::chrono::milliseconds by) { slept_ += by; }

private:
    std::chrono::milliseconds slept_{0};
};

// One account's operations and the logins they cost at the server.
class ImapSessionTest : public AdapterTest {
protected:
    void SetUp() override
    {
        user = peers.addUser();
        peers.seed(user, 5);
        me = account(user);
    }

    // An operation that reads the mailbox list: the cheapest one that needs a login.
    QList<Mailbox> operate(ImapSmtpAdapter &adapter) { return wait(adapter.listMailboxes(me)); }

    // The inbox's messages, newest first, read by a refresh that leaves the inbox selected.
    QList<Message> refreshInbox(ImapSmtpAdapter &adapter)
    {
        Mailbox inbox;
        for (const Mailbox &mailbox : operate(adapter))
            if (mailbox.kind == MailboxKind::inbox)
                inbox = mailbox;
        QList<Message> messages;
        wait(adapter.refreshMailbox(
            me, inbox, {}, std::nullopt,
            [&messages](MailDeltaPage page) -> QCoro::Task<void> {
                messages << page.messages;
                co_return;
            },
            std::nullopt));
        return messages;
    }

    QString user;
    Account me;
};

TEST_F(ImapSessionTest, TheNextOperationsOfTheAccountUseTheWarmSession)
{
    const QList<Mailbox> mailboxes = operate(adapter_);
    Mailbox inbox;
    for (const Mailbox &mailbox : mailboxes)
        if (mailbox.kind == MailboxKind::inbox)
            inbox = mailbox;
    QList<Message> messages;
    wait(adapter_.refreshMailbox(
        me, inbox, {}, std::nullopt,
        [&messages](MailDeltaPage page) -> QCoro::Task<void> {
            messages << page.messages;
            co_return;
        },
        std::nullopt));
    ASSERT_EQ(messages.size(), 5);
    EXPECT_FALSE(wait(adapter_.fetchBody(me, messages.first())).plainText.isEmpty());
    wait(adapter_.applyMutations(me, {MailMutation{messages.first().id, MailMutationType::markRead}}));
    EXPECT_EQ(peers.logins(user), 1);
}

TEST_F(ImapSessionTest, TheSessionClosesWhenItsIdleTimeEnds)
{
    ManualClock clock;
    ImapSmtpAdapter::Options options = this->options();
    options.clock = &clock;
    ImapSmtpAdapter adapter(secrets_, options);
    operate(adapter);
    clock.advance(std::chrono::seconds(119));
    operate(adapter); // still warm, and idle from now on again
    clock.advance(std::chrono::seconds(119));
    operate(adapter);
    EXPECT_EQ(peers.logins(user), 1);
    clock.advance(std::chrono::seconds(120));
    operate(adapter);
    EXPECT_EQ(peers.logins(user, 2), 2);
}

TEST_F(ImapSessionTest, ASessionIdleLongerThanItsTimeWhileTheMachineSleptIsNotUsed)
{
    SleepingClock clock;
    ImapSmtpAdapter::Options options = this->options();
    options.clock = &clock;
    ImapSmtpAdapter adapter(secrets_, options);
    operate(adapter);
    clock.sleep(std::chrono::seconds(119));
    operate(adapter);
    EXPECT_EQ(peers.logins(user), 1);
    clock.sleep(std::chrono::seconds(120));
    operate(adapter);
    EXPECT_EQ(peers.logins(user, 2), 2);
}

// A warm session that has the inbox selected reads a body without selecting again; what changed
// while it was idle answers as it would after a SELECT, as a new adapter's read shows.
TEST_F(ImapSessionTest, AWarmBodyReadSeesWhatChangedWhileTheSessionWasIdle)
{
    const QList<Message> messages = refreshInbox(adapter_);
    ASSERT_EQ(messages.size(), 5);
    EXPECT_FALSE(wait(adapter_.fetchBody(me, messages[0])).plainText.isEmpty());

    peers.doveadm({"expunge", "-u", user, "mailbox", "INBOX", "uid", "4"});
    ImapSmtpAdapter cold(secrets_, options());
    const std::optional<MailFailureCode> removed = failureOf([&] { wait(cold.fetchBody(me, messages[1])); });
    ASSERT_TRUE(removed);
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchBody(me, messages[1])); }), removed);
    EXPECT_FALSE(wait(adapter_.fetchBody(me, messages[2])).plainText.isEmpty());
    EXPECT_EQ(peers.logins(user, 2), 2) << "the warm session and the new adapter's";

    peers.doveadm({"mailbox", "update", "-u", user, "--uid-validity", "4242", "INBOX"});
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchBody(me, messages[2])); }), MailFailureCode::staleMailbox);
    EXPECT_EQ(failureOf([&] { wait(cold.fetchBody(me, messages[2])); }), MailFailureCode::staleMailbox);
}

TEST_F(ImapSessionTest, ClosingIdleSessionsMakesTheNextOperationLogIn)
{
    operate(adapter_);
    adapter_.closeIdleSessions();
    operate(adapter_);
    EXPECT_EQ(peers.logins(user, 2), 2);
}

TEST_F(ImapSessionTest, ASessionTheServerClosedIsReplacedWithoutAFailure)
{
    const qsizetype mailboxes = operate(adapter_).size();
    peers.kick(user);
    EXPECT_EQ(operate(adapter_).size(), mailboxes);
    EXPECT_EQ(peers.logins(user, 2), 2);
}

TEST_F(ImapSessionTest, AChangedAuthorizationLogsInAnew)
{
    operate(adapter_);
    // The stored password changes: the warm session of the old login must not hide that it is wrong.
    account(user, QStringLiteral("not the password"));
    EXPECT_EQ(failureOf([&] { operate(adapter_); }), MailFailureCode::authentication);
    account(user);
    operate(adapter_);
    EXPECT_EQ(peers.logins(user, 2), 2);
    operate(adapter_);
    EXPECT_EQ(peers.logins(user, 2), 2);
}

TEST_F(ImapSessionTest, OverlappingOperationsEachHaveTheirOwnConnection)
{
    const qsizetype mailboxes = operate(adapter_).size();
    // The first takes the warm session, the second opens its own.
    auto first = adapter_.listMailboxes(me);
    auto second = adapter_.listMailboxes(me);
    EXPECT_EQ(wait(std::move(first)).size(), mailboxes);
    EXPECT_EQ(wait(std::move(second)).size(), mailboxes);
    EXPECT_EQ(peers.logins(user, 2), 2);
    operate(adapter_);
    EXPECT_EQ(peers.logins(user, 2), 2);
}

TEST_F(ImapSessionTest, WithoutAnIdleTimeEveryOperationLogsIn)
{
    ImapSmtpAdapter::Options options = this->options();
    options.idleLimit = std::chrono::milliseconds::zero();
    ImapSmtpAdapter adapter(secrets_, options);
    operate(adapter);
    operate(adapter);
    EXPECT_EQ(peers.logins(user, 2), 2);
}

} // namespace
