/*
 * Checks how MailSyncEngine brings mail from a provider into the encrypted database: inbox
 * refreshes page by page, older mail on request and bodies on demand. The scripted adapter answers
 * with the pages, results and failures a test sets and records the calls it gets; the test then
 * reads back the database, the stored cursor and the published changes. Editing the script between
 * two refreshes plays the server's next state. The engine is built on the open database object, so
 * a test that reopens the file must build a new engine as well.
 */
#include "storage/encrypted_account_database.h"
#include "storage/short_text_tokenizer.h"
#include "storage/sqlite_connection.h"
#include "support/database_fixture.h"
#include "support/scripted_provider_adapter.h"
#include "support/wait.h"
#include "sync/mail_sync_engine.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

const Account kAccount{QStringLiteral("acc"), QStringLiteral("imap"), QStringLiteral("me@example.com"), QStringLiteral("acc")};

// The third field gets the id in upper case, "INBOX" for "inbox", so that the two cannot be
// mistaken for each other.
Mailbox mailbox(const QString &id, MailboxKind kind = MailboxKind::inbox)
{
    return Mailbox{id, kAccount.id, id.toUpper(), id, kind};
}

// The time is in milliseconds and decides the order in messagePage, newest first. The id also
// serves as the provider's message id, and no body is set: a body reaches such a message only
// through readBody.
Message serverMessage(const QString &id, qint64 at, bool read = false, const QString &subject = QStringLiteral("主题"))
{
    return Message{id, kAccount.id, id, subject, QDateTime::fromMSecsSinceEpoch(at, Qt::UTC), read, false,
                   QStringLiteral("sender@example.com"), {QStringLiteral("me@example.com")}};
}

// The older cursor stays empty, as refreshes take theirs from the result; the test of loadOlder
// fills it in by hand.
MailDeltaPage page(const QString &epoch, QList<Message> messages, QStringList removed = {},
                   QList<MailFlagUpdate> flags = {})
{
    return MailDeltaPage{std::move(messages), std::move(removed), std::nullopt, epoch, std::move(flags)};
}

} // namespace

class MailSyncEngineTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        // The base class has to go first, since the engine is built on its db_.
        DatabaseTest::SetUp();
        engine_ = std::make_unique<MailSyncEngine>(kAccount, adapter_, *db_, [this] {
            ++changes_;
            // Taken inside the callback, so each entry shows what a reader would find at the
            // moment of that change, for example "m3,m2" after the first of two pages.
            changeSnapshots_.append(ids(db_->messagePage(std::nullopt, std::nullopt, 100)).join(QLatin1Char(',')));
        });
    }

    // Compares as exact text, so a null older cursor differs from a missing one. "none" means that
    // no cursor was ever stored for the mailbox.
    std::string cursor(const QString &mailboxId)
    {
        const auto value = db_->mailboxSyncState(mailboxId);
        return value ? value->dump() : std::string("none");
    }

    // Declared before the engine that uses it, so it is destroyed after it.
    ScriptedProviderAdapter adapter_;
    std::unique_ptr<MailSyncEngine> engine_;
    int changes_ = 0;
    QStringList changeSnapshots_;
};

TEST_F(MailSyncEngineTest, FirstRefreshOfAnEmptyInboxStoresOnlyTheCursor)
{
    adapter_.mailboxes = {mailbox(QStringLiteral("inbox")), mailbox(QStringLiteral("sent"), MailboxKind::sent)};
    // The values are the epoch, the highest number, whether this was a reset, the older cursor and
    // the unread count.
    adapter_.refreshes[QStringLiteral("inbox")].result = MailIncrementalResult{QStringLiteral("e1"), 0, true, std::nullopt, 0};
    wait(engine_->refreshInbox());

    EXPECT_EQ(cursor(QStringLiteral("inbox")), R"({"epoch":"e1","older_cursor":null,"highest_uid":0,"unread_count":0})");
    EXPECT_EQ(cursor(QStringLiteral("sent")), "none");
    EXPECT_EQ(adapter_.calls, (QStringList{"listMailboxes:acc", "refreshMailbox:inbox"})) << "only inboxes are synchronised";
    // The mailbox list is stored whole, the sent mailbox included, although only the inbox is
    // refreshed.
    EXPECT_EQ(db_->readMailboxes(kAccount.id).size(), 2);
    EXPECT_TRUE(db_->messagePage(std::nullopt, std::nullopt, 100).isEmpty());
}

TEST_F(MailSyncEngineTest, PagesAreStoredAsTheyArriveAndTheCursorPassesBack)
{
    adapter_.mailboxes = {mailbox(QStringLiteral("inbox"))};
    // A reference into the adapter: what is assigned to script later is what the next refresh
    // delivers.
    auto &script = adapter_.refreshes[QStringLiteral("inbox")];
    script.pages = {page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m3"), 3000), serverMessage(QStringLiteral("m2"), 2000)}),
                    page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m1"), 1000)})};
    script.result = MailIncrementalResult{QStringLiteral("e1"), 3, true, QStringLiteral("older:1"), 2};
    wait(engine_->refreshInbox());

    // One call for each page, and none for storing the cursor at the end.
    EXPECT_EQ(changes_, 2);
    EXPECT_EQ(changeSnapshots_, (QStringList{"m3,m2", "m3,m2,m1"})) << "each page is visible before the next";
    EXPECT_EQ(cursor(QStringLiteral("inbox")), R"({"epoch":"e1","older_cursor":"older:1","highest_uid":3,"unread_count":2})");

    // The next refresh is incremental: it gets the cache, the highest number and the epoch, and
    // a result that is not a reset keeps the older cursor.
    script.pages = {page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m4"), 4000)}, {QStringLiteral("m2")},
                         {MailFlagUpdate{QStringLiteral("m1"), true, true}})};
    // Not a reset, so "ignored" must not replace "older:1", while the highest number goes from 3
    // to 4 and the unread count from 2 to 1.
    script.result = MailIncrementalResult{QStringLiteral("e1"), 4, false, QStringLiteral("ignored"), 1};
    wait(engine_->refreshInbox());
    const auto args = adapter_.lastRefresh.value(QStringLiteral("inbox"));
    QStringList cached = args.cachedIds;
    // The order of the cached ids is not part of what is checked.
    cached.sort();
    EXPECT_EQ(cached, (QStringList{"m1", "m2", "m3"}));
    EXPECT_EQ(args.highestUid, 3);
    EXPECT_EQ(args.epoch, QStringLiteral("e1"));
    EXPECT_EQ(cursor(QStringLiteral("inbox")), R"({"epoch":"e1","older_cursor":"older:1","highest_uid":4,"unread_count":1})");
    // m4 was added and m2 removed by the same page.
    EXPECT_EQ(ids(db_->messagePage(std::nullopt, std::nullopt, 100)), (QStringList{"m4", "m3", "m1"}));
    const auto m1 = db_->readMessage(QStringLiteral("m1"));
    EXPECT_TRUE(m1->isRead);
    EXPECT_TRUE(m1->isStarred);
}

TEST_F(MailSyncEngineTest, EpochChangeClearsTheMailboxBeforeStoring)
{
    adapter_.mailboxes = {mailbox(QStringLiteral("inbox"))};
    auto &script = adapter_.refreshes[QStringLiteral("inbox")];
    script.pages = {page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m1"), 1000), serverMessage(QStringLiteral("m2"), 2000)})};
    script.result = MailIncrementalResult{QStringLiteral("e1"), 2, true, QStringLiteral("older:e1"), 0};
    wait(engine_->refreshInbox());
    // The body serves as a marker: it shows later whether m1's old row survived the change of
    // epoch.
    adapter_.bodies[QStringLiteral("m1")] = MailBody{QStringLiteral("old body"), std::nullopt, {}};
    wait(engine_->readBody(QStringLiteral("m1")));

    // The server's mailbox was rebuilt: m1 comes back under the new epoch, m2 is gone.
    script.pages = {page(QStringLiteral("e2"), {serverMessage(QStringLiteral("m1"), 1000)}),
                    page(QStringLiteral("e2"), {serverMessage(QStringLiteral("m9"), 9000)})};
    // Both pages carry e2 while the stored cursor still says e1 until the refresh ends, so the
    // engine has to tell the first page of the new epoch from the second.
    script.result = MailIncrementalResult{QStringLiteral("e2"), 9, true, QStringLiteral("older:e2"), 0};
    wait(engine_->refreshInbox());

    // If the second page cleared the mailbox again, only m9 would be left.
    EXPECT_EQ(ids(db_->messagePage(std::nullopt, std::nullopt, 100)), (QStringList{"m9", "m1"}))
        << "the second page of the new epoch does not clear the first";
    // A plain update would have kept the body, as it does for a known message within one epoch, so
    // its absence shows that the row was really removed.
    EXPECT_FALSE(db_->readMessage(QStringLiteral("m1"))->bodyPlain) << "cleared first, then stored anew";
    EXPECT_EQ(cursor(QStringLiteral("inbox")), R"({"epoch":"e2","older_cursor":"older:e2","highest_uid":9,"unread_count":0})");
}

TEST_F(MailSyncEngineTest, KnownMessageKeepsItsBodyAcrossRefreshes)
{
    adapter_.mailboxes = {mailbox(QStringLiteral("inbox"))};
    auto &script = adapter_.refreshes[QStringLiteral("inbox")];
    script.pages = {page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m1"), 1000)})};
    script.result = MailIncrementalResult{QStringLiteral("e1"), 1, true, std::nullopt, 1};
    wait(engine_->refreshInbox());
    // The body has a plain text, no HTML and one attachment, which also sets the message's preview
    // and its attachment mark.
    adapter_.bodies[QStringLiteral("m1")] =
        MailBody{QStringLiteral("正文内容"), std::nullopt, {Attachment{QStringLiteral("2"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 5}}};
    wait(engine_->readBody(QStringLiteral("m1")));

    // The same message within the same epoch, now read and with another subject, but without a
    // body. The server's fields must win and the fields filled by readBody must stay.
    script.pages = {page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m1"), 1000, true, QStringLiteral("新主题"))})};
    script.result = MailIncrementalResult{QStringLiteral("e1"), 1, false, std::nullopt, 0};
    wait(engine_->refreshInbox());

    const auto m1 = db_->readMessage(QStringLiteral("m1"));
    EXPECT_EQ(m1->bodyPlain, QStringLiteral("正文内容"));
    EXPECT_EQ(m1->preview, QStringLiteral("正文内容"));
    EXPECT_TRUE(m1->hasAttachments);
    EXPECT_TRUE(m1->isRead);
    EXPECT_EQ(m1->subject, QStringLiteral("新主题"));
    // The one fetch is the readBody above; a refresh fetches no bodies by itself.
    EXPECT_EQ(adapter_.calls.count(QStringLiteral("fetchBody:m1")), 1);
}

TEST_F(MailSyncEngineTest, FailureInTheSecondMailboxKeepsTheFirstCursorAndAppliedPages)
{
    // Both are inboxes by default, so both are refreshed, in the order listed.
    adapter_.mailboxes = {mailbox(QStringLiteral("a")), mailbox(QStringLiteral("b"))};
    adapter_.refreshes[QStringLiteral("a")].pages = {page(QStringLiteral("ea"), {serverMessage(QStringLiteral("a1"), 1000)})};
    adapter_.refreshes[QStringLiteral("a")].result = MailIncrementalResult{QStringLiteral("ea"), 1, true, std::nullopt, 0};
    auto &b = adapter_.refreshes[QStringLiteral("b")];
    b.pages = {page(QStringLiteral("eb"), {serverMessage(QStringLiteral("b1"), 2000)}),
               page(QStringLiteral("eb"), {serverMessage(QStringLiteral("b2"), 3000)})};
    // The adapter delivers b1 and then fails, so b2 never arrives in this refresh.
    b.failAfterPages = 1;
    b.failure = MailFailureCode::timeout;

    try {
        wait(engine_->refreshInbox());
        // Reached only if refreshInbox returns normally; it ends the test.
        FAIL() << "the failure was swallowed";
    } catch (const MailFailure &failure) {
        EXPECT_EQ(failure.code(), MailFailureCode::timeout);
    }
    EXPECT_EQ(cursor(QStringLiteral("a")), R"({"epoch":"ea","older_cursor":null,"highest_uid":1,"unread_count":0})");
    // The cursor is written after a mailbox's last page. Had it been stored with b1, the next
    // refresh could take b for complete and b2 might be missed.
    EXPECT_EQ(cursor(QStringLiteral("b")), "none");
    EXPECT_TRUE(db_->readMessage(QStringLiteral("b1"))) << "pages already applied stay applied";

    // The next refresh delivers b1 again; it is updated in place, not duplicated.
    b.failAfterPages.reset();
    // Clearing failAfterPages is enough to let the script run through; b.failure keeps its value
    // without effect.
    b.result = MailIncrementalResult{QStringLiteral("eb"), 3, true, std::nullopt, 0};
    wait(engine_->refreshInbox());
    // Newest first: 3000, 2000 and 1000 ms. a1 was delivered twice as well and also appears once.
    EXPECT_EQ(ids(db_->messagePage(std::nullopt, std::nullopt, 100)), (QStringList{"b2", "b1", "a1"}));
}

TEST_F(MailSyncEngineTest, APageThatFailsHalfWayLeavesNoneOfItsChanges)
{
    adapter_.mailboxes = {mailbox(QStringLiteral("inbox"))};
    auto &script = adapter_.refreshes[QStringLiteral("inbox")];
    script.pages = {page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m1"), 1000, false, QStringLiteral("第一封信"))})};
    script.result = MailIncrementalResult{QStringLiteral("e1"), 1, true, std::nullopt, 1};
    wait(engine_->refreshInbox());
    // This cursor holds the highest number 1 and must outlast the failed refresh, although that
    // refresh stores m2.
    const std::string cursorBefore = cursor(QStringLiteral("inbox"));

    // The second page stores a new message, then meets one whose provider id is already taken
    // by another message; its removal and flag change never run.
    Message clash = serverMessage(QStringLiteral("m3"), 3000);
    // The id m3 is new, so only the provider id collides with the stored m1.
    clash.providerMessageId = QStringLiteral("m1");
    // m4 comes before the clash on purpose: it is already written when the page fails, so its
    // absence later shows a rollback and not just an early stop.
    script.pages = {page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m2"), 2000, false, QStringLiteral("独特主题"))}),
                    page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m4"), 4000, false, QStringLiteral("独特主题")), clash},
                         {QStringLiteral("m1")}, {MailFlagUpdate{QStringLiteral("m2"), true, true}})};
    script.result = MailIncrementalResult{QStringLiteral("e1"), 4, false, std::nullopt, 0};
    changes_ = 0;
    // The database's own error reaches the caller; it is not turned into a MailFailure.
    EXPECT_THROW(wait(engine_->refreshInbox()), SqliteError);

    EXPECT_EQ(changes_, 1) << "the first page was published, the failed one was not";
    // m2 comes from the first page, m4 was rolled back and m1 was not removed.
    EXPECT_EQ(ids(db_->messagePage(std::nullopt, std::nullopt, 100)), (QStringList{"m2", "m1"}));
    // The flag change for m2 belongs to the failed page.
    EXPECT_FALSE(db_->readMessage(QStringLiteral("m2"))->isRead);
    EXPECT_EQ(cursor(QStringLiteral("inbox")), cursorBefore);
    // Each subject is searched by two and by four characters. m4 has the same subject as m2, so a
    // search entry left from the failed page could show up as a second hit, and a lost entry of m1
    // as none.
    for (const char *query : {"独特", "独特主题", "第一", "第一封信"})
        EXPECT_EQ(db_->searchMessages(QString::fromUtf8(query)).size(), 1) << query;

    // No search row was left for a message that is not there.
    RawAccountConnection raw(file_);
    // FTS5 keeps one docsize row for each indexed entry, so the expected 2 are m1 and m2. Reading
    // these tables directly also finds an entry whose message is gone, which a search might not
    // show.
    for (const char *table : {"messages_fts_docsize", "messages_short_fts_docsize"})
        EXPECT_EQ(raw.textOf(QStringLiteral("SELECT CAST(count(*) AS TEXT) FROM ") + QLatin1StringView(table)), "2") << table;
}

TEST_F(MailSyncEngineTest, ARefreshContinuesTheShortSearchIndexOfAnOlderFile)
{
    // A file written before the index of short searches existed, larger than one step.
    db_->transaction([&] {
        // 100 messages more than one step, so that the first step leaves a rest and the second
        // finishes it. One transaction spares a commit for each message.
        for (int i = 0; i < EncryptedAccountDatabase::kShortSearchStep + 100; ++i)
            db_->saveMessage(message(QStringLiteral("old%1").arg(i), i));
    });
    // The file is closed before another connection changes its tables, and opened again only after
    // that connection has gone.
    db_->close();
    {
        RawAccountConnection raw(file_);
        // FTS5 knows a tokenizer only on the connection where it was registered, so this one needs
        // it before it touches the index that uses it.
        registerShortTextTokenizer(raw.handle());
        raw.execute("DROP TABLE messages_short_fts");
    }
    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    // The former engine was built on the database object that has just been replaced.
    engine_ = std::make_unique<MailSyncEngine>(kAccount, adapter_, *db_, [] {});
    // Counts the rows of the backlog, not the messages still to be indexed: "1" means that work
    // remains, "0" that it is done.
    const auto waiting = [&] {
        RawAccountConnection raw(file_);
        return raw.textOf(QStringLiteral("SELECT CAST(count(*) AS TEXT) FROM short_search_backlog"));
    };
    EXPECT_EQ(waiting(), "1");

    adapter_.mailboxes = {mailbox(QStringLiteral("inbox"))};
    // The server delivers no mail at all, so the progress seen below comes from the refresh itself
    // and not from stored pages.
    adapter_.refreshes[QStringLiteral("inbox")].result = MailIncrementalResult{QStringLiteral("e1"), 0, true, std::nullopt, 0};
    wait(engine_->refreshInbox());
    EXPECT_EQ(waiting(), "1") << "the opening indexed nothing, the refresh one step";
    wait(engine_->refreshInbox());
    EXPECT_EQ(waiting(), "0");
}

TEST_F(MailSyncEngineTest, PagesOfFlagsOnlyWriteTheFlagsThatDiffer)
{
    adapter_.mailboxes = {mailbox(QStringLiteral("inbox"))};
    auto &script = adapter_.refreshes[QStringLiteral("inbox")];
    // m1 starts unread and m2 read, both without a star.
    script.pages = {page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m1"), 1000), serverMessage(QStringLiteral("m2"), 2000, true)})};
    script.result = MailIncrementalResult{QStringLiteral("e1"), 2, true, std::nullopt, 1};
    wait(engine_->refreshInbox());

    // The first page repeats the flags that are already stored. The second changes m1 and names a
    // message the database does not have.
    script.pages = {page(QStringLiteral("e1"), {}, {}, {MailFlagUpdate{QStringLiteral("m1"), false, false},
                                                         MailFlagUpdate{QStringLiteral("m2"), true, false}}),
                    page(QStringLiteral("e1"), {}, {}, {MailFlagUpdate{QStringLiteral("m1"), true, true},
                                                         MailFlagUpdate{QStringLiteral("gone"), true, true}})};
    script.result = MailIncrementalResult{QStringLiteral("e1"), 2, false, std::nullopt, 0};
    changes_ = 0;
    wait(engine_->refreshInbox());
    EXPECT_EQ(changes_, 2) << "every page is published, written or not";
    // The pairs are read and starred. "gone" has no entry, so its update was passed over and
    // created no message.
    EXPECT_EQ(db_->messageFlags({QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("gone")}),
              (QHash<QString, std::pair<bool, bool>>{{QStringLiteral("m1"), {true, true}}, {QStringLiteral("m2"), {true, false}}}));
}

TEST_F(MailSyncEngineTest, ListingFailureStopsBeforeAnyMailbox)
{
    adapter_.listFailure = ScriptedProviderAdapter::Failure{MailFailureCode::authentication};
    // The failure reaches the caller as it is, before any cursor or message could change.
    EXPECT_THROW(wait(engine_->refreshInbox()), MailFailure);
    EXPECT_EQ(adapter_.calls, QStringList{QStringLiteral("listMailboxes:acc")});
}

TEST_F(MailSyncEngineTest, CursorOfTheWrongTypeFailsTheRefresh)
{
    adapter_.mailboxes = {mailbox(QStringLiteral("inbox"))};
    // After the epoch and the older cursor come the highest number and the unread count. This
    // creates the row that is damaged below.
    db_->saveMailboxSyncState(QStringLiteral("inbox"), QStringLiteral("e1"), std::nullopt, 5, 0);
    // A stored cursor whose epoch is a number, as a damaged or foreign file might hold.
    db_->saveMailboxes({mailbox(QStringLiteral("inbox"))});
    // Closes the database before the raw connection writes to the same file.
    db_.reset();
    {
        RawAccountConnection raw(file_);
        // The JSON itself is well formed, so parsing succeeds and only the types are wrong: both
        // fields hold numbers where text is expected.
        raw.execute("UPDATE sync_state SET cursor = '{\"epoch\":7,\"older_cursor\":9}'");
    }
    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    engine_ = std::make_unique<MailSyncEngine>(kAccount, adapter_, *db_, [] {});
    // A wrong type is an error and is not taken for a missing cursor, which would quietly start
    // the mailbox anew.
    EXPECT_THROW(wait(engine_->refreshInbox()), TypeError);
    EXPECT_THROW(wait(engine_->loadOlder(mailbox(QStringLiteral("inbox")))), TypeError);
}

TEST_F(MailSyncEngineTest, LoadOlderPagesBackUntilNothingRemains)
{
    const Mailbox inbox = mailbox(QStringLiteral("inbox"));
    // The result tells whether still older mail remains on the server. Without a cursor there is
    // nothing to continue from, so it is false.
    EXPECT_FALSE(wait(engine_->loadOlder(inbox)));
    EXPECT_TRUE(adapter_.calls.isEmpty()) << "no cursor, no server call";

    db_->saveMailboxSyncState(inbox.id, QStringLiteral("e1"), QStringLiteral("older:50"), 100, 7);
    // This page names the place where the next one starts. The page for "older:1" names none,
    // which marks the end.
    MailDeltaPage first = page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m50"), 500)});
    first.olderCursor = QStringLiteral("older:1");
    adapter_.olderPages[QStringLiteral("older:50")] = first;
    adapter_.olderPages[QStringLiteral("older:1")] = page(QStringLiteral("e1"), {serverMessage(QStringLiteral("m1"), 100)});

    EXPECT_TRUE(wait(engine_->loadOlder(inbox)));
    // Only the older cursor moves; the highest number 100 and the unread count 7 belong to the
    // refresh and stay.
    EXPECT_EQ(cursor(inbox.id), R"({"epoch":"e1","older_cursor":"older:1","highest_uid":100,"unread_count":7})");
    EXPECT_FALSE(wait(engine_->loadOlder(inbox)));
    EXPECT_EQ(cursor(inbox.id), R"({"epoch":"e1","older_cursor":null,"highest_uid":100,"unread_count":7})");
    // The null older cursor stops this third call before the server, so the list below has two
    // fetches for three calls.
    EXPECT_FALSE(wait(engine_->loadOlder(inbox)));
    EXPECT_EQ(adapter_.calls, (QStringList{"fetchDelta:inbox:older:50", "fetchDelta:inbox:older:1"}));
    EXPECT_EQ(ids(db_->messagePage(std::nullopt, std::nullopt, 100)), (QStringList{"m50", "m1"}));
    EXPECT_EQ(changes_, 0) << "the repository rebuilds its views itself after older mail";
}

TEST_F(MailSyncEngineTest, BodyOnDemand)
{
    db_->saveMessage(message(QStringLiteral("stored"), 1000, QStringLiteral("s"), QStringLiteral("already here")));
    LocalMailMessage bare = message(QStringLiteral("html"), 2000);
    // A body that is not set is what makes readBody ask the server, so both the body and its
    // preview are taken away.
    bare.bodyPlain.reset();
    bare.preview.clear();
    db_->saveMessage(bare);

    // A stored body is returned without asking the adapter.
    EXPECT_EQ(wait(engine_->readBody(QStringLiteral("stored"))).bodyPlain, QStringLiteral("already here"));
    EXPECT_TRUE(adapter_.calls.isEmpty());

    // A failed fetch leaves the message without a body; the next opening tries again.
    EXPECT_THROW(wait(engine_->readBody(QStringLiteral("html"))), MailFailure);
    // No body is scripted for this id yet, so the adapter fails the fetch and nothing may be
    // stored for it.
    EXPECT_FALSE(db_->readMessage(QStringLiteral("html"))->bodyPlain);

    const QString html = QStringLiteral("<p>") + QString(200, QLatin1Char('w')) + QStringLiteral("</p><script>x()</script>");
    // The plain text is empty, so it has to be derived from the HTML: the tags go, and so does the
    // content of the script element.
    adapter_.bodies[QStringLiteral("html")] = MailBody{QString(), html, {}};
    const LocalMailMessage read = wait(engine_->readBody(QStringLiteral("html")));
    EXPECT_EQ(read.bodyPlain, QString(200, QLatin1Char('w')));
    // The HTML is stored as it was delivered, script included; only the derived text leaves it
    // out.
    EXPECT_EQ(read.bodyHtml, html);
    // The preview is cut to 160 of the 200 characters.
    EXPECT_EQ(read.preview, QString(160, QLatin1Char('w')));
    // The failed fetch and the successful one.
    EXPECT_EQ(adapter_.calls, (QStringList{"fetchBody:html", "fetchBody:html"}));

    try {
        // An id the database does not know is a StateError, unlike a failed fetch, which is a
        // MailFailure.
        wait(engine_->readBody(QStringLiteral("missing")));
        FAIL();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), "Message unavailable");
    }
}
