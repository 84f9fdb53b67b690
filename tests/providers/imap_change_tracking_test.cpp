#include "adapter_fixture.h"
#include "support/qt_printers.h"

#include <map>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The cache of one mailbox as the sync engine keeps it: pages applied the way the engine applies
// them, and the cursor it writes after a completed refresh.
struct Cache {
    std::optional<QString> epoch;
    std::optional<qint64> highestUid;
    qint64 unread = -1;
    std::map<QString, std::pair<bool, bool>> messages; // id -> (read, starred)
    int pages = 0;

    void apply(const MailDeltaPage &page)
    {
        ++pages;
        if (epoch && *epoch != page.epoch) {
            messages.clear();
            epoch.reset();
            highestUid.reset();
        }
        for (const Message &message : page.messages)
            messages[message.id] = {message.isRead, message.isStarred};
        for (const QString &id : page.removedIds)
            messages.erase(id);
        for (const MailFlagUpdate &update : page.flagUpdates)
            if (const auto found = messages.find(update.id); found != messages.end())
                found->second = {update.isRead, update.isStarred};
    }

    QStringList ids() const
    {
        QStringList out;
        for (const auto &[id, flags] : messages)
            out << id;
        return out;
    }

    bool operator==(const Cache &other) const
    {
        return epoch == other.epoch && highestUid == other.highestUid && unread == other.unread &&
               messages == other.messages;
    }
};

void PrintTo(const Cache &cache, std::ostream *out)
{
    *out << "epoch " << cache.epoch.value_or(QStringLiteral("-")).toStdString() << ", highest "
         << cache.highestUid.value_or(-1) << ", unread " << cache.unread << ", " << cache.messages.size()
         << " messages";
}

qint64 uidOf(const QString &id)
{
    return ImapSmtpAdapter::decodeToken(id)[2].get<qint64>();
}

// Server changes made from outside, after the first refresh.
struct Changes {
    const char *name;
    std::function<void(MailPeers &, const QString &user)> make;
};

class ChangeTrackingTest : public AdapterTest, public ::testing::WithParamInterface<std::tuple<bool, Changes>> {
protected:
    bool tracking() const { return std::get<0>(GetParam()); }
    MailServerEndpoint server() const
    {
        return tracking() ? imaps()
                          : MailServerEndpoint{QStringLiteral("localhost"), peers.port("IMAPS_BASIC_PORT"),
                                               MailTransportSecurity::tls};
    }

    Mailbox inbox(ImapSmtpAdapter &adapter, const Account &account)
    {
        for (const Mailbox &mailbox : wait(adapter.listMailboxes(account)))
            if (mailbox.kind == MailboxKind::inbox)
                return mailbox;
        ADD_FAILURE() << "no inbox";
        return {};
    }

    static MailIncrementalResult refresh(ImapSmtpAdapter &adapter, const Account &account, const Mailbox &mailbox,
                                         Cache &cache)
    {
        cache.pages = 0;
        const MailIncrementalResult result = wait(adapter.refreshMailbox(
            account, mailbox, cache.ids(), cache.highestUid,
            [&cache](MailDeltaPage page) -> QCoro::Task<void> {
                cache.apply(page);
                co_return;
            },
            cache.epoch));
        cache.epoch = result.epoch;
        cache.highestUid = result.highestUid;
        cache.unread = result.unreadCount;
        return result;
    }

    // A first refresh, then every older page, so that the whole mailbox is cached.
    static Cache firstSync(ImapSmtpAdapter &adapter, const Account &account, const Mailbox &mailbox)
    {
        Cache cache;
        std::optional<QString> older = refresh(adapter, account, mailbox, cache).olderCursor;
        while (older) {
            const MailDeltaPage page = wait(adapter.fetchDelta(account, mailbox, *older));
            cache.apply(page);
            older = page.olderCursor;
        }
        return cache;
    }

    // Changes made from outside after the whole mailbox was cached; a refresh of `adapter_` ends in
    // the state of the plain path. With `settled`, a refresh finds nothing changed first, so the
    // one after the changes runs on the warm session with the mailbox still selected as that
    // refresh read it.
    void endsInTheStateOfThePlainPath(bool settled);
};

void ChangeTrackingTest::endsInTheStateOfThePlainPath(bool settled)
{
    const QString user = peers.addUser();
    peers.seed(user, 300);
    const Account me = account(user, server(), smtps());
    const Mailbox box = inbox(adapter_, me);
    Cache before = firstSync(adapter_, me, box);
    ASSERT_EQ(before.messages.size(), 300u);
    if (settled) {
        Cache same = before;
        refresh(adapter_, me, box, same);
        ASSERT_EQ(same, before);
    }

    std::get<1>(GetParam()).make(peers, user);

    Cache tracked = before;
    refresh(adapter_, me, box, tracked);
    // An adapter that knows nothing of the last refresh, as after a restart, takes the plain path.
    ImapSmtpAdapter restarted{secrets_, options()};
    Cache plain = before;
    refresh(restarted, me, box, plain);
    EXPECT_EQ(tracked, plain);
    EXPECT_NE(tracked, before);

    // Nothing changed since: the tracking server costs no page at all; the plain path checks all.
    // (Dovecot may count one more modification when it next opens a mailbox whose UIDVALIDITY was
    // set from outside, so the check is made on the refresh after.)
    Cache again = tracked;
    refresh(adapter_, me, box, again);
    EXPECT_EQ(again, tracked);
    refresh(adapter_, me, box, again);
    EXPECT_EQ(again, tracked);
    if (tracking())
        EXPECT_EQ(again.pages, 0);
    else
        EXPECT_GT(again.pages, 0);
}

TEST_P(ChangeTrackingTest, EndsInTheStateOfThePlainPath)
{
    endsInTheStateOfThePlainPath(false);
}

TEST_P(ChangeTrackingTest, EndsInTheStateOfThePlainPathOnTheSessionThatReadTheMailboxLast)
{
    endsInTheStateOfThePlainPath(true);
}

const Changes kChanges[] = {
    {"NewMail", [](MailPeers &peers, const QString &user) { peers.seed(user, 3, false, true); }},
    {"FlagsChanged",
     [](MailPeers &peers, const QString &user) {
         peers.doveadm({"flags", "add", "-u", user, "\\Seen \\Flagged", "mailbox", "INBOX", "uid", "120"});
         peers.doveadm({"flags", "add", "-u", user, "\\Seen", "mailbox", "INBOX", "uid", "1"});
     }},
    {"Expunged",
     [](MailPeers &peers, const QString &user) {
         peers.doveadm({"expunge", "-u", user, "mailbox", "INBOX", "uid", "7"});
         peers.doveadm({"expunge", "-u", user, "mailbox", "INBOX", "uid", "300"});
     }},
    {"NewMailAndAnExpungeOfTheSameCount",
     [](MailPeers &peers, const QString &user) {
         peers.doveadm({"expunge", "-u", user, "mailbox", "INBOX", "uid", "150"});
         peers.seed(user, 1, false, true);
     }},
    {"UidValidityChanged",
     [](MailPeers &peers, const QString &user) {
         peers.doveadm({"mailbox", "update", "-u", user, "--uid-validity", "4242", "INBOX"});
     }},
    {"ManyChangesAtOnce",
     [](MailPeers &peers, const QString &user) {
         peers.doveadm({"flags", "add", "-u", user, "\\Flagged", "mailbox", "INBOX", "uid", "1:250"});
         peers.doveadm({"flags", "add", "-u", user, "\\Seen", "mailbox", "INBOX", "uid", "100:300"});
         peers.doveadm({"expunge", "-u", user, "mailbox", "INBOX", "uid", "20:60"});
         peers.seed(user, 60, false, true);
     }},
};

INSTANTIATE_TEST_SUITE_P(Servers, ChangeTrackingTest, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kChanges)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "Tracking_" : "Plain_") +
                                    std::get<1>(info.param).name;
                         });

class ChangeTrackingPagesTest : public AdapterTest {};

// With a tracking server only the changed message's flags come, not those of every cached one.
TEST_F(ChangeTrackingPagesTest, OnlyChangedFlagsAreDelivered)
{
    const QString user = peers.addUser();
    peers.seed(user, 120);
    const Account me = account(user);
    Mailbox box;
    for (const Mailbox &mailbox : wait(adapter_.listMailboxes(me)))
        if (mailbox.kind == MailboxKind::inbox)
            box = mailbox;
    QStringList cached;
    const auto collect = [](QList<MailDeltaPage> &into) {
        return [&into](MailDeltaPage page) -> QCoro::Task<void> {
            into << page;
            co_return;
        };
    };
    QList<MailDeltaPage> first;
    const MailIncrementalResult start = wait(adapter_.refreshMailbox(me, box, {}, std::nullopt, collect(first), std::nullopt));
    for (const Message &message : first.first().messages)
        cached << message.id;
    peers.doveadm({"flags", "add", "-u", user, "\\Flagged", "mailbox", "INBOX", "uid", "100"});
    QList<MailDeltaPage> next;
    const MailIncrementalResult result =
        wait(adapter_.refreshMailbox(me, box, cached, start.highestUid, collect(next), start.epoch));
    EXPECT_FALSE(result.reset);
    ASSERT_EQ(next.size(), 1);
    ASSERT_EQ(next.first().flagUpdates.size(), 1);
    EXPECT_EQ(uidOf(next.first().flagUpdates.first().id), 100);
    EXPECT_TRUE(next.first().flagUpdates.first().isStarred);
    EXPECT_TRUE(next.first().removedIds.isEmpty());
    EXPECT_EQ(result.unreadCount, 120);
}

} // namespace
