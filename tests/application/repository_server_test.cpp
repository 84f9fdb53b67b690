// The repository joined with everything real: the IMAP/SMTP adapter against Dovecot and the SMTP
// submission server, the host's credential and storage handlers over the Secret Service and the
// XDG data home of a private session, and encrypted account databases on disk.

#include "application/local_mail_repository.h"
#include "application/repository_fixture.h"
#include "channels/credential_channel.h"
#include "channels/storage_channel.h"
#include "core/mail_failure.h"
#include "platform/linux/linux_desktop_services.h"
#include "platform/platform.h"
#include "security/credential_slots.h"
#include "support/error_message.h"
#include "support/mail_peers.h"
#include "support/manual_clock.h"
#include "support/qt_printers.h"
#include "support/scripted_provider_adapter.h"
#include "support/wait.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// There is no text/plain part, so readable text can only come from the HTML. The script's "alert"
// is there to be looked for in the result.
QByteArray htmlOnlyMessage()
{
    return "From: html@example.com\r\nTo: alice@localhost\r\nSubject: HTML only\r\n"
           "Date: Wed, 03 Jan 2024 12:00:00 +0000\r\nMessage-ID: <html-only@example.com>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=UTF-8\r\n\r\n"
           "<html><body><p>Hello <b>HTML</b> only</p><script>alert(1)</script></body></html>\r\n";
}

// The subject travels as a base64 encoded word, which keeps the header ASCII for Chinese text too:
// "Quarterly review" becomes =?UTF-8?B?UXVhcnRlcmx5IHJldmlldw==?=. Pass the message id without
// angle brackets, as they are added here.
QByteArray plainMessage(const QByteArray &messageId, const QByteArray &subjectUtf8)
{
    return "From: news@example.com\r\nTo: alice@localhost\r\nSubject: =?UTF-8?B?" + subjectUtf8.toBase64() +
           "?=\r\nDate: Thu, 04 Jan 2024 12:00:00 +0000\r\nMessage-ID: <" + messageId +
           ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nplain body\r\n";
}

// Compares the whole subject and returns a copy of the first match. The copy does not follow later
// changes, so tests call this again after each operation they want to see the effect of.
std::optional<MailViewMessage> bySubject(const QList<MailViewMessage> &views, const QString &subject)
{
    for (const auto &view : views) {
        if (view.subject == subject)
            return view;
    }
    return std::nullopt;
}

// Keeps the order of the views, so first() on the result is the top of the list.
QStringList subjects(const QList<MailViewMessage> &views)
{
    QStringList list;
    for (const auto &view : views)
        list.append(view.subject);
    return list;
}

} // namespace

// Tests drive the repository and then check the result from outside it: flags through doveadm,
// sent mail through the submission server, secrets in the vault and directories on disk. The
// repository reaches storage and credentials through messenger_, whose handlers call the real host
// code, so both handlers must be set before initialize() runs.
class RepositoryServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messenger_.setHandler(kStorageChannel, [this](const QString &method, const QVariant &arguments) {
            return host::handleStorageCall(desktop_, method, arguments);
        });
        messenger_.setHandler(kLocalCredentialsChannel, [this](const QString &method, const QVariant &arguments) {
            // Slot names are noted before the host handles the write. A failed connection shows no
            // account id, so this list is how a test learns which slots to look at afterwards.
            if (method == QLatin1String("write"))
                writtenSlots_.append(arguments.toMap().value(QStringLiteral("key")).toString());
            return host::handleCredentialCall(*vault_, method, arguments);
        });
        // Worked out here separately from the storage handler. It has to name the directory the
        // host uses, or the clean-up and the directory checks would look in the wrong place.
        root_ = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/CORVANE/Mail/mail-v1");
        // Accounts left on disk by an earlier test would otherwise be reopened by initialize() and
        // upset the counts.
        QDir(root_).removeRecursively();
        repository_ = makeRepository();
        wait(repository_->initialize());
    }

    // Without an argument the repository talks to the real servers. Passing an adapter replaces
    // only that port; storage and secrets stay the real ones, which lets a test reopen existing
    // accounts offline.
    std::unique_ptr<LocalMailRepository> makeRepository(std::shared_ptr<MailProviderAdapter> adapter = {})
    {
        ImapSmtpAdapter::Options options;
        options.tls = peers.tls();
        LocalMailRepository::Ports ports = LocalMailRepository::onDevice(messenger_, options);
        // With the test's clock in place, the undo window can be passed by advancing time instead
        // of waiting.
        ports.clock = &clock_;
        if (adapter)
            ports.adapter = std::move(adapter);
        return std::make_unique<LocalMailRepository>(std::move(ports));
    }

    // smtpPort is the name under which the peers list a port, not a number, so a test can pick a
    // server that behaves differently. The password goes to both IMAP and SMTP, so a wrong one
    // already fails at IMAP.
    ImapSmtpAuthorization authorization(const QString &user, const char *smtpPort = "SMTPS_PORT",
                                        const QString &password = QStringLiteral("secret")) const
    {
        const MailServerEndpoint imap{QStringLiteral("localhost"), peers.port("IMAPS_PORT"), MailTransportSecurity::tls};
        const MailServerEndpoint smtp{QStringLiteral("localhost"), peers.port(smtpPort), MailTransportSecurity::tls};
        // The submission server knows one user, alice.
        return ImapSmtpAuthorization(imap, smtp, user, password, QStringLiteral("alice"), password);
    }

    // Connects a fresh Dovecot user and returns the new account's id.
    QString connect(const QString &user)
    {
        const QString address = user + QStringLiteral("@localhost");
        wait(repository_->connectAccount(address, authorization(user)));
        for (const auto &account : repository_->accounts()) {
            if (account.address == address)
                return account.id;
        }
        ADD_FAILURE() << "not connected: " << address.toStdString();
        return {};
    }

    // Reads the vault directly, past the repository and the channel. Any status other than found
    // counts as not filled.
    bool slotFilled(const QString &slot) const
    {
        return vault_->read(host::credentialTarget(slot.toStdString())).status == host::StoredCredential::Status::found;
    }

    // Each name is an account id. The list is empty when the accounts directory does not exist.
    QStringList vaultDirectories() const
    {
        return QDir(root_ + QStringLiteral("/accounts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Returns doveadm's text as it comes, for callers to search for a flag such as \Seen. It shows
    // the server's own state, so a change made only in the local database does not pass.
    QString flagsAtServer(const QString &user, const QString &messageId) const
    {
        return peers.doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("flags"),
                              QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("header"),
                              QStringLiteral("Message-ID"), messageId});
    }

    // Takes the id with its angle brackets. Only the part before the first blank line is searched,
    // so an id quoted in a body does not count, and a message adds at most one whichever way the
    // header name is spelled.
    int acceptedWith(const QByteArray &messageIdHeader) const
    {
        int count = 0;
        for (const QByteArray &message : peers.acceptedMessages()) {
            const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
            if (headers.contains("Message-ID: " + messageIdHeader) || headers.contains("Message-Id: " + messageIdHeader))
                ++count;
        }
        return count;
    }

    // The servers are shared between tests, which is why each test adds its own users.
    MailPeers &peers = MailPeers::instance();
    ChannelMessenger messenger_;
    host::LinuxDesktopServices desktop_;
    std::unique_ptr<host::CredentialVault> vault_ = host::makeCredentialVault();
    QStringList writtenSlots_;
    ManualClock clock_{QDateTime::currentDateTimeUtc()};
    QString root_;
    // Declared last, so it is destroyed while the messenger, vault and clock it relies on still
    // exist.
    std::unique_ptr<LocalMailRepository> repository_;
};

TEST_F(RepositoryServerTest, ConnectingMakesTheVaultAndShowsTheNewestHundred)
{
    const QString user = peers.addUser();
    peers.seed(user, 130);
    QList<bool> stages;
    const QString address = user + QStringLiteral("@localhost");
    wait(repository_->connectAccount(address, authorization(user), std::nullopt,
                                     [&](bool outgoing) { stages.append(outgoing); }));
    // A stage is reported once its side has accepted the login: false for IMAP, then true for
    // SMTP. The failure test below relies on the same order.
    EXPECT_EQ(stages, (QList<bool>{false, true}));

    const auto accounts = repository_->accounts();
    ASSERT_EQ(accounts.size(), 1);
    const MailViewAccount &account = accounts.first();
    EXPECT_EQ(account.displayName, address);
    EXPECT_EQ(account.address, address);
    EXPECT_EQ(account.providerId, QStringLiteral("imap"));
    EXPECT_EQ(account.sortOrder, 0);
    EXPECT_EQ(account.color, QStringLiteral("#315F88"));
    EXPECT_EQ(account.status, QStringLiteral("刚刚更新"));
    // The count covers the whole mailbox, although only 50 of its 130 messages have been fetched
    // at this point.
    EXPECT_EQ(account.unreadCount, 130);
    EXPECT_EQ(account.mappingId, account.id);
    EXPECT_EQ(vaultDirectories(), QStringList{account.id});
    EXPECT_TRUE(QFileInfo::exists(root_ + QStringLiteral("/accounts/") + account.id + QStringLiteral("/mail.db")));
    EXPECT_TRUE(slotFilled(databaseKeySlot(account.id)));
    EXPECT_TRUE(slotFilled(providerAuthorizationSlot(account.id)));

    // The first refresh brings the newest 50; one page of older mail later the window holds 100.
    EXPECT_EQ(subjects(repository_->messages()).first(), QStringLiteral("Test message 130"));
    EXPECT_EQ(repository_->messages().size(), 50);
    // The first 50 are messages 130 to 81, so the older page begins at 80 and the view moves
    // there.
    wait(repository_->loadOlder());
    EXPECT_EQ(subjects(repository_->messages()).first(), QStringLiteral("Test message 80"));
    // Refreshing returns the view to the top. It now joins both pages, 130 down to 31, which makes
    // 100.
    wait(repository_->refresh());
    const auto messages = repository_->messages();
    ASSERT_EQ(messages.size(), 100);
    EXPECT_EQ(messages.first().subject, QStringLiteral("Test message 130"));
    EXPECT_EQ(messages.last().subject, QStringLiteral("Test message 31"));
    // Strictly greater, so a message listed twice would fail as well as one out of order.
    for (int i = 0; i + 1 < messages.size(); ++i)
        EXPECT_GT(messages[i].receivedAt, messages[i + 1].receivedAt);
    // Listing fetches no bodies; they come with loadBody().
    EXPECT_TRUE(messages.first().bodyPending);

    const auto details = wait(repository_->accountServerDetails(account.id));
    EXPECT_EQ(details.first().second, QStringLiteral("localhost:%1 · tls").arg(peers.port("IMAPS_PORT")));

    // Older pages go on down the mailbox.
    wait(repository_->loadOlder());
    EXPECT_EQ(subjects(repository_->messages()).first(), QStringLiteral("Test message 30"));
}

TEST_F(RepositoryServerTest, BodiesAndFlagsReachTheServer)
{
    const QString user = peers.addUser();
    // With the last argument set, the seed also holds the GB2312 message the first case looks for;
    // nothing else here saves it.
    peers.seed(user, 3, true);
    peers.save(user, htmlOnlyMessage());
    connect(user);

    struct Case {
        QString subject;
        QString messageId;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("测试邮件主题"), QStringLiteral("gb2312-1@example.com"), QStringLiteral("你好，这是一封测试邮件。")},
        {QStringLiteral("HTML only"), QStringLiteral("html-only@example.com"), QStringLiteral("Hello HTML only")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject.toStdString());
        const auto view = bySubject(repository_->messages(), c.subject);
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->bodyPending);
        // Checked before opening, so that \Seen further down can only come from loadBody() and not
        // from the listing.
        EXPECT_FALSE(flagsAtServer(user, c.messageId).contains(QStringLiteral("\\Seen")));
        wait(repository_->loadBody(*view));
        const auto opened = bySubject(repository_->messages(), c.subject);
        ASSERT_TRUE(opened);
        // Runs of white space are folded first, so the line breaks chosen when HTML becomes text
        // do not matter.
        EXPECT_TRUE(opened->body.simplified().contains(c.text)) << opened->body.toStdString();
        EXPECT_FALSE(opened->body.contains(QStringLiteral("alert"))) << "scripts never become text";
        EXPECT_FALSE(opened->bodyPending);
        EXPECT_TRUE(opened->isRead);
        EXPECT_TRUE(flagsAtServer(user, c.messageId).contains(QStringLiteral("\\Seen")));
    }

    // The loop has already asserted that this subject exists, hence no check before the
    // dereference.
    const auto html = *bySubject(repository_->messages(), QStringLiteral("HTML only"));
    wait(repository_->mutate(html, MailMutationType::star));
    EXPECT_TRUE(flagsAtServer(user, QStringLiteral("html-only@example.com")).contains(QStringLiteral("\\Flagged")));
    EXPECT_TRUE(bySubject(repository_->messages(), QStringLiteral("HTML only"))->isStarred);
    // Takes back the read mark that loadBody() set, so removing a flag is tested as well as adding
    // one.
    wait(repository_->mutate(html, MailMutationType::markUnread));
    EXPECT_FALSE(flagsAtServer(user, QStringLiteral("html-only@example.com")).contains(QStringLiteral("\\Seen")));
    EXPECT_FALSE(bySubject(repository_->messages(), QStringLiteral("HTML only"))->isRead);
}

TEST_F(RepositoryServerTest, RefreshBringsNewMailAndDropsWhatWasExpungedElsewhere)
{
    const QString user = peers.addUser();
    peers.seed(user, 5);
    connect(user);
    EXPECT_EQ(repository_->messages().size(), 5);

    // Saved straight into the mailbox, so the repository can learn of it only by refreshing: 5
    // messages become 6.
    peers.save(user, plainMessage("arrived@example.com", "刚到的邮件"));
    wait(repository_->refresh());
    EXPECT_TRUE(bySubject(repository_->messages(), QStringLiteral("刚到的邮件")));
    EXPECT_EQ(repository_->messages().size(), 6);

    // Expunged on the server without the repository's knowledge. The refresh has to notice that a
    // known message is gone, which brings 6 back to 5.
    peers.doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), user, QStringLiteral("mailbox"), QStringLiteral("INBOX"),
                   QStringLiteral("header"), QStringLiteral("Message-ID"), QStringLiteral("seed-2@example.com")});
    wait(repository_->refresh());
    EXPECT_FALSE(bySubject(repository_->messages(), QStringLiteral("Test message 2")));
    EXPECT_EQ(repository_->messages().size(), 5);
    EXPECT_EQ(repository_->status(), QStringLiteral("刚刚更新"));
}

TEST_F(RepositoryServerTest, SearchFindsChineseAndLatinWordsAcrossAccounts)
{
    const QString first = peers.addUser();
    peers.seed(first, 2);
    peers.save(first, plainMessage("a-1@example.com", "会议 quarterly figures"));
    const QString second = peers.addUser();
    peers.save(second, plainMessage("b-1@example.com", "下周会议安排"));
    peers.save(second, plainMessage("b-2@example.com", "Quarterly review"));
    // The order of these two calls matters, because the expected results list the first account's
    // hits before the second's.
    const QString a = connect(first);
    const QString b = connect(second);

    struct Case {
        QString query;
        QStringList found; // account, subject; accounts in opening order
    };
    // The first query must match inside 下周会议安排, where no space marks the word, and the second must
    // match both "quarterly" and "Quarterly".
    const Case cases[] = {
        {QStringLiteral("会议"), {a + QStringLiteral(" 会议 quarterly figures"), b + QStringLiteral(" 下周会议安排")}},
        {QStringLiteral("quarterly"), {a + QStringLiteral(" 会议 quarterly figures"), b + QStringLiteral(" Quarterly review")}},
        {QStringLiteral("nothing like this"), {}},
    };
    for (const Case &c : cases) {
        QStringList found;
        // The search returns its results directly, with nothing to wait for. The pending bodies
        // show that the hits did not need them.
        for (const auto &result : repository_->search(c.query)) {
            found.append(result.accountId + QLatin1Char(' ') + result.subject);
            EXPECT_TRUE(result.bodyPending);
        }
        // Comparing complete lists also catches extra hits, duplicates and a wrong order.
        EXPECT_EQ(found, c.found) << c.query.toStdString();
    }
}

TEST_F(RepositoryServerTest, UndoGivesTheDraftBackAndASentMessageArrivesOnce)
{
    const QString user = peers.addUser();
    const QString a = connect(user);
    const QStringList to{QStringLiteral("bob@example.org")};
    const LocalDraft draft = repository_->saveDraft(a, QStringLiteral("本周进展"), QStringLiteral("draft-1"), to, QStringLiteral("周报"));
    const LocalOutboxItem first = repository_->enqueue(a, draft);
    // Queuing moves the draft out of the drafts; undo puts it back.
    EXPECT_TRUE(repository_->drafts(a).isEmpty());
    // Five seconds is still inside the undo window, and the 11 seconds used further down are past
    // it.
    clock_.advance(5s);
    const LocalDraft back = repository_->undo(a, first.id);
    EXPECT_EQ(back.body, QStringLiteral("本周进展"));
    EXPECT_EQ(repository_->drafts(a).size(), 1);
    // Far enough that the first item would be due if undo had left it in the queue.
    clock_.advance(30s);
    wait(repository_->runOutbox());
    // The Message-ID is built from the item's idempotency key and the domain of the sender's
    // address, so the test can look for one particular message at the server.
    EXPECT_EQ(acceptedWith("<" + first.idempotencyKey.toLatin1() + "@localhost>"), 0) << "an undone message is never sent";

    const LocalOutboxItem second = repository_->enqueue(a, back);
    wait(repository_->runOutbox());
    const QByteArray messageId = "<" + second.idempotencyKey.toLatin1() + "@localhost>";
    EXPECT_EQ(acceptedWith(messageId), 0) << "inside the undo window";
    clock_.advance(11s);
    wait(repository_->runOutbox());
    // The second run finds the message already sent and must not submit it again, so the count
    // stays at 1.
    wait(repository_->runOutbox());
    EXPECT_EQ(acceptedWith(messageId), 1);
    for (const LocalOutboxItem &item : repository_->queue(a)) {
        if (item.id == second.id) {
            EXPECT_EQ(item.state, OutboxState::sent);
        }
    }
}

TEST_F(RepositoryServerTest, AFailedConnectionLeavesNoDirectoryAndNoSlot)
{
    struct Case {
        const char *what;
        const char *smtpPort;
        QString password;
        QList<bool> stages;
        MailFailureCode code;
    };
    // A wrong password stops at IMAP, so no stage is reported. In the second case IMAP has
    // accepted and reported false before SMTP refuses.
    const Case cases[] = {
        {"wrong password", "SMTPS_PORT", QStringLiteral("wrong"), {}, MailFailureCode::authentication},
        {"the SMTP server refuses the login after IMAP passed", "SMTP_AUTHFAIL_PORT", QStringLiteral("secret"), {false},
         MailFailureCode::authentication},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString user = peers.addUser();
        // Cleared each round, so the slots checked below belong to this attempt alone.
        writtenSlots_.clear();
        QList<bool> stages;
        EXPECT_EQ(failureOf([&] {
                      wait(repository_->connectAccount(user + QStringLiteral("@localhost"),
                                                       authorization(user, c.smtpPort, c.password), std::nullopt,
                                                       [&](bool outgoing) { stages.append(outgoing); }));
                  }),
                  c.code);
        EXPECT_EQ(stages, c.stages);
        EXPECT_EQ(repository_->status(), LocalMailRepository::failureLabel(std::make_exception_ptr(MailFailure(c.code))));
        EXPECT_TRUE(vaultDirectories().isEmpty());
        // Both secrets are written even when IMAP refuses the login, so they are stored before the
        // servers have accepted anything. A failure therefore has something to remove.
        EXPECT_EQ(writtenSlots_.size(), 2) << "the key and the authorization were written";
        for (const QString &slot : writtenSlots_)
            EXPECT_FALSE(slotFilled(slot)) << slot.toStdString();
        // The failed attempt must leave the repository as it was, with no half-made account and
        // not stuck as busy.
        EXPECT_TRUE(repository_->accounts().isEmpty());
        EXPECT_FALSE(repository_->busy());
    }
}

TEST_F(RepositoryServerTest, ARestartReopensEveryAccountWithoutTheNetwork)
{
    const QString first = peers.addUser();
    peers.seed(first, 4);
    const QString second = peers.addUser();
    peers.seed(second, 2);
    // Connected so that the directory names sort the other way round from the order of connection.
    QString a;
    QString b;
    // Directories are named after account ids, which differ from round to round. If a sorted
    // before b, reading the directories by name would give the right order by chance and the check
    // below would prove nothing. Each round starts again with an empty root and a new repository.
    do {
        QDir(root_).removeRecursively();
        repository_ = makeRepository();
        wait(repository_->initialize());
        a = connect(first);
        b = connect(second);
    } while (a < b);
    repository_->saveDraft(b, QStringLiteral("草稿正文"), QStringLiteral("d1"), {QStringLiteral("x@example.org")}, QStringLiteral("草稿"));
    // Both lists are copied before dispose(), to be compared with what the restarted repository
    // shows.
    const auto accounts = repository_->accounts();
    const auto messages = repository_->messages();
    // Closes the first repository before another one opens the same accounts.
    repository_->dispose();

    // No server is reachable: any call would fail, and none may be made.
    auto offline = std::make_shared<ScriptedProviderAdapter>();
    offline->listFailure = ScriptedProviderAdapter::Failure{MailFailureCode::network};
    // Uses the same root and vault, so the keys needed to open the encrypted databases must come
    // from the stored slots.
    auto restarted = makeRepository(offline);
    wait(restarted->initialize());
    // Compares id, name, order, colour, mapping and unread count in one step, all read back from
    // disk.
    EXPECT_EQ(rail(restarted->accounts()), rail(accounts));
    EXPECT_EQ(restarted->accounts().first().id, a) << "accounts keep the order they were connected in";
    EXPECT_EQ(restarted->messages(), messages);
    EXPECT_EQ(restarted->drafts(b).size(), 1);
    EXPECT_EQ(restarted->drafts(b).first().body, QStringLiteral("草稿正文"));
    // No status, because opening accounts is not a refresh and must not be reported as one.
    EXPECT_EQ(restarted->status(), std::nullopt);
    // Checked separately, since a call whose failure was swallowed would leave no other trace.
    EXPECT_TRUE(offline->calls.isEmpty());
}
