/*
 * Drives ImapSmtpAdapter through listing, refreshing, paging, body reading and mutations against a
 * running mail server, whose state the tests prepare and inspect directly with doveadm. The usual
 * path is to add a user, fill its INBOX, build an account, find the inbox and refresh it; the
 * refresh hands its pages to a PageLog and ends in a Sync. The ids, epoch and highest UID from
 * that Sync then feed a later refresh, a paging call, a body fetch or a mutation. Ids and cursors
 * are tokens around JSON arrays, so tests decode them to compare UIDs and encode their own to pose
 * as cached or foreign ones.
 */
#include "adapter_fixture.h"
#include "support/qt_printers.h"

#include <QRegularExpression>

using namespace corvane;
using namespace corvane::testing;

namespace {

using S = MailTransportSecurity;

// Messages, removals and flag changes arrive in the pages, while reset, highest UID and unread
// count come with the final result, so a test needs both halves of a refresh.
struct Sync {
    QList<MailDeltaPage> pages;
    MailIncrementalResult result;
};

// Pages are collected as the adapter delivers them.
class PageLog {
public:
    QList<MailDeltaPage> pages;
    MailProviderAdapter::PageHandler handler()
    {
        // The lambda is deliberately no coroutine itself: it passes the log pointer and the page
        // on as arguments, which are kept in the coroutine frame of store. A coroutine lambda
        // would reach its captures through the lambda object, which may be gone when it resumes.
        // The log must outlive the refresh that uses the handler.
        return [this](MailDeltaPage page) -> QCoro::Task<void> { return store(this, std::move(page)); };
    }

private:
    static QCoro::Task<void> store(PageLog *log, MailDeltaPage page)
    {
        log->pages << std::move(page);
        co_return;
    }
};

class ImapAdapterTest : public AdapterTest {
protected:
    // Takes the first mailbox of kind inbox from a fresh listing. Without one the test is marked
    // failed but runs on with a default Mailbox.
    Mailbox inbox(const Account &account)
    {
        for (const Mailbox &mailbox : wait(adapter_.listMailboxes(account)))
            if (mailbox.kind == MailboxKind::inbox)
                return mailbox;
        // FAIL() and the ASSERT macros return without a value, so they cannot be used in a
        // function that returns a Mailbox.
        ADD_FAILURE() << "no inbox";
        return {};
    }

    // With the default arguments this is a first sync. Passing the cached ids, highest UID and
    // epoch of an earlier Sync makes it an incremental one.
    Sync refresh(const Account &account, const Mailbox &mailbox, const QStringList &cached = {},
                 std::optional<qint64> highestUid = std::nullopt, std::optional<QString> epoch = std::nullopt)
    {
        return refreshThrough(adapter_, account, mailbox, cached, highestUid, epoch);
    }
    // Takes the adapter as a parameter so that a test can refresh through a second instance that
    // has no memory of earlier calls.
    static Sync refreshThrough(ImapSmtpAdapter &adapter, const Account &account, const Mailbox &mailbox,
                               const QStringList &cached = {}, std::optional<qint64> highestUid = std::nullopt,
                               std::optional<QString> epoch = std::nullopt)
    {
        // The handler points at this local, which stays alive while wait runs the refresh to its
        // end. The pages are copied out on return.
        PageLog log;
        const MailIncrementalResult result =
            wait(adapter.refreshMailbox(account, mailbox, cached, highestUid, log.handler(), epoch));
        return {log.pages, result};
    }

    // Keeps the order of the messages, which tests rely on when they pick a cached id by position.
    static QStringList ids(const QList<Message> &messages)
    {
        QStringList out;
        for (const Message &message : messages)
            out << message.id;
        return out;
    }

    // A message id holds mailbox name, UIDVALIDITY and UID, as in ["INBOX", epoch, 64], so the UID
    // is element 2. Mailbox ids hold just the name and must not be passed here.
    static qint64 uidOf(const QString &id) { return ImapSmtpAdapter::decodeToken(id)[2].get<qint64>(); }
};

TEST_F(ImapAdapterTest, ListsMailboxesOverImplicitTlsAndStarttls)
{
    const QString user = peers.addUser();
    // The same user is listed over both transports, and the expectations are identical: the way
    // the connection is secured must not show in the result.
    for (const MailServerEndpoint &imap :
         {imaps(), MailServerEndpoint(QStringLiteral("localhost"), peers.port("IMAP_PORT"), S::startTls)}) {
        const Account me = account(user, imap, smtps());
        std::map<QString, MailboxKind> kinds;
        for (const Mailbox &mailbox : wait(adapter_.listMailboxes(me))) {
            kinds[mailbox.name] = mailbox.kind;
            EXPECT_EQ(mailbox.accountId, me.id);
            // A mailbox id carries no UIDVALIDITY, so a Mailbox listed once stays usable after
            // that value changes.
            EXPECT_EQ(ImapSmtpAdapter::decodeToken(mailbox.id), Json::array({toUtf8String(mailbox.providerMailboxId)}));
        }
        // Comparing whole maps makes an unexpected extra mailbox fail as well as a missing one,
        // whatever order the server lists them in.
        EXPECT_EQ(kinds, (std::map<QString, MailboxKind>{{"INBOX", MailboxKind::inbox},
                                                         {"Drafts", MailboxKind::drafts},
                                                         {"Sent", MailboxKind::sent},
                                                         {"Trash", MailboxKind::trash},
                                                         {"Junk", MailboxKind::spam}}));
    }
}

TEST_F(ImapAdapterTest, ConnectionFailuresMapToTheirCodes)
{
    const QString user = peers.addUser();
    // The first two rows use the same port in different ways: one connects in plain text and finds
    // no STARTTLS, the other starts a TLS handshake with a server that speaks plain text. Both
    // must be reported as tls rather than network, which is kept for the last row, where no
    // connection comes about.
    const struct {
        const char *what;
        MailServerEndpoint imap;
        QString password;
        MailFailureCode code;
    } cases[] = {
        {"server without STARTTLS", {QStringLiteral("localhost"), peers.port("NOTLS_PORT"), S::startTls},
         QStringLiteral("secret"), MailFailureCode::tls},
        {"implicit TLS to a plain port", {QStringLiteral("localhost"), peers.port("NOTLS_PORT"), S::tls},
         QStringLiteral("secret"), MailFailureCode::tls},
        {"wrong password", imaps(), QStringLiteral("wrong"), MailFailureCode::authentication},
        {"nobody listening", {QStringLiteral("localhost"), 1, S::tls}, QStringLiteral("secret"), MailFailureCode::network},
    };
    for (const auto &c : cases) {
        const Account me = account(user, c.imap, smtps(), c.password);
        EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(me)); }), c.code) << c.what;
    }
}

TEST_F(ImapAdapterTest, AuthorizationIsCheckedBeforeAnyConnection)
{
    const QString user = peers.addUser();
    Account me = account(user);
    // The bad accounts are copies that differ from a valid one in a single field, so the failure
    // can be put down to that field.
    Account otherProvider = me;
    otherProvider.providerId = QStringLiteral("nonexistent");
    EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(otherProvider)); }), MailFailureCode::configuration);
    Account otherRef = me;
    otherRef.credentialRef = QStringLiteral("elsewhere");
    EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(otherRef)); }), MailFailureCode::configuration);
    // An entry that exists but cannot be used counts as a configuration failure; once it is
    // removed, the same call reports authentication instead.
    secrets_->authorizations.insert(kAccountId, QStringLiteral("{\"imap\":1}"));
    EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(me)); }), MailFailureCode::configuration);
    secrets_->authorizations.remove(kAccountId);
    EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(me)); }), MailFailureCode::authentication);
}

TEST_F(ImapAdapterTest, FirstSyncDeliversTheNewestFiftyAndAnOlderCursor)
{
    const QString user = peers.addUser();
    peers.seed(user, 60, true); // UIDs 1..64, the four samples first
    const Account me = account(user);
    const Mailbox box = inbox(me);
    const Sync first = refresh(me, box);
    // Stops here if there is no page, since first() on an empty list is undefined.
    ASSERT_EQ(first.pages.size(), 1);
    const MailDeltaPage &page = first.pages.first();
    ASSERT_EQ(page.messages.size(), 50);
    // 64 messages less the newest 50 leaves UIDs 1 to 14, so this page runs from 64 down to 15.
    EXPECT_EQ(uidOf(page.messages.first().id), 64);
    EXPECT_EQ(uidOf(page.messages.last().id), 15);
    // The four samples took UIDs 1 to 4, so the numbered messages are shifted by four: number 60
    // has UID 64.
    EXPECT_EQ(page.messages.first().subject, QStringLiteral("Test message 60"));
    EXPECT_EQ(page.messages.first().sender, QStringLiteral("sender60@example.com"));
    EXPECT_EQ(page.messages.first().recipients, QStringList{QStringLiteral("alice@localhost")});
    EXPECT_EQ(page.messages.first().providerMessageId, page.messages.first().id);
    EXPECT_TRUE(first.result.reset);
    EXPECT_EQ(first.result.highestUid, 64);
    // The unread count covers the whole mailbox, not just the 50 messages delivered.
    EXPECT_EQ(first.result.unreadCount, 64);
    EXPECT_EQ(page.epoch, first.result.epoch);
    ASSERT_TRUE(first.result.olderCursor);
    // The cursor names mailbox, epoch and the highest UID still to be fetched: the page ended at
    // 15, so it holds 14.
    EXPECT_EQ(ImapSmtpAdapter::decodeToken(*first.result.olderCursor),
              Json::array({"INBOX", first.result.epoch.toLongLong(), 14}));

    // Paging back reaches UID 1 and then ends.
    QString cursor = *first.result.olderCursor;
    QList<qint64> older;
    // The guard ends the loop after ten rounds should the adapter keep returning cursors; a
    // missing cursor becomes an empty string and ends it normally.
    for (int guard = 0; guard < 10 && !cursor.isEmpty(); ++guard) {
        const MailDeltaPage back = wait(adapter_.fetchDelta(me, box, cursor));
        for (const Message &message : back.messages)
            older << uidOf(message.id);
        cursor = back.olderCursor.value_or(QString());
    }
    QList<qint64> expected;
    for (qint64 uid = 14; uid >= 1; --uid)
        expected << uid;
    // Comparing the full list catches a gap or a repeat where pages meet, and a wrong order within
    // them.
    EXPECT_EQ(older, expected);

    // An empty cursor asks for the newest page, the same 50 messages a first sync delivers.
    const MailDeltaPage top = wait(adapter_.fetchDelta(me, box, QString()));
    EXPECT_EQ(top.messages.size(), 50);
    EXPECT_EQ(uidOf(top.messages.first().id), 64);
}

// The handler is called even when there is nothing to deliver. Highest UID is then 0 and there is
// no older cursor, so a caller has to cope with an empty page.
TEST_F(ImapAdapterTest, EmptyMailboxStillDeliversOnePage)
{
    const Account me = account(peers.addUser());
    const Sync first = refresh(me, inbox(me));
    ASSERT_EQ(first.pages.size(), 1);
    EXPECT_TRUE(first.pages.first().messages.isEmpty());
    EXPECT_EQ(first.result.highestUid, 0);
    EXPECT_EQ(first.result.olderCursor, std::nullopt);
}

TEST_F(ImapAdapterTest, IncrementalRefreshSeesNewMailFlagsAndExpunges)
{
    const QString user = peers.addUser();
    peers.seed(user, 120);
    const Account me = account(user);
    const Mailbox box = inbox(me);
    const Sync first = refresh(me, box);
    // The first page holds UIDs 120 down to 71, so position 0 is UID 120 and position 1 is UID
    // 119, the two messages changed below.
    QStringList cached = ids(first.pages.first().messages);
    // A cached id of another mailbox or an old UIDVALIDITY is ignored, never reported removed.
    const QString foreign = ImapSmtpAdapter::encodeToken(Json::array({"Archive", first.result.epoch.toLongLong(), 3}));
    const QString stale = ImapSmtpAdapter::encodeToken(Json::array({"INBOX", first.result.epoch.toLongLong() + 1, 3}));

    // These changes come after the first refresh, so the cached state is out of date in three
    // ways: UIDs 121 to 123 are new, 120 has other flags and 119 is gone.
    peers.seed(user, 3, false, true);
    peers.doveadm({"flags", "add", "-u", user, "\\Seen \\Flagged", "mailbox", "INBOX", "uid", "120"});
    peers.doveadm({"expunge", "-u", user, "mailbox", "INBOX", "uid", "119"});

    // After the app started again the adapter knows nothing of the last refresh: the flags of
    // every cached message are checked.
    ImapSmtpAdapter restarted{secrets_, options()};
    const Sync next =
        refreshThrough(restarted, me, box, cached + QStringList{foreign, stale}, first.result.highestUid, first.result.epoch);
    EXPECT_FALSE(next.result.reset);
    EXPECT_EQ(next.result.highestUid, 123);
    ASSERT_EQ(next.pages.size(), 2); // one chunk of new mail, one chunk of flags
    EXPECT_EQ(next.pages[0].messages.size(), 3);
    // New mail in an incremental refresh starts with the lowest UID, unlike the first sync, which
    // starts with the newest.
    EXPECT_EQ(uidOf(next.pages[0].messages.first().id), 121);
    const MailDeltaPage &flags = next.pages[1];
    EXPECT_EQ(flags.removedIds, QStringList{cached.at(1)}); // UID 119
    // 50 cached ids less the expunged one. The foreign and the stale id add nothing here and are
    // missing from removedIds too.
    EXPECT_EQ(flags.flagUpdates.size(), 49);
    // Flag updates end with the highest UID although the cached ids were passed newest first.
    const MailFlagUpdate &top = flags.flagUpdates.last();
    EXPECT_EQ(uidOf(top.id), 120);
    EXPECT_TRUE(top.isRead);
    EXPECT_TRUE(top.isStarred);
    EXPECT_EQ(next.result.olderCursor, std::nullopt);
    // 120 messages plus 3 new ones, less UID 119, which was expunged, and UID 120, which is now
    // read.
    EXPECT_EQ(next.result.unreadCount, 121);
}

TEST_F(ImapAdapterTest, FlagCheckComesInChunksOfAHundred)
{
    const QString user = peers.addUser();
    peers.seed(user, 250);
    const Account me = account(user);
    const Mailbox box = inbox(me);
    const Sync first = refresh(me, box);
    QStringList cached;
    // The first refresh delivered just 50 messages, so ids for all 250 are built by hand in the
    // adapter's own token layout.
    for (qint64 uid = 1; uid <= 250; ++uid)
        cached << ImapSmtpAdapter::encodeToken(Json::array({"INBOX", first.result.epoch.toLongLong(), uid}));
    const Sync next = refresh(me, box, cached, std::nullopt, first.result.epoch);
    // 250 ids split into 100, 100 and 50.
    ASSERT_EQ(next.pages.size(), 3);
    EXPECT_EQ(next.pages[0].flagUpdates.size(), 100);
    EXPECT_EQ(next.pages[2].flagUpdates.size(), 50);
    EXPECT_EQ(uidOf(next.pages[2].flagUpdates.last().id), 250);
}

TEST_F(ImapAdapterTest, UidValidityChangeStartsOver)
{
    const QString user = peers.addUser();
    // 70 messages are more than one page of 50, so both refreshes have an older cursor to return.
    peers.seed(user, 70);
    const Account me = account(user);
    const Mailbox box = inbox(me);
    const Sync first = refresh(me, box);
    peers.doveadm({"mailbox", "update", "-u", user, "--uid-validity", "4242", "INBOX"});
    // The ids, highest UID and epoch all date from before the change. The adapter has to discard
    // them together and answer as for a first sync.
    const Sync again = refresh(me, box, ids(first.pages.first().messages), first.result.highestUid, first.result.epoch);
    EXPECT_TRUE(again.result.reset);
    EXPECT_EQ(again.result.epoch, QStringLiteral("4242"));
    ASSERT_EQ(again.pages.size(), 1);
    EXPECT_EQ(again.pages.first().messages.size(), 50);
    // All 50 cached ids are void now, yet none is listed as removed: reset alone tells the caller
    // to drop them.
    EXPECT_TRUE(again.pages.first().removedIds.isEmpty());
    ASSERT_TRUE(again.result.olderCursor);

    // A cursor from before the change is stale.
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchDelta(me, box, *first.result.olderCursor)); }), MailFailureCode::staleMailbox);
    // This cursor has the current epoch but names another mailbox than the one passed in, which
    // shows that both parts are checked.
    const QString otherBox = ImapSmtpAdapter::encodeToken(Json::array({"Sent", 4242, 5}));
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchDelta(me, box, otherBox)); }), MailFailureCode::staleMailbox);
}

TEST_F(ImapAdapterTest, BodiesOfChineseAndMultipartMail)
{
    const QString user = peers.addUser();
    peers.seed(user, 0, true);
    const Account me = account(user);
    const Mailbox box = inbox(me);
    // With four messages, position i holds UID 4 - i, so messages[3] is UID 1.
    const QList<Message> messages = refresh(me, box).pages.first().messages; // UIDs 4, 3, 2, 1
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[3].subject, QStringLiteral("测试邮件主题"));
    EXPECT_EQ(messages[3].receivedAt, QDateTime::fromString(QStringLiteral("2024-01-01T00:00:00Z"), Qt::ISODate));
    EXPECT_EQ(messages[2].subject, QStringLiteral("朱镕基 GBK 主题"));
    EXPECT_EQ(messages[1].subject, QStringLiteral("朱镕基 mislabelled"));
    EXPECT_EQ(messages[0].subject, QStringLiteral("Café multipart"));

    // This reads UID 1, the message whose flags are checked further down. A plain IMAP body fetch
    // sets \Seen, so the adapter has to fetch without that side effect.
    const MailBody gb2312 = wait(adapter_.fetchBody(me, messages[3]));
    EXPECT_EQ(gb2312.plainText.trimmed(), QStringLiteral("你好，这是一封测试邮件。"));
    EXPECT_EQ(gb2312.html, std::nullopt);
    EXPECT_EQ(wait(adapter_.fetchBody(me, messages[2])).plainText.trimmed(), QStringLiteral("正文：朱镕基"));
    const MailBody alternative = wait(adapter_.fetchBody(me, messages[0]));
    EXPECT_EQ(alternative.plainText.trimmed(), QStringLiteral("Café plain text part"));
    ASSERT_TRUE(alternative.html);
    EXPECT_TRUE(alternative.html->contains(QStringLiteral("Café <b>HTML</b>")));
    // The text and HTML versions are both the body, so neither may turn up as an attachment.
    EXPECT_TRUE(alternative.attachments.isEmpty());

    // Reading a body never marks it read.
    EXPECT_FALSE(peers.doveadm({"fetch", "-u", user, "flags", "mailbox", "INBOX", "uid", "1"}).contains("Seen"));

    // The message itself exists on the server; a foreign account id is enough to have it refused.
    Message foreign = messages[0];
    foreign.accountId = QStringLiteral("someone-else");
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchBody(me, foreign)); }), MailFailureCode::configuration);
}

// Joins ready-made parts into one multipart/mixed mail. A part brings its own headers, blank line
// and content, and must not contain a line starting with --pp, which would end it early.
QByteArray multipart(const QList<QByteArray> &parts)
{
    QByteArray message = "From: big@example.com\r\nTo: me@localhost\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"pp\"\r\n\r\n";
    // In MIME the line break before a delimiter belongs to the delimiter, so a part's content ends
    // without one. That is why the text below can be compared without trimming.
    for (const QByteArray &part : parts)
        message += "--pp\r\n" + part + "\r\n";
    return message + "--pp--\r\n";
}

TEST_F(ImapAdapterTest, BodySizeLimits)
{
    const QString user = peers.addUser();
    const QByteArray text = "Content-Type: text/plain; charset=utf-8\r\n\r\nsmall text";
    // Lines of 65 bytes with their CRLF, repeated 48395 times, give 3145675 bytes, just under 3
    // MiB, while no line gets too long for mail.
    const QByteArray bigLines = (QByteArray(63, 'a') + "\r\n").repeated(3 * 1024 * 1024 / 65);
    QList<QByteArray> many;
    for (int i = 0; i < 101; ++i)
        many << text;
    peers.save(user, multipart(many));                                                         // UID 1
    peers.save(user, multipart({text, "Content-Type: text/html; charset=utf-8\r\n\r\n" + bigLines})); // UID 2
    peers.save(user, multipart({text, "Content-Type: application/pdf; name=\"big.pdf\"\r\n"
                                      "Content-Disposition: attachment; filename=\"big.pdf\"\r\n\r\n" + bigLines})); // UID 3
    const Account me = account(user);
    const QList<Message> messages = refresh(me, inbox(me)).pages.first().messages; // UIDs 3, 2, 1
    // The parts of UID 1 are tiny, so it is their number, 101, that gets the mail refused. UID 2
    // has two parts and is refused for the size of its HTML.
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchBody(me, messages[2])); }), MailFailureCode::messageTooLarge);
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchBody(me, messages[1])); }), MailFailureCode::messageTooLarge);
    // The attachment is as large as the HTML that was refused, but it does not count against the
    // body; it is reported by name and type.
    const MailBody withAttachment = wait(adapter_.fetchBody(me, messages[0]));
    EXPECT_EQ(withAttachment.plainText, QStringLiteral("small text"));
    ASSERT_EQ(withAttachment.attachments.size(), 1);
    EXPECT_EQ(withAttachment.attachments.first().filename, QStringLiteral("big.pdf"));
    EXPECT_EQ(withAttachment.attachments.first().mimeType, QStringLiteral("application/pdf"));
}

TEST_F(ImapAdapterTest, MutationsApplyInOrderUntilAnUnsupportedOne)
{
    const QString user = peers.addUser();
    peers.seed(user, 3);
    const Account me = account(user);
    const QList<Message> messages = refresh(me, inbox(me)).pages.first().messages; // UIDs 3, 2, 1
    // The third mutation is unsupported. The two before it must stay applied, and the fourth,
    // which would mark UID 3 read, must not run.
    EXPECT_EQ(failureOf([&] {
                  wait(adapter_.applyMutations(me, {{messages[2].id, MailMutationType::markRead},
                                                    {messages[1].id, MailMutationType::star},
                                                    {messages[0].id, MailMutationType::move},
                                                    {messages[0].id, MailMutationType::markRead}}));
              }),
              MailFailureCode::unsupported);
    const QString flags = peers.doveadm({"fetch", "-u", user, "uid flags", "mailbox", "INBOX", "all"});
    // Four backslashes in the source are two in the pattern, which match the single one in front
    // of the flag name.
    EXPECT_TRUE(flags.contains(QRegularExpression(QStringLiteral("uid: 1\\s+flags: \\\\Seen")))) << flags.toStdString();
    EXPECT_TRUE(flags.contains(QRegularExpression(QStringLiteral("uid: 2\\s+flags: \\\\Flagged")))) << flags.toStdString();
    // Nothing but spaces may follow up to the line end, so UID 3 has no flags and the last
    // mutation was not carried out.
    EXPECT_TRUE(flags.contains(QRegularExpression(QStringLiteral("uid: 3\\s+flags: *\\n")))) << flags.toStdString();

    wait(adapter_.applyMutations(me, {{messages[2].id, MailMutationType::markUnread}, {messages[1].id, MailMutationType::unstar}}));
    // System flags start with a backslash, so finding none in the output means that all three
    // messages are back to having no such flag.
    EXPECT_FALSE(peers.doveadm({"fetch", "-u", user, "flags", "mailbox", "INBOX", "all"}).contains("\\"));
}

TEST_F(ImapAdapterTest, TextsReadAsTheSenderWroteThem)
{
    const QString user = peers.addUser();
    const QString subject = QStringLiteral("关于第一季度项目进度的详细汇报以及下一阶段的工作计划安排");
    // Split in the middle of characters, each word padded, folded over lines.
    const QByteArray bytes = subject.toUtf8();
    QByteArrayList words;
    // The subject has 28 characters of 3 bytes, 84 in all, which makes five words of 16 bytes and
    // one of 4. As 16 is no multiple of 3, a word ends inside a character, so the adapter must
    // join the decoded bytes before reading them as UTF-8, and drop the folding between words.
    for (qsizetype i = 0; i < bytes.size(); i += 16)
        words << "=?UTF-8?B?" + bytes.mid(i, 16).toBase64() + "?=";
    // In flowed text a space before the line break marks a soft break, and delsp=yes removes that
    // one space on joining. A space at the start of a line is stuffing and is removed as well.
    peers.save(user, "From: \"john doe\"@example.org\r\nTo: alice@localhost, \"a b\"@example.org\r\n"
                     "Subject: " + words.join("\r\n ") + "\r\n"
                     "Date: Mon, 01 Jan 2024 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                     "--b\r\nContent-Type: text/plain; charset=utf-8; format=flowed; delsp=yes\r\n"
                     "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                         QStringLiteral("これは日本語の \r\n文章です。\r\n From the start\r\nsecond  \r\nline").toUtf8() +
                         "\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                         "Content-Disposition: inline; filename*=utf-8''%E6%8A%A5%E5%91%8A.txt\r\n\r\n"
                         "an attached text that must not replace the body\r\n--b--\r\n");
    const Account me = account(user);
    const QList<Message> messages = refresh(me, inbox(me)).pages.first().messages;
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].subject, subject);
    // The quotes belong to the address, as the local part contains a space; without them it would
    // no longer be valid.
    EXPECT_EQ(messages[0].sender, QStringLiteral("\"john doe\"@example.org"));
    EXPECT_EQ(messages[0].recipients, (QStringList{QStringLiteral("alice@localhost"), QStringLiteral("\"a b\"@example.org")}));
    const MailBody body = wait(adapter_.fetchBody(me, messages[0]));
    // The Japanese line joins without a gap because its single space is deleted, while "second"
    // had two and keeps one. Hard breaks come out as a plain \n.
    EXPECT_EQ(body.plainText, QStringLiteral("これは日本語の文章です。\nFrom the start\nsecond line"));
    // The second part is text/plain and inline, but it has a filename, so it is listed as an
    // attachment. Its name is percent-encoded UTF-8.
    ASSERT_EQ(body.attachments.size(), 1);
    EXPECT_EQ(body.attachments.first().filename, QStringLiteral("报告.txt"));
}

TEST_F(ImapAdapterTest, ArchiveMovesToTheArchiveMailbox)
{
    const QString user = peers.addUser();
    peers.seed(user, 3);
    const Account me = account(user);
    const QList<Message> messages = refresh(me, inbox(me)).pages.first().messages; // UIDs 3, 2, 1
    // Without an archive mailbox there is nowhere to archive to.
    EXPECT_EQ(failureOf([&] { wait(adapter_.applyMutations(me, {{messages[1].id, MailMutationType::archive}})); }),
              MailFailureCode::unsupported);
    // The refused archiving must leave the message in the INBOX.
    EXPECT_TRUE(peers.doveadm({"fetch", "-u", user, "uid", "mailbox", "INBOX", "uid", "2"}).contains(QLatin1String("uid: 2")));

    // The mailbox appears after the adapter has already refused once, so that refusal must not
    // stick.
    peers.doveadm({"mailbox", "create", "-u", user, "Archive"});
    // A message someone else marked deleted must survive the archiving of another one.
    peers.doveadm({"flags", "add", "-u", user, "\\Deleted", "mailbox", "INBOX", "uid", "1"});
    // UID 2 is archived and UID 3 starred in one call, so the batch has to carry on in the INBOX
    // after the move. A plain EXPUNGE would also take UID 1, which is marked deleted.
    wait(adapter_.applyMutations(me, {{messages[1].id, MailMutationType::archive}, {messages[0].id, MailMutationType::star}}));
    const QString inboxUids = peers.doveadm({"fetch", "-u", user, "uid", "mailbox", "INBOX", "all"});
    EXPECT_FALSE(inboxUids.contains(QRegularExpression(QStringLiteral("uid: 2\\b")))) << inboxUids.toStdString();
    EXPECT_TRUE(inboxUids.contains(QRegularExpression(QStringLiteral("uid: 1\\b")))) << inboxUids.toStdString();
    EXPECT_TRUE(peers.doveadm({"fetch", "-u", user, "flags", "mailbox", "INBOX", "uid", "3"}).contains("Flagged"));
    // UIDs belong to a mailbox, so the moved message may have another one here and is recognised
    // by its subject.
    const QString archived = peers.doveadm({"fetch", "-u", user, "hdr.subject", "mailbox", "Archive", "all"});
    EXPECT_TRUE(archived.contains(QStringLiteral("Test message 2"))) << archived.toStdString();
    const QList<Mailbox> mailboxes = wait(adapter_.listMailboxes(me));
    // The listing must report the new mailbox with the kind archive, not merely by name.
    EXPECT_TRUE(std::any_of(mailboxes.begin(), mailboxes.end(),
                            [](const Mailbox &mailbox) { return mailbox.kind == MailboxKind::archive; }));
}

} // namespace
