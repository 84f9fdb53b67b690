#include "adapter_fixture.h"
#include "support/manual_clock.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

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
    peers.doveadm({"kick", user});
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
