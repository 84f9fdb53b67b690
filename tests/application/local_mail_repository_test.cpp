/*
 * Puts a LocalMailRepository through start-up, list windows, refreshes, mutations, search,
 * sending, account connection and display hints, and compares what it shows and stores with exact
 * expectations. The usual path is to script adapter_, call the repository, wait for the returned
 * work, and then read accounts(), messages(), status(), the notification count and the adapter's
 * call list. The tests step clock_ by hand, which lets them hit the refresh throttle, the undo
 * window and the outbox timer at chosen moments. Gates hold an adapter call half-way so that other
 * requests can arrive meanwhile; a gate has to be released before the held work is waited for, or
 * the wait cannot end.
 */
#include "application/local_mail_repository_core.h"
#include "core/mail_failure.h"
#include "support/error_message.h"
#include "support/gate.h"

#include "application/repository_fixture.h"

#include <QFile>
#include <QRegularExpression>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// These texts are compared character by character with what the repository shows, so a change of
// wording there has to be made here too.
const QString kPlaceholder = QStringLiteral("正文尚未下载；打开邮件后按需获取。");
const QString kJustUpdated = QStringLiteral("刚刚更新");
const QString kWaiting = QStringLiteral("等待网络，已有邮件仍可阅读。");
const QString kSomeLocked = QStringLiteral("部分本地邮箱暂不可解锁，请检查系统安全存储。");
using Failure = ScriptedProviderAdapter::Failure;

// The id is passed twice, as the first and the third field, so one short name such as m7
// identifies the message throughout a test. The time is given in seconds and multiplied by 1000
// because Qt counts milliseconds since the epoch.
Message serverMessage(const QString &id, qint64 seconds, const QString &subject = QStringLiteral("主题"))
{
    return Message{id, QString(), id, subject, QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC), false, false,
                   QStringLiteral("sender@example.com"), {QStringLiteral("me@example.com")}};
}

// `count` messages m1..m<count>, the higher the number the newer.
MailDeltaPage page(int count, int first = 1, const QString &prefix = QStringLiteral("m"))
{
    MailDeltaPage delta;
    delta.epoch = QStringLiteral("e1");
    // Message i is dated i seconds after a fixed base, so number order is time order. For example
    // page(100, 101) yields m101 to m200 with m200 the newest, and it joins page(100), which
    // yields m1 to m100, without gap or overlap.
    for (int i = first; i < first + count; ++i)
        delta.messages.append(serverMessage(prefix + QString::number(i), 1'700'000'000 + i));
    return delta;
}

// A view id is the account id, a colon and the message id. section() from field 1 keeps everything
// after the first colon, so "acc:m7" gives "m7" and a message id that contains a colon itself
// would stay whole.
QStringList viewIds(const QList<MailViewMessage> &views)
{
    QStringList ids;
    for (const auto &view : views)
        ids.append(view.id.section(QLatin1Char(':'), 1));
    return ids;
}

// Provider and masked address are the same in every hint made here, so tests tell hints apart by
// mapping id, name, order and colour alone.
MailAccountDisplayHint hint(const QString &mappingId, const QString &name, int order, const QString &color = QStringLiteral("#AA3300"))
{
    return MailAccountDisplayHint{mappingId, QStringLiteral("imap"), QStringLiteral("m***@example.com"), name, order, color};
}

// Written in lower case and containing letters, so that toUpper() gives a really different string,
// which must still count as the same mapping.
const QString kMappingA = QStringLiteral("6f1c2b7e-3a4d-4e5f-8a9b-0c1d2e3f4a5b");

} // namespace

// --- Start-up -----------------------------------------------------------------------------------

TEST_F(RepositoryTest, StartUpWithoutAccountsRunsTheOutboxTimerAndNotifiesOnce)
{
    // The first start-up has to notify even though it finds nothing. The second call must complete
    // as well, but without notifying again.
    wait(repository_->initialize());
    EXPECT_TRUE(repository_->accounts().isEmpty());
    EXPECT_EQ(repository_->status(), std::nullopt);
    EXPECT_EQ(notifications_, 1);
    wait(repository_->initialize());
    EXPECT_EQ(notifications_, 1) << "start-up runs once";

    // The timer's pass over no accounts still tells the listeners.
    clock_.advance(5s);
    // One timer turn falls into the 5 seconds, so the count goes from 1 to 2.
    settle();
    EXPECT_EQ(notifications_, 2);
}

// The check before dispose() matters: it rules out that start-up had already closed the sessions,
// so the entry found afterwards can only come from dispose().
TEST_F(RepositoryTest, DisposingClosesTheAdaptersIdleSessions)
{
    wait(repository_->initialize());
    EXPECT_FALSE(adapter_->calls.contains(QStringLiteral("closeIdleSessions")));
    repository_->dispose();
    EXPECT_TRUE(adapter_->calls.contains(QStringLiteral("closeIdleSessions")));
}

// Start-up draws a line between entries that are plainly something else, which it passes over
// without a word, and entries that look like a mailbox but cannot be opened, which it reports in
// the status while still opening the rest.
TEST_F(RepositoryTest, StartUpSkipsWhatIsNoVaultAndReportsVaultsItCannotUnlock)
{
    // Scripted before the accounts connect, so that each of them has three messages in its local
    // store. The repositories made later in the loop are asked for their messages without any
    // refresh, so what they show comes from that store.
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(3)};
    const QString a = connect(QStringLiteral("a@example.com"));
    const QString b = connect(QStringLiteral("b@example.com"));
    const QString accounts = root_ + QStringLiteral("/accounts/");

    struct Case {
        const char *what;
        std::function<void()> prepare;
        QStringList expectedOpen;
        std::optional<QString> status;
    };
    // The cases build on one another, because nothing a case prepares is removed afterwards. Cases
    // that expect no status must therefore stand before the malformed 36-character folder, which
    // keeps causing the status from then on. That folder has the length and the characters of a
    // UUID with the hyphens in the wrong places, and is reported rather than skipped. The last
    // case is told apart by its list of opened accounts, which has lost a.
    const Case cases[] = {
        {"plain start", [] {}, {a, b}, std::nullopt},
        {"a folder that is no vault is skipped silently",
         [&] { QDir().mkpath(accounts + QStringLiteral("notes")); }, {a, b}, std::nullopt},
        {"a file named like a vault is skipped silently",
         [&] {
             QFile file(accounts + QStringLiteral("11111111-2222-4333-8444-555555555555"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         {a, b}, std::nullopt},
        {"36 hexadecimal digits and hyphens that are no UUID",
         [&] { QDir().mkpath(accounts + QStringLiteral("0123456789abcdef0123456789abcdef----")); }, {a, b}, kSomeLocked},
        {"a vault whose key slot is empty",
         [&] { secrets_->store.keys.remove(a); }, {b}, kSomeLocked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        notifications_ = 0;
        // A new repository per case reads the folders and keys afresh, while repository_ stays as
        // it was. It reports to the same notification counter, which is why the counter is reset
        // just before.
        auto restarted = makeRepository();
        wait(restarted->initialize());
        QStringList opened;
        for (const auto &account : restarted->accounts())
            opened.append(account.id);
        EXPECT_EQ(opened, c.expectedOpen);
        EXPECT_EQ(restarted->status(), c.status);
        EXPECT_EQ(notifications_, 1);
        // With both accounts open this is 3 * 2 = 6 messages, and 3 once the key of a is gone.
        EXPECT_EQ(viewIds(restarted->messages()).size(), 3 * c.expectedOpen.size())
            << "an opened account shows its cached list at once";
    }
}

// Missing storage is no error for the caller: initialize() completes normally and tells the reason
// through the status and a single notification. The 20 seconds would hold four turns of the
// 5-second outbox timer, and each would show up in the count if the timer were running.
TEST_F(RepositoryTest, StartUpWithoutStorageOpensNothingAndRunsNoTimer)
{
    storageFails_ = true;
    wait(repository_->initialize());
    EXPECT_EQ(repository_->status(), QStringLiteral("本地安全存储不可用，未打开任何邮件数据。"));
    EXPECT_EQ(notifications_, 1);
    clock_.advance(20s);
    settle();
    EXPECT_EQ(notifications_, 1) << "no outbox timer";
}

// --- Views --------------------------------------------------------------------------------------

TEST_F(RepositoryTest, SafeTextShowsPlainTextHtmlAsTextOrThePlaceholder)
{
    struct Case {
        std::optional<QString> plain;
        std::optional<QString> html;
        QString shown;
        bool pending;
    };
    // The order of choice is non-empty plain text, then HTML turned into text, then the
    // placeholder. An absent text and an empty one differ: with both parts absent the body has not
    // been fetched and stays pending, whereas an empty plain text without HTML is a fetched
    // message that simply has no text, so it shows nothing and is not pending.
    const Case cases[] = {
        {QStringLiteral("plain"), QStringLiteral("<p>html</p>"), QStringLiteral("plain"), false},
        {QString(), QStringLiteral("<p>Hi</p>"), QStringLiteral("Hi"), false},
        {std::nullopt, QStringLiteral("<p>Hi</p><script>x()</script>"), QStringLiteral("Hi"), false},
        {std::nullopt, std::nullopt, kPlaceholder, true},
        {QString(), std::nullopt, QString(), false},
    };
    for (const Case &c : cases) {
        LocalMailMessage row;
        // The message id holds a colon on purpose. The view id becomes "acc:m:1", so code that
        // takes a view id apart may split at the first colon only.
        row.id = QStringLiteral("m:1");
        row.bodyPlain = c.plain;
        row.bodyHtml = c.html;
        row.receivedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        // A category name the view does not know must fall back to primary, and a row without a
        // sender must get the label for unknown senders. Both are checked with every body variant.
        row.category = QStringLiteral("unknown");
        const MailViewMessage view = mailView(QStringLiteral("acc"), row);
        // Text made from HTML may begin or end with white space, which is not what these cases are
        // about.
        EXPECT_EQ(view.body.trimmed(), c.shown);
        EXPECT_EQ(view.bodyPending, c.pending);
        EXPECT_EQ(view.id, QStringLiteral("acc:m:1"));
        EXPECT_EQ(view.senderLabel, QStringLiteral("未知发件人"));
        EXPECT_TRUE(view.senderUnknown);
        EXPECT_EQ(view.category, MailCategory::primary);
    }
}

// A window holds at most 100 messages and moves instead of growing. With 250 messages the steps
// are m250 to m151, m150 to m51 and m50 to m1. A further step finds nothing below and has to keep
// the last window rather than show an empty list, and a refresh returns to the newest messages.
TEST_F(RepositoryTest, ListWindowsMoveDownWithLoadOlderAndBackToTheTopOnRefresh)
{
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(250)};
    const QString a = connect(QStringLiteral("a@example.com"));
    auto ids = viewIds(repository_->messages());
    ASSERT_EQ(ids.size(), 100);
    EXPECT_EQ(ids.first(), QStringLiteral("m250"));
    EXPECT_EQ(ids.last(), QStringLiteral("m151"));

    wait(repository_->loadOlder());
    ids = viewIds(repository_->messages());
    ASSERT_EQ(ids.size(), 100);
    EXPECT_EQ(ids.first(), QStringLiteral("m150"));
    EXPECT_EQ(repository_->status(), QStringLiteral("已读取更早的本地邮件"));

    wait(repository_->loadOlder());
    ids = viewIds(repository_->messages());
    EXPECT_EQ(ids.size(), 50);
    EXPECT_EQ(ids.last(), QStringLiteral("m1"));
    wait(repository_->loadOlder());
    EXPECT_EQ(viewIds(repository_->messages()).size(), 50) << "the window stays on the last page";

    wait(repository_->refresh());
    ids = viewIds(repository_->messages());
    EXPECT_EQ(ids.first(), QStringLiteral("m250"));
    EXPECT_EQ(ids.size(), 100);
}

// Accounts are asked one after the other, so the second one failing must neither undo the first
// one's progress nor throw at the caller. The error is told through the status, and the repository
// must be free for work again.
TEST_F(RepositoryTest, LoadOlderFailingInTheSecondAccountKeepsWhatTheFirstLoaded)
{
    auto &script = adapter_->refreshes[QStringLiteral("inbox")];
    script.pages = {page(100, 101)};
    // The result hands out the cursor older:1, under which the older page is registered below. The
    // refresh brings m101 to m200, and only following the cursor brings m1 to m100.
    script.result = MailIncrementalResult{QStringLiteral("e1"), 200, true, QStringLiteral("older:1"), 0};
    MailDeltaPage older = page(100);
    older.olderCursor = QString();
    adapter_->olderPages.insert(QStringLiteral("older:1"), older);
    const QString a = connect(QStringLiteral("a@example.com"));
    const QString b = connect(QStringLiteral("b@example.com"));
    adapter_->deltaFailures.insert(b, Failure{MailFailureCode::network});
    // Relies on messages() being sorted newest first: each match overwrites the one before, so the
    // last one left is the account's oldest visible message. An account without messages gives a
    // null string.
    const auto oldestOf = [&](const QString &account) {
        QString oldest;
        for (const MailViewMessage &view : repository_->messages())
            if (view.accountId == account)
                oldest = view.id.section(QLatin1Char(':'), 1);
        return oldest;
    };
    ASSERT_EQ(oldestOf(a), QStringLiteral("m101"));
    adapter_->calls.clear();
    const int before = notifications_;

    wait(repository_->loadOlder());
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("fetchDelta:inbox:older:1")), 2) << "both accounts were asked";
    EXPECT_EQ(repository_->status(), LocalMailRepository::failureLabel(std::make_exception_ptr(MailFailure(MailFailureCode::network))));
    EXPECT_FALSE(repository_->busy());
    EXPECT_GT(notifications_, before);
    EXPECT_EQ(oldestOf(a), QStringLiteral("m1")) << "the first account's older mail is shown";
    EXPECT_EQ(oldestOf(b), QStringLiteral("m101"));

    // Nothing is left half-done: the next attempt loads the second account's older mail.
    adapter_->deltaFailures.clear();
    wait(repository_->loadOlder());
    EXPECT_EQ(repository_->status(), QStringLiteral("已读取更早的本地邮件"));
    EXPECT_EQ(oldestOf(b), QStringLiteral("m1"));
}

// Both accounts receive the same m1 and m2 with the same times, so each message has a twin in the
// other account and the tie rule is really used. Account ids are random, so which twin comes first
// cannot be written down; the loop instead checks every neighbouring pair for a later time, or an
// equal time and a greater view id.
TEST_F(RepositoryTest, MessagesOfAllAccountsAreNewestFirstWithTiesByViewId)
{
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(2)};
    connect(QStringLiteral("a@example.com"));
    connect(QStringLiteral("b@example.com"));
    const auto messages = repository_->messages();
    ASSERT_EQ(messages.size(), 4);
    for (int i = 0; i + 1 < messages.size(); ++i) {
        const auto &x = messages[i];
        const auto &y = messages[i + 1];
        EXPECT_TRUE(x.receivedAt > y.receivedAt || (x.receivedAt == y.receivedAt && x.id > y.id));
    }
}

// --- Refresh orchestration -----------------------------------------------------------------------

TEST_F(RepositoryTest, RequestsDuringARefreshShareItAndANetworkRecoveryRunsOnceMore)
{
    // Connecting has just refreshed the account, so 60 seconds must pass before an automatic
    // refresh gets through the throttle at all. Without this step the first request would not
    // reach the gate and there would be nothing to join.
    connect(QStringLiteral("a@example.com"));
    clock_.advance(60s);
    Gate gate;
    adapter_->refreshGate = &gate;
    adapter_->calls.clear();

    auto first = repository_->refresh(true);
    EXPECT_TRUE(repository_->busy());
    auto second = repository_->refresh(true);
    auto third = repository_->refresh(true);
    auto recovered = repository_->refresh(true, true);
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), 1);
    // All four calls are awaited before the gate is opened for good, so none of them may depend on
    // the follow-up refresh. The follow-up is counted only after open() and settle().
    gate.releaseWaiting();
    wait(std::move(first));
    wait(std::move(second));
    wait(std::move(third));
    wait(std::move(recovered));
    settle();
    gate.open();
    settle();
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), 2)
        << "one more refresh, which ignores the throttle because the network came back";
    EXPECT_FALSE(repository_->busy());
}

// A request that joins a running refresh normally adds no work, but a forced one must not be
// weakened to the automatic one it met. The clock stands still after the 60 seconds, so a
// follow-up that had lost its force would be throttled and the count would stay at 1.
TEST_F(RepositoryTest, AForcedRequestDuringAnAutomaticRefreshRunsForcedAfterwards)
{
    connect(QStringLiteral("a@example.com"));
    clock_.advance(60s);
    Gate gate;
    adapter_->refreshGate = &gate;
    adapter_->calls.clear();
    auto automatic = repository_->refresh(true);
    auto forced = repository_->refresh(false);
    gate.open();
    wait(std::move(automatic));
    wait(std::move(forced));
    settle();
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), 2)
        << "the follow-up is forced, so the throttle does not swallow it";
}

// loadOlder() and refresh() must not overlap. A refresh requested meanwhile is remembered together
// with its kind, and is judged by the throttle only once loadOlder() has ended.
TEST_F(RepositoryTest, ARefreshAskedForDuringLoadOlderRunsRightAfterItKeepingItsForce)
{
    connect(QStringLiteral("a@example.com"));
    auto &script = adapter_->refreshes[QStringLiteral("inbox")];
    script.result = MailIncrementalResult{QStringLiteral("e1"), 1, true, QStringLiteral("older:1"), 0};
    MailDeltaPage older = page(1);
    older.olderCursor = QStringLiteral("older:1"); // there is always more
    adapter_->olderPages.insert(QStringLiteral("older:1"), older);
    // The account connected before the script had an older cursor, so this refresh is what gives
    // it older:1. It also sets the time of the last refresh, which the throttle then measures
    // from.
    wait(repository_->refresh());
    Gate gate;
    adapter_->deltaGate = &gate;
    adapter_->calls.clear();

    struct Case {
        bool automatic;
        int refreshes; // the last refresh was moments ago, so only a forced one gets through
    };
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        adapter_->calls.clear();
        auto older = repository_->loadOlder();
        ASSERT_TRUE(repository_->busy());
        // This wait ends while loadOlder() is still held at the gate, so the request is only noted
        // and its caller is let go. If the caller had to wait for the refresh, the test would hang
        // here, since the gate is released further down.
        wait(repository_->refresh(c.automatic));
        EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), 0) << "waits for loadOlder";
        gate.releaseWaiting();
        wait(std::move(older));
        settle();
        EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), c.refreshes) << c.automatic;
    }
}

// The first argument of networkChanged() says whether there is a network, the second whether the
// application is in the foreground. Only a return of the network in the foreground starts a
// refresh by itself.
TEST_F(RepositoryTest, ThrottledRefreshRestoresTheStatusAndNetworkReportsDriveRefreshes)
{
    connect(QStringLiteral("a@example.com"));
    adapter_->calls.clear();

    repository_->networkChanged(false, true);
    EXPECT_EQ(repository_->status(), kWaiting);
    wait(repository_->refresh(false));
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), 0) << "nothing runs offline";

    repository_->networkChanged(true, false);
    settle();
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), 0) << "background: nothing";

    // Every account was refreshed moments ago: the status goes back to what it was.
    const int before = notifications_;
    // A throttled refresh still changes the status for a moment and must put back what it found,
    // here the waiting text, and not claim a fresh update. Listeners are notified all the same.
    wait(repository_->refresh(true));
    EXPECT_EQ(repository_->status(), kWaiting);
    EXPECT_GT(notifications_, before);

    // The network has already been back since the background report, so it is taken away first to
    // make the next report a real return. No time has passed on the clock, so an ordinary
    // automatic refresh would still be throttled.
    repository_->networkChanged(false, true);
    repository_->networkChanged(true, true);
    settle();
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), 1)
        << "coming back in the foreground ignores the throttle";
    EXPECT_EQ(repository_->status(), kJustUpdated);
}

// The failure hits a while its mailboxes are being listed, before b has had its turn. The caller
// sees no exception: a carries its own reason, b reports success, and the overall status says that
// only some of the accounts failed.
TEST_F(RepositoryTest, OneAccountsFailureDoesNotStopTheOthers)
{
    const QString a = connect(QStringLiteral("a@example.com"));
    const QString b = connect(QStringLiteral("b@example.com"));
    adapter_->accountListFailures.insert(a, Failure{MailFailureCode::authentication});
    wait(repository_->refresh());
    QHash<QString, QString> statuses;
    for (const auto &account : repository_->accounts())
        statuses.insert(account.id, account.status);
    EXPECT_EQ(statuses.value(a), QStringLiteral("登录失败，请检查授权码或应用专用密码。"));
    EXPECT_EQ(statuses.value(b), kJustUpdated);
    EXPECT_EQ(repository_->status(), QStringLiteral("部分邮箱暂时无法刷新，其他邮箱仍可使用。"));
    EXPECT_FALSE(repository_->busy());
}

// --- Bodies and mutations -----------------------------------------------------------------------

TEST_F(RepositoryTest, TheLaterOpenedMessageWinsAndEveryOpeningMarksRead)
{
    // No body is scripted for m3, which serves further down as the message whose body the provider
    // cannot give.
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(3)};
    connect(QStringLiteral("a@example.com"));
    adapter_->bodies[QStringLiteral("m1")] = MailBody{QStringLiteral("first body"), std::nullopt, {}};
    adapter_->bodies[QStringLiteral("m2")] = MailBody{QString(), QStringLiteral("<p>Hi</p>"), {}};
    const auto views = repository_->messages();
    // The colon in front of the id keeps m1 from matching an id such as m11. When nothing matches,
    // an empty view comes back, so the expectations fail without reading out of range.
    const auto find = [](const QList<MailViewMessage> &list, const QString &id) {
        for (const auto &view : list) {
            if (view.id.endsWith(QLatin1Char(':') + id))
                return view;
        }
        return MailViewMessage{};
    };
    Gate gate;
    adapter_->bodyGate = &gate;
    adapter_->calls.clear();
    auto earlier = repository_->loadBody(find(views, QStringLiteral("m1")));
    auto later = repository_->loadBody(find(views, QStringLiteral("m2")));
    gate.open();
    // The order of the loadBody() calls decides which message counts as opened, not the order in
    // which the results arrive. m1 was asked for first, so its result is no longer shown even
    // though it is the last one waited for; only its read mark remains.
    wait(std::move(later));
    wait(std::move(earlier));

    const auto after = repository_->messages();
    EXPECT_EQ(find(after, QStringLiteral("m2")).body.trimmed(), QStringLiteral("Hi"));
    EXPECT_TRUE(find(after, QStringLiteral("m2")).isRead);
    EXPECT_EQ(find(after, QStringLiteral("m1")).body, kPlaceholder) << "the earlier result is not shown as opened";
    EXPECT_TRUE(find(after, QStringLiteral("m1")).isRead);
    EXPECT_TRUE(adapter_->calls.contains(QStringLiteral("mutation:m1:markRead")));
    EXPECT_TRUE(adapter_->calls.contains(QStringLiteral("mutation:m2:markRead")));

    // Opening again marks read at the provider again; a body the provider cannot give goes to
    // the status, not to the caller.
    adapter_->calls.clear();
    wait(repository_->loadBody(find(after, QStringLiteral("m2"))));
    // The list holds the mutation and nothing else: the body was kept at the first opening and is
    // not fetched again.
    EXPECT_EQ(adapter_->calls, QStringList{QStringLiteral("mutation:m2:markRead")});
    wait(repository_->loadBody(find(after, QStringLiteral("m3"))));
    EXPECT_EQ(repository_->status(), QStringLiteral("服务商未完成此操作，请重试或检查邮箱设置。"));
}

// A refresh reads the list anew, and the body that was already open must survive that while the
// flags follow the server.
TEST_F(RepositoryTest, TheOpenedMessageKeepsItsBodyAndShowsFreshFlags)
{
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(1)};
    connect(QStringLiteral("a@example.com"));
    adapter_->bodies[QStringLiteral("m1")] = MailBody{QStringLiteral("the body"), std::nullopt, {}};
    wait(repository_->loadBody(repository_->messages().first()));

    // Starred and marked unread elsewhere; the next refresh brings the flags.
    MailDeltaPage flags;
    flags.epoch = QStringLiteral("e1");
    // The update says not read and starred. Opening the message had marked it read, so isRead
    // turning false proves that the server's value replaces the local one. The page carries no
    // messages, only this flag change.
    flags.flagUpdates = {MailFlagUpdate{QStringLiteral("m1"), false, true}};
    adapter_->refreshes[QStringLiteral("inbox")].pages = {flags};
    wait(repository_->refresh());
    const MailViewMessage view = repository_->messages().first();
    EXPECT_EQ(view.body, QStringLiteral("the body"));
    EXPECT_TRUE(view.isStarred);
    EXPECT_FALSE(view.isRead);
}

// The comparison covers the whole call list in order: the change goes to the provider first, and
// only then are the mailboxes listed and the inbox refreshed. Connecting refreshed the account
// just before and the clock has not moved, so a refresh that obeyed the throttle would be missing
// from the list.
TEST_F(RepositoryTest, MutateReachesTheProviderAndRefreshesPastTheThrottle)
{
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(1)};
    connect(QStringLiteral("a@example.com"));
    adapter_->calls.clear();
    wait(repository_->mutate(repository_->messages().first(), MailMutationType::star));
    EXPECT_EQ(adapter_->calls, (QStringList{QStringLiteral("mutation:m1:star"), QStringLiteral("listMailboxes:") +
                                                                                     repository_->accounts().first().id,
                                            QStringLiteral("refreshMailbox:inbox")}));
}

// The id is well formed, so the failure can only come from the account not being open. Calls that
// return at once throw directly, the others when their result is waited for. The empty call list
// at the end shows that the check comes before any contact with the provider.
TEST_F(RepositoryTest, OperationsOnAnAccountThatIsNotOpenFailBeforeAnything)
{
    const QString missing = QStringLiteral("0d4f7c2e-8b1a-4c3d-9e5f-6a7b8c9d0e1f");
    MailViewMessage view;
    view.id = missing + QStringLiteral(":m1");
    view.accountId = missing;
    const QString expected = QStringLiteral("Mail account is not open");
    EXPECT_EQ(messageOf<StateError>([&] { repository_->drafts(missing); }), expected);
    EXPECT_EQ(messageOf<StateError>([&] { repository_->queue(missing); }), expected);
    EXPECT_EQ(messageOf<StateError>([&] { repository_->saveDraft(missing, {}, QStringLiteral("d"), {}, {}); }), expected);
    EXPECT_EQ(messageOf<StateError>([&] { repository_->undo(missing, QStringLiteral("o")); }), expected);
    EXPECT_EQ(messageOf<StateError>([&] { wait(repository_->loadBody(view)); }), expected);
    EXPECT_EQ(messageOf<StateError>([&] { wait(repository_->mutate(view, MailMutationType::star)); }), expected);
    EXPECT_TRUE(adapter_->calls.isEmpty());
}

// --- Search and counts ----------------------------------------------------------------------------

TEST_F(RepositoryTest, SearchConcatenatesAccountsInOpeningOrderWithoutBodies)
{
    // More messages match in the first account than a search returns for one account, which is 50.
    // The second account has a single match, n1, so the total is 50 + 1 = 51, and index 50 is the
    // first result of b.
    MailDeltaPage many = page(60);
    for (auto &message : many.messages)
        message.subject = QStringLiteral("季度报告 ") + message.id;
    adapter_->refreshes[QStringLiteral("inbox")].pages = {many};
    const QString a = connect(QStringLiteral("a@example.com"));
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(2, 1, QStringLiteral("n"))};
    adapter_->refreshes[QStringLiteral("inbox")].pages[0].messages[0].subject = QStringLiteral("季度");
    const QString b = connect(QStringLiteral("b@example.com"));
    adapter_->bodies[QStringLiteral("m60")] = MailBody{QStringLiteral("stored body"), std::nullopt, {}};
    // The newest message is m60 of the first account, so its body is now in the local store.
    // Search must show the placeholder even for such a message, because its results are built
    // without bodies.
    wait(repository_->loadBody(repository_->messages().first()));

    const auto results = repository_->search(QStringLiteral("季度"));
    ASSERT_EQ(results.size(), 51);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(results[i].accountId, a);
    EXPECT_EQ(results[50].accountId, b);
    EXPECT_EQ(results[50].id, b + QStringLiteral(":n1"));
    for (const auto &result : results) {
        EXPECT_EQ(result.body, kPlaceholder);
        EXPECT_TRUE(result.bodyPending);
    }
}

// Each inbox reports its own unread number and an account's count is their sum. The account a
// starts with 3; after the second inbox with 4 appears, both accounts have 3 + 4 = 7, and the
// count without an account id is 14. An unknown account, or having none at all, gives no value
// rather than 0, so that it cannot be mistaken for an inbox that is all read.
TEST_F(RepositoryTest, UnreadCountsComeFromTheInboxCursors)
{
    EXPECT_EQ(repository_->inboxUnreadCount(), std::nullopt) << "no account, no count";
    auto &result = adapter_->refreshes[QStringLiteral("inbox")].result;
    result.unreadCount = 3;
    const QString a = connect(QStringLiteral("a@example.com"));
    EXPECT_EQ(repository_->inboxUnreadCount(), 3);
    // A second inbox with its own count; the connection's refresh reaches both accounts.
    adapter_->mailboxes.append(inbox(QStringLiteral("inbox2")));
    adapter_->refreshes[QStringLiteral("inbox2")].result = MailIncrementalResult{QStringLiteral("e1"), 0, true, std::nullopt, 4};
    const QString b = connect(QStringLiteral("b@example.com"));
    EXPECT_EQ(repository_->inboxUnreadCount(a), 7);
    EXPECT_EQ(repository_->inboxUnreadCount(b), 7);
    EXPECT_EQ(repository_->inboxUnreadCount(), 14);
    EXPECT_EQ(repository_->inboxUnreadCount(QStringLiteral("not-open")), std::nullopt);
    for (const auto &account : repository_->accounts())
        EXPECT_EQ(account.unreadCount, 7);
}

TEST(FailureLabelTest, EveryFailureHasItsText)
{
    const QString provider = QStringLiteral("服务商未完成此操作，请重试或检查邮箱设置。");
    // Several codes share a text: network and timeout read the same, and four codes fall back to
    // the provider text. The loop only visits the rows listed here, so a new failure code has to
    // be added by hand; nothing points out a missing row.
    const std::pair<MailFailureCode, QString> cases[] = {
        {MailFailureCode::cancelled, QStringLiteral("授权已取消。")},
        {MailFailureCode::authentication, QStringLiteral("登录失败，请检查授权码或应用专用密码。")},
        {MailFailureCode::tls, QStringLiteral("无法建立经过验证的加密连接。请检查服务器与证书。")},
        {MailFailureCode::network, QStringLiteral("网络暂不可用，请稍后重试。")},
        {MailFailureCode::timeout, QStringLiteral("网络暂不可用，请稍后重试。")},
        {MailFailureCode::configuration, QStringLiteral("邮箱配置无效，请检查地址、端口和收件人。")},
        {MailFailureCode::submissionUnknown, QStringLiteral("发送结果不确定，请检查服务商已发送文件夹，避免重复发送。")},
        {MailFailureCode::messageTooLarge, provider},
        {MailFailureCode::rejected, provider},
        {MailFailureCode::staleMailbox, provider},
        {MailFailureCode::unsupported, provider},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(LocalMailRepository::failureLabel(std::make_exception_ptr(MailFailure(code))), text) << enumName(code).toStdString();
    const QString other = QStringLiteral("操作未完成，本地数据仍保留。");
    EXPECT_EQ(LocalMailRepository::failureLabel(std::make_exception_ptr(StateError(QStringLiteral("x")))), other);
    // An int is no std::exception. The label function must therefore catch everything, or the
    // exception would escape from the code that is trying to describe it.
    EXPECT_EQ(LocalMailRepository::failureLabel(std::make_exception_ptr(42)), other);
}

// --- Drafts and outbox --------------------------------------------------------------------------

TEST_F(RepositoryTest, DraftsGoThroughTheQueueWithUndoAndTheTimerSendsThemOnce)
{
    // Start-up comes first because it starts the outbox timer, which the second half of the test
    // depends on: nothing there calls runOutbox().
    wait(repository_->initialize());
    const QString a = connect(QStringLiteral("a@example.com"));
    const QStringList to{QStringLiteral("bob@example.org")};
    LocalDraft draft = repository_->saveDraft(a, QStringLiteral("正文"), QStringLiteral("d1"), to, QStringLiteral("周报"));
    // Saving under the same draft id replaces the draft and raises its revision, from 1 to 2 here,
    // so drafts() still lists a single entry with the latest text.
    EXPECT_EQ(draft.revision, 1);
    draft = repository_->saveDraft(a, QStringLiteral("正文 2"), QStringLiteral("d1"), to, QStringLiteral("周报"));
    EXPECT_EQ(draft.revision, 2);
    EXPECT_EQ(draft.updatedAt, clock_.now());
    EXPECT_EQ(repository_->drafts(a), QList<LocalDraft>{draft});

    int before = notifications_;
    const LocalOutboxItem queued = repository_->enqueue(a, draft);
    EXPECT_EQ(notifications_, before + 1);
    EXPECT_EQ(repository_->queue(a).size(), 1);
    // A message is either a draft or queued, not both: enqueue() takes it out of the drafts, and
    // undo() brings it back with the text it was queued with.
    EXPECT_TRUE(repository_->drafts(a).isEmpty());
    before = notifications_;
    EXPECT_EQ(repository_->undo(a, queued.id).body, QStringLiteral("正文 2"));
    EXPECT_EQ(notifications_, before + 1);
    EXPECT_EQ(repository_->drafts(a).size(), 1);

    // The draft that undo() brought back is saved again before it is queued a second time, and the
    // key of this second item is the one that must reach the server.
    const LocalDraft again = repository_->saveDraft(a, QStringLiteral("正文 3"), QStringLiteral("d1"), to, QStringLiteral("周报"));
    const LocalOutboxItem second = repository_->enqueue(a, again);
    clock_.advance(5s);
    settle();
    EXPECT_TRUE(adapter_->submittedKeys.isEmpty()) << "still inside the undo window";
    // The item is due 10 seconds after it was queued. The turn at 5 seconds must leave it alone,
    // the clock then reaches 10 and 15 seconds, and the single key in the list proves that the
    // extra turn does not send the message twice.
    clock_.advance(5s);
    settle();
    clock_.advance(5s);
    settle();
    EXPECT_EQ(adapter_->submittedKeys, QStringList{second.idempotencyKey});
    EXPECT_EQ(repository_->queue(a).first().state, OutboxState::sent);
    EXPECT_ANY_THROW(repository_->enqueue(a, again)) << "a draft is queued once";
}

// A second pass running beside the first could submit the same item twice, so runOutbox() joins
// the pass under way. The timer, in contrast, gives up its turn while other work runs and tries
// again at the next one.
TEST_F(RepositoryTest, RunOutboxJoinsARunningPassAndTheTimerSkipsWhileBusy)
{
    const QString a = connect(QStringLiteral("a@example.com"));
    const QStringList to{QStringLiteral("bob@example.org")};
    repository_->enqueue(a, repository_->saveDraft(a, QStringLiteral("x"), QStringLiteral("d1"), to, QStringLiteral("s")));
    // Start-up has not run yet, so no timer picks the item up when the 10 seconds end; the passes
    // below are the only ones that can send it.
    clock_.advance(10s);

    Gate submit;
    adapter_->submitGate = &submit;
    auto first = repository_->runOutbox();
    auto second = repository_->runOutbox();
    submit.open();
    wait(std::move(first));
    wait(std::move(second));
    EXPECT_EQ(adapter_->submittedKeys.size(), 1) << "the second pass joined the first";

    // Start-up starts the timer; while a refresh holds busy, its turns are skipped.
    wait(repository_->initialize());
    repository_->enqueue(a, repository_->saveDraft(a, QStringLiteral("y"), QStringLiteral("d2"), to, QStringLiteral("s")));
    Gate refresh;
    adapter_->refreshGate = &refresh;
    auto running = repository_->refresh();
    // Turns fall at 5, 10 and 15 seconds, and from 10 seconds on d2 is due, yet the count stays at
    // 1 because the refresh is still held. The first turn after the refresh has ended sends it.
    clock_.advance(15s);
    settle();
    EXPECT_EQ(adapter_->submittedKeys.size(), 1);
    refresh.open();
    wait(std::move(running));
    clock_.advance(5s);
    settle();
    EXPECT_EQ(adapter_->submittedKeys.size(), 2);
}

// --- Account connection -------------------------------------------------------------------------

TEST_F(RepositoryTest, ConnectingCreatesTheVaultStoresTheAuthorizationAndRefreshesOnce)
{
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(3)};
    QList<bool> stages;
    wait(repository_->connectAccount(QStringLiteral("me@example.com"), authorization(), std::nullopt,
                                     [&](bool outgoing) { stages.append(outgoing); }));
    // The callback runs once a server has passed its check, with false for the incoming and true
    // for the outgoing one, so this also fixes the order of the two checks.
    EXPECT_EQ(stages, (QList<bool>{false, true}));
    const auto accounts = repository_->accounts();
    ASSERT_EQ(accounts.size(), 1);
    const MailViewAccount &account = accounts.first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(account.id)
                    .hasMatch());
    EXPECT_EQ(account.providerId, QStringLiteral("imap"));
    EXPECT_EQ(account.displayName, QStringLiteral("me@example.com"));
    EXPECT_EQ(account.color, QStringLiteral("#315F88"));
    // Without a display hint an account stands for itself: its mapping id is its own id.
    EXPECT_EQ(account.mappingId, account.id);
    EXPECT_EQ(account.status, kJustUpdated);
    EXPECT_EQ(repository_->status(), kJustUpdated);
    EXPECT_EQ(accountDirectories(), QStringList{account.id});
    EXPECT_TRUE(secrets_->store.keys.contains(account.id));
    EXPECT_EQ(secrets_->store.authorizations.value(account.id), authorization().toJsonText());
    EXPECT_EQ(viewIds(repository_->messages()), (QStringList{"m3", "m2", "m1"}));

    const auto details = wait(repository_->accountServerDetails(account.id));
    EXPECT_EQ(details, (LocalMailRepository::ServerDetails{{QStringLiteral("收件服务器"), QStringLiteral("imap.example.com:993 · tls")},
                                                         {QStringLiteral("发件服务器"), QStringLiteral("smtp.example.com:587 · startTls")}}));
    // An open account whose authorization is gone is a login problem, while an id that belongs to
    // no account is a configuration problem. The two must stay apart, as they lead to different
    // texts for the user.
    secrets_->store.authorizations.remove(account.id);
    EXPECT_EQ(failureOf([&] { wait(repository_->accountServerDetails(account.id)); }), MailFailureCode::authentication);
    EXPECT_EQ(failureOf([&] { wait(repository_->accountServerDetails(QStringLiteral("x"))); }), MailFailureCode::configuration);

    // A detected provider names the account; a given provider id wins.
    wait(repository_->connectAccount(QStringLiteral("me@qq.com"), authorization()));
    wait(repository_->connectAccount(QStringLiteral("me@corp.example"), authorization(), std::nullopt, {}, QStringLiteral("icloud")));
    QStringList providers;
    for (const auto &view : repository_->accounts())
        providers.append(view.providerId);
    EXPECT_EQ(providers, (QStringList{"imap", "qq", "icloud"}));
}

// These inputs are turned down before the attempt begins. Unlike a connection that fails on the
// way, a refusal leaves no status, no notification, no folder, no key and no call to a server.
TEST_F(RepositoryTest, RefusedConnectionsStoreNothing)
{
    struct Case {
        QString address;
        ImapSmtpAuthorization authorization;
        std::optional<QString> providerId;
        MailFailureCode code;
    };
    const MailOAuthTokens tokens(QStringLiteral("microsoft"), QStringLiteral("access"), QStringLiteral("refresh"),
                                 QDateTime::fromMSecsSinceEpoch(1'900'000'000'000, Qt::UTC), QStringLiteral("client"),
                                 QStringLiteral("http://localhost/callback"));
    // Malformed addresses are configuration errors; the rest are unsupported here. A provider can
    // be recognised by the address, by the given provider id or by the server's host name, and the
    // host names are written in mixed case to show that case does not matter. The last row is
    // refused for its OAuth authorization, although its address and servers are ordinary ones.
    const Case cases[] = {
        {QStringLiteral("a@b@example.com"), authorization(), std::nullopt, MailFailureCode::configuration},
        {QStringLiteral("a b@example.com"), authorization(), std::nullopt, MailFailureCode::configuration},
        {QStringLiteral("<a>@example.com"), authorization(), std::nullopt, MailFailureCode::configuration},
        {QStringLiteral("me@gmail.com"), authorization(), std::nullopt, MailFailureCode::unsupported},
        {QStringLiteral("me@example.com"), authorization(), QStringLiteral("microsoft"), MailFailureCode::unsupported},
        {QStringLiteral("me@example.com"), authorization(QStringLiteral("IMAP.GMAIL.COM")), std::nullopt, MailFailureCode::unsupported},
        {QStringLiteral("me@example.com"), authorization(QStringLiteral("Outlook.Office365.com")), std::nullopt, MailFailureCode::unsupported},
        {QStringLiteral("me@example.com"),
         ImapSmtpAuthorization::oauth({QStringLiteral("imap.example.com"), 993, MailTransportSecurity::tls}, tokens,
                                      {QStringLiteral("smtp.example.com"), 465, MailTransportSecurity::tls}, QStringLiteral("me")),
         std::nullopt, MailFailureCode::unsupported},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        notifications_ = 0;
        EXPECT_EQ(failureOf([&] { wait(repository_->connectAccount(c.address, c.authorization, std::nullopt, {}, c.providerId)); }),
                  c.code);
        EXPECT_EQ(repository_->status(), std::nullopt);
        EXPECT_EQ(notifications_, 0);
    }
    // Not even the storage root was made. This only holds because no account is connected earlier
    // in the test.
    EXPECT_FALSE(QDir(root_).exists());
    EXPECT_TRUE(secrets_->store.keys.isEmpty());
    EXPECT_TRUE(adapter_->calls.isEmpty());
}

// The status belongs to the refresh that is running, so the rejected attempt may only tell its own
// caller. It must not disturb the refresh either, which ends normally once the gate opens.
TEST_F(RepositoryTest, ConnectingWhileBusyFailsWithoutTouchingTheStatus)
{
    connect(QStringLiteral("a@example.com"));
    Gate gate;
    adapter_->refreshGate = &gate;
    auto running = repository_->refresh();
    const auto status = repository_->status();
    EXPECT_EQ(messageOf<StateError>([&] { wait(repository_->connectAccount(QStringLiteral("b@example.com"), authorization())); }),
              QStringLiteral("Account job active"));
    EXPECT_EQ(repository_->status(), status);
    gate.open();
    wait(std::move(running));
    EXPECT_EQ(repository_->accounts().size(), 1);
}

// Whichever step fails, the attempt has to remove its own vault, key and authorization and leave
// those of a alone. It also has to let waiting work go on afterwards.
TEST_F(RepositoryTest, AFailedConnectionTakesBackOnlyWhatItMadeAndResumesRefreshes)
{
    const QString a = connect(QStringLiteral("a@example.com"));
    struct Case {
        const char *what;
        std::function<void()> arrange;
        // Counts the calls of the stage callback, which come after a server has passed: 0 when the
        // incoming server refuses, 1 when only the outgoing one does.
        int stagesReported;  // how far verifyAccount got
        // A key slot that was already filled holds a key this attempt did not make. Deleting it
        // would make someone else's vault unreadable, so that case expects 0 deletions, as does
        // the one that fails before a vault exists.
        int secretDeletions; // only a vault this attempt made is destroyed
        QString label;
    };
    const QString provider = QStringLiteral("服务商未完成此操作，请重试或检查邮箱设置。");
    const QString other = QStringLiteral("操作未完成，本地数据仍保留。");
    const Case cases[] = {
        {"the incoming server refuses the login",
         [&] { adapter_->incomingFailure = Failure{MailFailureCode::authentication}; }, 0, 1,
         QStringLiteral("登录失败，请检查授权码或应用专用密码。")},
        {"the outgoing server refuses after the incoming one passed",
         [&] { adapter_->outgoingFailure = Failure{MailFailureCode::rejected}; }, 1, 1, provider},
        {"the authorization does not fit its slot", [&] { secrets_->refuseAuthorizations = true; }, 0, 1, other},
        {"the key slot is already filled", [&] { secrets_->refuseKeys = true; }, 0, 0, other},
        {"the storage root is unavailable", [&] { storageFails_ = true; }, 0, 0, other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case switches on one failure only, so all switches left over from the case before
        // are cleared first, and the deletion counter starts again at 0.
        adapter_->incomingFailure.reset();
        adapter_->outgoingFailure.reset();
        secrets_->refuseAuthorizations = secrets_->refuseKeys = false;
        storageFails_ = false;
        secrets_->deletions = 0;
        c.arrange();
        adapter_->calls.clear();

        QList<bool> stages;
        auto connecting = repository_->connectAccount(QStringLiteral("b@example.com"), authorization(), std::nullopt,
                                                      [&](bool outgoing) { stages.append(outgoing); });
        ASSERT_TRUE(repository_->busy());
        // A forced refresh asked for meanwhile waits, and runs as soon as the attempt has failed.
        wait(repository_->refresh(false));
        EXPECT_ANY_THROW(wait(std::move(connecting)));
        settle();

        EXPECT_EQ(stages.size(), c.stagesReported);
        if (c.stagesReported > 0) {
            EXPECT_FALSE(stages.first());
        }
        EXPECT_EQ(secrets_->deletions, c.secretDeletions);
        EXPECT_EQ(accountDirectories(), QStringList{a});
        EXPECT_EQ(secrets_->store.keys.keys(), QStringList{a});
        EXPECT_EQ(secrets_->store.authorizations.keys(), QStringList{a});
        EXPECT_EQ(repository_->accounts().size(), 1);
        EXPECT_FALSE(repository_->busy());
        EXPECT_EQ(adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")), 1) << "the waiting refresh ran";
        // The refresh that ran afterwards has replaced the failure text in the status; the caller
        // has still received the failure as an exception.
        EXPECT_EQ(repository_->status(), kJustUpdated);
    }
}

// No account is open here and no refresh is waiting, so nothing overwrites the status and the
// failure's own text can be seen. The caller gets the original failure code as well.
TEST_F(RepositoryTest, ConnectionFailuresReachTheCallerWithTheirLabel)
{
    adapter_->outgoingFailure = Failure{MailFailureCode::authentication};
    EXPECT_EQ(failureOf([&] { wait(repository_->connectAccount(QStringLiteral("b@example.com"), authorization())); }),
              MailFailureCode::authentication);
    EXPECT_EQ(repository_->status(), QStringLiteral("登录失败，请检查授权码或应用专用密码。"));
    EXPECT_TRUE(accountDirectories().isEmpty());
    EXPECT_TRUE(secrets_->store.keys.isEmpty());
    EXPECT_TRUE(secrets_->store.authorizations.isEmpty());
}

// --- Display hints ------------------------------------------------------------------------------

TEST_F(RepositoryTest, AReconnectHintNamesTheAccountAndIsNeverBoundTwice)
{
    // The hint's order of 5 is far behind the position the account would get by itself, so the
    // sorting checked below can only come from the hint.
    const QString a = connect(QStringLiteral("a@example.com"), hint(kMappingA, QStringLiteral("工作"), 5));
    EXPECT_EQ(repository_->mappingId(a), kMappingA);
    auto views = repository_->accounts();
    EXPECT_EQ(views.first().displayName, QStringLiteral("工作"));
    EXPECT_EQ(views.first().sortOrder, 5);
    EXPECT_EQ(views.first().color, QStringLiteral("#AA3300"));
    EXPECT_EQ(views.first().mappingId, kMappingA);

    // The same hint again, in other letter case: the second account connects without it.
    const QString b = connect(QStringLiteral("b@example.com"), hint(kMappingA.toUpper(), QStringLiteral("另一个"), 0));
    EXPECT_EQ(repository_->mappingId(b), b);
    views = repository_->accounts();
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(views[0].id, b) << "order 1 by position comes before the hint's 5";
    EXPECT_EQ(views[0].displayName, QStringLiteral("b@example.com"));
    EXPECT_EQ(views[1].displayName, QStringLiteral("工作"));

    // What was saved reads back in a restarted repository.
    auto restarted = makeRepository();
    wait(restarted->initialize());
    // Start-up alone does not read the saved display values; they are loaded by this separate
    // call.
    wait(restarted->restoreAccountDisplay());
    EXPECT_EQ(restarted->mappingId(a), kMappingA);
    EXPECT_EQ(rail(restarted->accounts()), rail(views));
}

// A hint is only decoration for a new account, so a failed save is swallowed and the name lives on
// in memory. applyAccountDisplay() is stricter: there a failed save reaches the caller and changes
// nothing.
TEST_F(RepositoryTest, AHintThatCannotBeSavedDoesNotStopTheConnection)
{
    preferences_->failWrites = true;
    const QString a = connect(QStringLiteral("a@example.com"), hint(kMappingA, QStringLiteral("工作"), 0));
    EXPECT_EQ(repository_->mappingId(a), kMappingA);
    EXPECT_EQ(repository_->accounts().first().displayName, QStringLiteral("工作"));
    EXPECT_TRUE(preferences_->values.isEmpty());
}

TEST_F(RepositoryTest, AppliedHintsAreAllKeptButOnlyTwentyAreSaved)
{
    const QString a = connect(QStringLiteral("a@example.com"));
    QList<MailAccountDisplayHint> hints;
    // The number is padded with zeros to 12 digits to complete a UUID, for example 7 gives a last
    // group of 000000000007. These 24 hints belong to no open account.
    for (int i = 0; i < 24; ++i)
        hints.append(hint(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                          QStringLiteral("名称 %1").arg(i), i));
    // Placed behind the 24 others on purpose: it is beyond the 20 that are saved, yet it is the
    // only one whose effect can be seen on an open account.
    hints.append(hint(a, QStringLiteral("第二十五"), 3, QStringLiteral("#00aa00")));
    const int before = notifications_;
    wait(repository_->applyAccountDisplay(hints));
    EXPECT_EQ(notifications_, before + 1);
    const MailViewAccount view = repository_->accounts().first();
    EXPECT_EQ(view.displayName, QStringLiteral("第二十五")) << "the 25th hint is kept in memory";
    EXPECT_EQ(view.color, QStringLiteral("#00aa00"));

    const MailAccountDisplay saved = wait(MailAccountDisplayStore([p = preferences_] { return p; }).load());
    ASSERT_EQ(saved.hints.size(), 20);
    EXPECT_EQ(saved.hints.first(), hints.first());
    EXPECT_EQ(saved.hints.last(), hints[19]);

    // A later hint replaces the one of the same mapping id in place, whatever its letter case.
    wait(repository_->applyAccountDisplay({hint(a.toUpper(), QStringLiteral("新名"), 3)}));
    EXPECT_EQ(repository_->accounts().first().displayName, QStringLiteral("新名"));
    EXPECT_EQ(wait(MailAccountDisplayStore([p = preferences_] { return p; }).load()).hints.size(), 20);

    // A save that fails reaches the caller.
    preferences_->failWrites = true;
    // messageOf() gives "<no error>" when nothing was thrown, so any other text means that the
    // failed save arrived here.
    EXPECT_NE(messageOf<CorvaneError>([&] { wait(repository_->applyAccountDisplay({hints.first()})); }),
              QStringLiteral("<no error>"));
}

// A hint that cannot be saved must not show or be published: the sync would take the service's
// values, applied only in memory, for changes made here.
TEST_F(RepositoryTest, AppliedHintsThatCannotBeSavedChangeNothingAndStillNotify)
{
    const QString a = connect(QStringLiteral("a@example.com"), hint(kMappingA, QStringLiteral("工作"), 0));
    const QStringList shown = rail(repository_->accounts());
    const auto stored = wait(MailAccountDisplayStore([p = preferences_] { return p; }).load());
    preferences_->failWrites = true;
    const int before = notifications_;
    EXPECT_NE(messageOf<CorvaneError>([&] {
                  // One hint changes a known mapping and the other adds a new one, so both kinds
                  // of change have to be taken back.
                  wait(repository_->applyAccountDisplay({hint(kMappingA, QStringLiteral("公司"), 4, QStringLiteral("#00aa00")),
                                                         hint(QStringLiteral("00000000-0000-4000-8000-000000000001"),
                                                              QStringLiteral("别处"), 1)}));
              }),
              QStringLiteral("<no error>"));
    EXPECT_EQ(notifications_, before + 1) << "the failure is told like a change";
    EXPECT_EQ(rail(repository_->accounts()), shown);
    EXPECT_EQ(repository_->accounts().first().displayName, QStringLiteral("工作"));

    // Nothing of the failed change comes back with the next save.
    preferences_->failWrites = false;
    // Applying an empty list adds nothing but saves the current state. Had either refused hint
    // stayed in memory, it would be written now and the stored display would differ from the one
    // read at the start.
    wait(repository_->applyAccountDisplay({}));
    EXPECT_EQ(wait(MailAccountDisplayStore([p = preferences_] { return p; }).load()), stored);
    EXPECT_EQ(repository_->mappingId(a), kMappingA);
}

TEST_F(RepositoryTest, AHintWithoutANameOfItsOwnShowsTheAddress)
{
    // Another device publishes an account shown by its address as "邮箱"; synchronised back, the
    // account must not be renamed to it.
    const QString a = connect(QStringLiteral("a@example.com"));
    // The generic name and an empty name both mean that the hint has no name to offer, so the
    // address stays. Order and colour do not depend on the name and are still taken over.
    for (const QString &name : {QStringLiteral("邮箱"), QString()}) {
        wait(repository_->applyAccountDisplay({hint(a, name, 2, QStringLiteral("#00aa00"))}));
        const MailViewAccount view = repository_->accounts().first();
        EXPECT_EQ(view.displayName, QStringLiteral("a@example.com")) << name.toStdString();
        EXPECT_EQ(view.color, QStringLiteral("#00aa00")) << "the rest of the hint still applies";
    }
}

// Unreadable saved values must not keep the mailbox from working. Restoring completes without an
// error, nothing is notified because nothing changed, and the account goes on using its own id as
// mapping id.
TEST_F(RepositoryTest, ADamagedDisplayEntryIsIgnoredAtRestore)
{
    const QString a = connect(QStringLiteral("a@example.com"));
    preferences_->values.insert(QStringLiteral("mail.ui.account_display.v2"), KeyValue(QStringLiteral("{not json")));
    const int before = notifications_;
    wait(repository_->restoreAccountDisplay());
    EXPECT_EQ(notifications_, before);
    EXPECT_EQ(repository_->mappingId(a), a);
}

// --- Identity and lifetime ------------------------------------------------------------------------

TEST(NewLocalIdTest, IsALowerCaseVersionFourUuid)
{
    // Stricter than the general UUID form: the third group must start with 4, the version, and the
    // fourth with 8, 9, a or b, the variant. Capital letters are not allowed.
    const QRegularExpression uuid4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newLocalId();
        EXPECT_TRUE(uuid4.match(id).hasMatch()) << id.toStdString();
        EXPECT_TRUE(isLocalAccountId(id));
        seen.insert(id);
    }
    // The set drops duplicates, so 200 entries mean that no id came up twice.
    EXPECT_EQ(seen.size(), 200);
}

TEST_F(RepositoryTest, DisposedRepositoryFinishesRunningWorkSilently)
{
    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(2)};
    wait(repository_->initialize());
    connect(QStringLiteral("a@example.com"));
    clock_.advance(60s);
    Gate gate;
    adapter_->refreshGate = &gate;
    auto running = repository_->refresh();
    // Disposed while the refresh is held at the gate, so the refresh ends in a repository that no
    // longer reports to anyone. The caller's wait must still finish.
    repository_->dispose();
    const int before = notifications_;
    gate.open();
    wait(std::move(running));
    // Long enough for four turns of the outbox timer. An unchanged count shows that dispose() has
    // stopped it, and the refresh requested below must also return without a notification.
    clock_.advance(20s);
    settle();
    EXPECT_EQ(notifications_, before);
    wait(repository_->refresh());
    EXPECT_EQ(notifications_, before);

    // The object may even go away while an operation still runs.
    auto other = makeRepository();
    wait(other->initialize());
    Gate held;
    adapter_->refreshGate = &held;
    auto orphan = other->refresh();
    // Destroyed before the gate opens, so the held refresh resumes when the repository object is
    // gone. It has to keep alive whatever it still uses and must not reach back into the object,
    // and its result must still arrive for the wait below.
    other.reset();
    held.open();
    wait(std::move(orphan));
}
