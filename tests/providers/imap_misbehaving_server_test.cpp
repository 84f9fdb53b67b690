/*
 * Runs the mail adapter against small scripted servers and checks which failure code ends an
 * operation, which commands reached the server and what data came out. A script is a line handler
 * that gets the socket and one received line; answering and loginThen build the common ones, and
 * the tests add the odd behaviour. State that a script and its test both need sits in shared
 * pointers, and the received lines are read back after the operation. The fake SELECT answers use
 * UIDVALIDITY 9, which the hand-built mailbox and message tokens and the "9" epochs must match.
 * The last test streams very large answers and also measures time, memory and event loop stalls.
 */
#include "adapter_fixture.h"
#include "support/fake_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSslSocket>
#include <QTimer>

#include <malloc.h>

#include <set>

using namespace corvane;
using namespace corvane::testing;

namespace {

using S = MailTransportSecurity;
using namespace std::chrono_literals;

// STARTTLS is announced here, so the same greeting serves both the STARTTLS and the direct TLS
// tests. A test that needs another set of capabilities, or wants the client to ask for them,
// brings its own greeting.
const QByteArray kGreeting = "* OK [CAPABILITY IMAP4rev1 STARTTLS] fake ready\r\n";

QByteArray tagOf(const QByteArray &line)
{
    return line.left(line.indexOf(' '));
}

// Skips the tag and compares only the start of the command: "a1 UID FETCH 1" matches "UID FETCH"
// but not "FETCH". A line without a space is compared whole, because indexOf gives -1 and mid then
// starts at 0. As this is a prefix match, a handler that tells similar commands apart has to pass
// enough of the text.
bool commandIs(const QByteArray &line, const char *name)
{
    return line.mid(line.indexOf(' ') + 1).startsWith(name);
}

QByteArrayList containing(const QByteArrayList &lines, const QByteArray &needle)
{
    QByteArrayList out;
    for (const QByteArray &line : lines)
        if (line.contains(needle))
            out << line;
    return out;
}

// Gives -1 when nothing matches, so callers that compare positions must make sure that a missing
// line cannot look like an early one.
qsizetype firstStarting(const QByteArrayList &lines, const QByteArray &start)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(start))
            return i;
    return -1;
}

// Answers every command with what `untagged` gives for its line, then OK; an answer that begins
// with "NO " or "BAD " is sent as the tagged answer instead.
FakeServer::LineHandler answering(std::function<QByteArray(const QByteArray &line)> untagged)
{
    // The tagged line is appended directly, so untagged data must bring its own final line break.
    // For line "a1 SELECT x" an empty answer sends just "a1 OK done", while "NO nope" sends "a1 NO
    // nope".
    return [untagged](QTcpSocket &socket, const QByteArray &line) {
        const QByteArray answer = untagged(line);
        if (answer.startsWith("NO ") || answer.startsWith("BAD "))
            socket.write(tagOf(line) + ' ' + answer + "\r\n");
        else
            socket.write(answer + tagOf(line) + " OK done\r\n");
    };
}

// UIDNEXT 3 leaves room for UIDs 1 and 2 only, which is why the archive test works on UID 2.
const QByteArray kSelected = "* 2 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 3] x\r\n";

// Logs anyone in and selects a mailbox with three messages; what comes after is the test's.
FakeServer::LineHandler loginThen(std::function<void(QTcpSocket &, const QByteArray &)> rest)
{
    // Only LOGIN and LOGOUT are answered here. Everything else, SELECT and CAPABILITY included,
    // reaches `rest`, which must write the tagged answer itself or leave the command open on
    // purpose.
    return [rest](QTcpSocket &socket, const QByteArray &line) {
        if (commandIs(line, "LOGIN") || commandIs(line, "LOGOUT"))
            socket.write(tagOf(line) + " OK done\r\n");
        else
            rest(socket, line);
    };
}

// Fixture for the scripted servers. It builds accounts, mailboxes and messages directly rather
// than from a listing, so a script only has to answer the commands its test is about.
class MisbehavingServerTest : public AdapterTest {
protected:
    // The refresh limit defaults to 120 s, far above the step limits the tests use, so a timeout
    // comes from the step unless a test lowers the refresh limit itself. The short close limit
    // belongs to the same aim of keeping tests quick.
    ImapSmtpAdapter fastAdapter(std::chrono::milliseconds step, std::chrono::milliseconds refresh = 120s)
    {
        ImapSmtpAdapter::Options fast = options();
        fast.stepLimit = step;
        fast.refreshLimit = refresh;
        fast.closeLimit = 200ms;
        return ImapSmtpAdapter(secrets_, fast);
    }

    // The default is STARTTLS, which fits a server built without a certificate. A server that is
    // given one speaks TLS from the first byte and needs S::tls here. The default password is a
    // fixed word that a test can search for in the received lines.
    Account plainAccount(quint16 port, S security = S::startTls, const QString &password = QStringLiteral("secret"))
    {
        return account(QStringLiteral("me"), MailServerEndpoint(QStringLiteral("localhost"), port, security), smtps(),
                       password);
    }

    // A TLS server that runs `handler`.
    std::unique_ptr<FakeServer> tlsServer(const QByteArray &greeting, FakeServer::LineHandler handler)
    {
        return std::make_unique<FakeServer>(greeting, std::move(handler), peers.certificate("server.pem"),
                                            peers.certificate("server.key"));
    }

    static Mailbox inboxOf(const Account &me)
    {
        return Mailbox{ImapSmtpAdapter::encodeToken(Json::array({"INBOX"})), me.id, QStringLiteral("INBOX"),
                       QStringLiteral("INBOX"), MailboxKind::inbox};
    }

    // The token holds mailbox, UIDVALIDITY and UID. The 9 has to equal the UIDVALIDITY that the
    // script gives on SELECT; with another value the id would name a message of a different epoch.
    static Message messageOf(const Account &me, qint64 uid)
    {
        Message message;
        message.id = message.providerMessageId = ImapSmtpAdapter::encodeToken(Json::array({"INBOX", 9, uid}));
        message.accountId = me.id;
        return message;
    }
};

// A task that is finished at once. Page handlers that are ordinary lambdas do their work when
// called and return this task, so they need not be coroutines with captures of their own.
QCoro::Task<void> ignorePage(MailDeltaPage)
{
    co_return;
}

TEST_F(MisbehavingServerTest, NoStarttlsMeansNoLogin)
{
    // Neither the greeting nor the CAPABILITY answer offers STARTTLS, so asking again does not
    // help the client. All other commands, LOGIN too, would get OK: the tls failure can therefore
    // only come from the client's own decision to stop.
    FakeServer server("* OK [CAPABILITY IMAP4rev1 LOGIN] plain only\r\n", [](QTcpSocket &socket, const QByteArray &line) {
        if (commandIs(line, "CAPABILITY"))
            socket.write("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tagOf(line) + " OK done\r\n");
        else
            socket.write(tagOf(line) + " OK done\r\n");
    });
    EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(plainAccount(server.port()))); }), MailFailureCode::tls);
    // With no lines at all the loop below would pass without checking anything, so at least one
    // command must have arrived.
    ASSERT_FALSE(server.lines().isEmpty());
    for (const QByteArray &line : server.lines()) {
        EXPECT_FALSE(commandIs(line, "LOGIN")) << line.toStdString();
        EXPECT_FALSE(line.contains("secret"));
    }
}

TEST_F(MisbehavingServerTest, BadCertificatesAreRefused)
{
    for (const char *name : {"wronghost", "selfsigned", "expired"}) {
        FakeServer server(kGreeting, {}, peers.certificate((std::string(name) + ".pem").c_str()),
                          peers.certificate((std::string(name) + ".key").c_str()));
        // The account uses TLS from the start, so the certificate is judged before any IMAP
        // command is due. The empty line list shows that the client gave up during the handshake
        // and sent neither LOGIN nor anything else.
        EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(plainAccount(server.port(), S::tls))); }), MailFailureCode::tls)
            << name;
        EXPECT_TRUE(server.lines().isEmpty()) << name;
    }
}

TEST_F(MisbehavingServerTest, HostileResponsesEndTheOperation)
{
    // None of these answers contains the tagged OK the client waits for. The expected code is
    // rejected and not timeout, so the adapter has to end the operation because of the data
    // itself: the announced size, the line length, the nesting depth or the unknown tag.
    const struct {
        const char *what;
        QByteArray answer;
    } cases[] = {
        {"huge literal announced", "* 1 FETCH (BODY[] {4294967296}\r\n"},
        {"line that never ends", QByteArray(33 * 1024 * 1024, 'x')},
        {"deeply nested parentheses", "* 1 FETCH " + QByteArray(5000, '(') + "\r\n"},
        {"answer to a command never sent", "zz9 OK whatever\r\n"},
    };
    for (const auto &c : cases) {
        FakeServer server(kGreeting, loginThen([&c](QTcpSocket &socket, const QByteArray &) { socket.write(c.answer); }),
                          peers.certificate("server.pem"), peers.certificate("server.key"));
        const Account me = plainAccount(server.port(), S::tls);
        EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(me)); }), MailFailureCode::rejected) << c.what;
    }
}

TEST_F(MisbehavingServerTest, LoginOutcomes)
{
    FakeServer refusing(kGreeting, [](QTcpSocket &socket, const QByteArray &line) {
        socket.write(tagOf(line) + " NO [AUTHENTICATIONFAILED] no\r\n");
    }, peers.certificate("server.pem"), peers.certificate("server.key"));
    EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(plainAccount(refusing.port(), S::tls))); }),
              MailFailureCode::authentication);

    // Reads commands and answers none, so LOGIN stays open until the step limit of 300 ms. The
    // result must be timeout, as opposed to the authentication failure that the explicit NO above
    // leads to.
    FakeServer stalling(kGreeting, [](QTcpSocket &, const QByteArray &) {}, peers.certificate("server.pem"),
                        peers.certificate("server.key"));
    ImapSmtpAdapter fast = fastAdapter(300ms);
    EXPECT_EQ(failureOf([&] { wait(fast.listMailboxes(plainAccount(stalling.port(), S::tls))); }), MailFailureCode::timeout);

    FakeServer silent(QByteArray(), {}, peers.certificate("server.pem"), peers.certificate("server.key"));
    EXPECT_EQ(failureOf([&] { wait(fast.listMailboxes(plainAccount(silent.port(), S::tls))); }), MailFailureCode::timeout);
}

TEST_F(MisbehavingServerTest, NoPageAfterTheRefreshLimit)
{
    // The first flag chunk is answered at once and its page delivered; every later answer comes
    // long after the refresh's limit.
    auto fetches = std::make_shared<int>(0);
    // SELECT reports UIDNEXT 601 while the client already knows UIDs up to 600, so there is no new
    // mail and the work left is checking the flags of the cached messages. The counter is shared
    // because the handler runs once per line and must remember earlier fetches.
    FakeServer slow(kGreeting, loginThen([fetches](QTcpSocket &socket, const QByteArray &line) {
                        QByteArray answer;
                        int delay = 0;
                        if (commandIs(line, "SELECT")) {
                            answer = "* 600 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 601] x\r\n";
                        } else if (commandIs(line, "UID FETCH")) {
                            answer = "* 1 FETCH (UID 1 FLAGS ())\r\n";
                            // Only the first UID FETCH is answered without delay. The next one
                            // waits 2000 ms, twice the refresh limit of 1000 ms, but well within
                            // the step limit of 10 s, so it is the refresh limit that has to end
                            // the operation.
                            delay = ++*fetches == 1 ? 0 : 2000;
                        }
                        answer += tagOf(line) + " OK done\r\n";
                        // The socket is the timer's context: if the client closes the connection
                        // and the socket is destroyed, the pending write is dropped instead of
                        // touching a dead object.
                        QTimer::singleShot(delay, &socket, [&socket, answer] { socket.write(answer); });
                    }),
                    peers.certificate("server.pem"), peers.certificate("server.key"));
    const std::chrono::milliseconds limit = 1000ms;
    ImapSmtpAdapter fast = fastAdapter(10s, limit);
    const Account me = plainAccount(slow.port(), S::tls);
    QStringList cached;
    // The ids carry UIDVALIDITY 9, the same as the epoch passed to the refresh and the one SELECT
    // reports. A mismatch would turn this into a reset of the mailbox and the flag check would not
    // be what is tested.
    for (int uid = 1; uid <= 600; ++uid)
        cached << ImapSmtpAdapter::encodeToken(Json::array({"INBOX", 9, uid}));

    QElapsedTimer elapsed;
    QList<qint64> pageTimes;
    MailProviderAdapter::PageHandler onPage = [&](MailDeltaPage) -> QCoro::Task<void> {
        pageTimes << elapsed.elapsed();
        return ignorePage({});
    };
    elapsed.start();
    EXPECT_EQ(failureOf([&] { wait(fast.refreshMailbox(me, inboxOf(me), cached, 600, onPage, QStringLiteral("9"))); }),
              MailFailureCode::timeout);
    const qint64 failedAt = elapsed.elapsed();
    // Late answers get their chance to arrive.
    QEventLoop settle;
    // The delayed answer is due about 2000 ms after its request and the refresh fails at about
    // 1000 ms. Waiting 1500 ms more reaches about 2500 ms, so a page made from the late answer
    // would have shown up in pageTimes by then.
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    // Exactly one page: none would mean that the first answer was lost, two that a page was
    // delivered after the failure. It is an ASSERT because the next line reads the first element.
    ASSERT_EQ(pageTimes.size(), 1);
    EXPECT_LT(pageTimes.first(), failedAt);
    EXPECT_GE(failedAt, limit.count());
}

TEST_F(MisbehavingServerTest, IdentifiesItselfWhereTheServerAsks)
{
    // Compared with the whole command, so a change to the client's name, its version or the
    // quoting has to be made here as well.
    const QByteArray identity = "ID (\"name\" \"CORVANE Mail\" \"version\" \"1.3.0\")";
    const struct {
        const char *what;
        QByteArray greeting;
        QByteArray capabilities; // the answer to CAPABILITY
        bool wantsId;
    } cases[] = {
        {"ID in the greeting", "* OK [CAPABILITY IMAP4rev1 ID] ready\r\n", "* CAPABILITY IMAP4rev1 ID\r\n", true},
        {"capabilities only on request", "* OK ready\r\n", "* CAPABILITY IMAP4rev1 ID\r\n", true},
        {"no ID capability", "* OK ready\r\n", "* CAPABILITY IMAP4rev1\r\n", false},
    };
    for (const auto &c : cases) {
        // Like the servers that refuse SELECT ("Unsafe Login") until the client said who it is.
        auto identified = std::make_shared<bool>(false);
        auto server = tlsServer(c.greeting, answering([&c, identified](const QByteArray &line) -> QByteArray {
            if (commandIs(line, "CAPABILITY"))
                return c.capabilities;
            if (commandIs(line, "ID")) {
                *identified = true;
                return "* ID (\"name\" \"server\")\r\n";
            }
            if (commandIs(line, "SELECT")) {
                // A client that skips or delays ID gets NO to SELECT, so the fetch below fails by
                // itself when the order is wrong. Where ID is not offered, SELECT works without
                // it.
                if (c.wantsId && !*identified)
                    return "NO SELECT Unsafe Login. Please contact the service provider";
                return "* 0 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 1] x\r\n";
            }
            return {};
        }));
        const Account me = plainAccount(server->port(), S::tls);
        const MailDeltaPage page = wait(adapter_.fetchDelta(me, inboxOf(me), QString()));
        EXPECT_EQ(page.epoch, QStringLiteral("9")) << c.what;
        QByteArrayList commands;
        for (const QByteArray &line : server->lines())
            commands << line.mid(line.indexOf(' ') + 1);
        const qsizetype login = firstStarting(commands, "LOGIN");
        const qsizetype id = commands.indexOf(identity);
        // A missing ID has position -1 and fails the comparison, as LOGIN is at 0 or later. The
        // count looks for "ID " anywhere in a command, so "UID FETCH" would count as well; the
        // mailbox has 0 messages and gives no reason for one.
        if (c.wantsId) {
            EXPECT_GT(id, login) << c.what;
            EXPECT_EQ(containing(commands, "ID ").size(), 1) << c.what;
        } else {
            EXPECT_TRUE(containing(commands, "ID ").isEmpty()) << c.what;
        }
    }
}

// Three messages: UID 1 sent in two pieces plus an unsolicited flag update, UID 2 with an envelope
// of nine fields, UID 3 with one address that is not one. Bodies: UID 1 plain text, UID 2 a body
// structure that cannot be read, UID 3 an HTML part whose size is NIL but whose bytes are 3 MiB.
std::unique_ptr<FakeServer> untidyServer(MailPeers &peers)
{
    return std::make_unique<FakeServer>(
        kGreeting, answering([](const QByteArray &line) -> QByteArray {
            if (commandIs(line, "SELECT"))
                return "* 3 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 4] x\r\n";
            // The ten fields of an IMAP envelope are what UID 2 falls short of by one. The third
            // line has no UID and can only be matched to message 1 by its sequence number. The
            // last line gives newer flags for UID 1, which must win over the earlier \Seen alone.
            // In the recipients of UID 3 the second address has three parts where four are needed.
            if (commandIs(line, "FETCH 1:3"))
                return "* 1 FETCH (UID 1 ENVELOPE (\"Mon, 01 Jan 2024 08:00:00 +0000\" \"One\" "
                       "((NIL NIL \"a\" \"example.org\")) NIL NIL NIL NIL NIL NIL NIL))\r\n"
                       "* 2 FETCH (UID 2 FLAGS () ENVELOPE (NIL \"Two\" NIL NIL NIL NIL NIL NIL NIL))\r\n"
                       "* 1 FETCH (FLAGS (\\Seen) RFC822.SIZE 10)\r\n"
                       "* 3 FETCH (UID 3 FLAGS () ENVELOPE (NIL \"Three\" NIL NIL NIL "
                       "((NIL NIL \"b\" \"example.org\")(NIL \"c\" \"example.org\")) NIL NIL NIL NIL))\r\n"
                       "* 1 FETCH (UID 1 FLAGS (\\Seen \\Flagged))\r\n";
            if (commandIs(line, "UID FETCH 1 (UID BODYSTRUCTURE)"))
                return "* 1 FETCH (UID 1 BODYSTRUCTURE (\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 7 1))\r\n";
            if (commandIs(line, "UID FETCH 2 (UID BODYSTRUCTURE)"))
                return "* 2 FETCH (UID 2 BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\"))\r\n";
            if (commandIs(line, "UID FETCH 3 (UID BODYSTRUCTURE)"))
                return "* 3 FETCH (UID 3 BODYSTRUCTURE (\"text\" \"html\" NIL NIL NIL \"7bit\" NIL 1))\r\n";
            // The literal's length must be exact: "hello" plus CR and LF is 7 bytes, and the
            // closing parenthesis follows outside it. Likewise 3145728 below is 3 * 1024 * 1024; a
            // wrong number would test the parser instead of the size limit.
            if (commandIs(line, "UID FETCH 1 (UID BODY.PEEK[1])"))
                return "* 1 FETCH (UID 1 BODY[1] {7}\r\nhello\r\n)\r\n";
            if (commandIs(line, "UID FETCH 3 (UID BODY.PEEK[1])"))
                return "* 3 FETCH (UID 3 BODY[1] {3145728}\r\n" + QByteArray(3 * 1024 * 1024, 'h') + ")\r\n";
            return {};
        }),
        peers.certificate("server.pem"), peers.certificate("server.key"));
}

TEST_F(MisbehavingServerTest, AnUnreadableMessageIsSkippedAndSplitDataMerged)
{
    const auto server = untidyServer(peers);
    const Account me = plainAccount(server->port(), S::tls);
    QList<MailDeltaPage> pages;
    MailProviderAdapter::PageHandler onPage = [&](MailDeltaPage page) -> QCoro::Task<void> {
        pages << page;
        return ignorePage({});
    };
    const MailIncrementalResult result = wait(adapter_.refreshMailbox(me, inboxOf(me), {}, std::nullopt, onPage, {}));
    // UID 2 yields no message but still lies below the recorded highest UID, so one unreadable
    // message does not hold the cursor back.
    EXPECT_EQ(result.highestUid, 3);
    ASSERT_EQ(pages.size(), 1);
    const QList<Message> &messages = pages.first().messages;
    ASSERT_EQ(messages.size(), 2);
    // The page lists the newest UID first, so "Three" precedes "One". Only the well-formed address
    // of UID 3 remains among its recipients.
    EXPECT_EQ(messages[0].subject, QStringLiteral("Three"));
    EXPECT_EQ(messages[0].recipients, QStringList{QStringLiteral("b@example.org")});
    EXPECT_EQ(messages[1].subject, QStringLiteral("One"));
    // The script sends no other date for this message, so the value must come from the envelope.
    EXPECT_EQ(messages[1].receivedAt, QDateTime::fromString(QStringLiteral("2024-01-01T08:00:00Z"), Qt::ISODate));
    EXPECT_TRUE(messages[1].isRead);
    EXPECT_TRUE(messages[1].isStarred);
}

TEST_F(MisbehavingServerTest, BodyFailuresStayWithTheirMessage)
{
    const auto server = untidyServer(peers);
    const Account me = plainAccount(server->port(), S::tls);
    // The same adapter and account serve all three calls, and a failure must affect only the
    // message asked for: UID 3 is still fetched after UID 2 was rejected. The CR LF of the body
    // arrives as a single line feed.
    EXPECT_EQ(wait(adapter_.fetchBody(me, messageOf(me, 1))).plainText, QStringLiteral("hello\n"));
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchBody(me, messageOf(me, 2))); }), MailFailureCode::rejected);
    // The structure gives no size; the bytes that arrive are measured.
    EXPECT_EQ(failureOf([&] { wait(adapter_.fetchBody(me, messageOf(me, 3))); }), MailFailureCode::messageTooLarge);
}

TEST_F(MisbehavingServerTest, UntaggedDataIsBoundedPerCommand)
{
    auto server = tlsServer(kGreeting, answering([](const QByteArray &line) -> QByteArray {
        // One EXISTS line is 12 bytes, so 20,000 of them make 240,000 bytes against the limit of
        // 65,536 set below. The answer is valid and ends with OK, so nothing but that limit can
        // make the fetch fail.
        if (commandIs(line, "SELECT"))
            return QByteArray("* 1 EXISTS\r\n").repeated(20'000) + kSelected;
        return {};
    }));
    ImapSmtpAdapter::Options small = options();
    small.imapLimits.responseBytes = 64 * 1024;
    ImapSmtpAdapter adapter(secrets_, small);
    const Account me = plainAccount(server->port(), S::tls);
    EXPECT_EQ(failureOf([&] { wait(adapter.fetchDelta(me, inboxOf(me), QString())); }), MailFailureCode::rejected);
}

TEST_F(MisbehavingServerTest, BytesBeforeTheTlsHandshakeAreRefused)
{
    // One value leaves a line unfinished and the other is a complete response. Both go out in the
    // same write as the OK to STARTTLS, in clear text, so they are in the client's buffer before
    // its handshake. If they were kept, they would be read as if they had come over TLS.
    for (const QByteArray &extra : {QByteArray("* OK partial line"), QByteArray("* OK [CAPABILITY IMAP4rev1] injected\r\n")}) {
        FakeServer server(kGreeting, [&extra](QTcpSocket &socket, const QByteArray &line) {
            if (commandIs(line, "CAPABILITY"))
                socket.write("* CAPABILITY IMAP4rev1 STARTTLS\r\n" + tagOf(line) + " OK done\r\n");
            else if (commandIs(line, "STARTTLS"))
                socket.write(tagOf(line) + " OK begin TLS\r\n" + extra);
        });
        ImapSmtpAdapter fast = fastAdapter(3s);
        EXPECT_EQ(failureOf([&] { wait(fast.listMailboxes(plainAccount(server.port()))); }), MailFailureCode::tls)
            << extra.toStdString();
        for (const QByteArray &line : server.lines())
            EXPECT_FALSE(commandIs(line, "LOGIN"));
    }
}

// A server without LITERAL+: a literal may follow only once it said "+" (or never, after NO).
FakeServer::LineHandler literalServer(bool acceptsLiteral, std::shared_ptr<bool> waitedForPlus)
{
    // The handler is a copyable function object, so its state lives behind shared pointers: all
    // copies and the delayed timer then see the same values. An empty pending tag means that no
    // literal is expected.
    auto pendingTag = std::make_shared<QByteArray>();
    auto linesSeen = std::make_shared<int>(0);
    return [=](QTcpSocket &socket, const QByteArray &line) {
        ++*linesSeen;
        // This test must come first: the line is the literal itself, not a command, and has no
        // tag. The answer therefore uses the tag saved from LOGIN, and clearing it returns the
        // handler to normal commands.
        if (!pendingTag->isEmpty()) {
            // The rest of the command that carried the literal.
            socket.write(*pendingTag + " OK logged in\r\n");
            pendingTag->clear();
        } else if (commandIs(line, "LOGIN") && line.endsWith('}')) {
            if (!acceptsLiteral) {
                socket.write(tagOf(line) + " NO [AUTHENTICATIONFAILED] not like this\r\n");
                return;
            }
            *pendingTag = tagOf(line);
            // For 200 ms the client has to stay quiet. A literal sent too early shows either as
            // another line counted since LOGIN or as bytes still unread in the socket, and in both
            // cases the flag stays false.
            const int seenAtLogin = *linesSeen;
            QTimer::singleShot(200, &socket, [&socket, waitedForPlus, linesSeen, seenAtLogin] {
                *waitedForPlus = *linesSeen == seenAtLogin && socket.bytesAvailable() == 0;
                socket.write("+ go ahead\r\n");
            });
        } else {
            socket.write(tagOf(line) + " OK done\r\n");
        }
    };
}

TEST_F(MisbehavingServerTest, SynchronisingLiteralsWaitForTheServer)
{
    // The letters outside ASCII do not fit a quoted string, so the password goes out as a literal.
    // It has 8 characters but 10 bytes in UTF-8, as ä and ö take two each, so the LOGIN line must
    // end in {10}: the length counts bytes.
    const QString password = QStringLiteral("pässwörd");
    auto waited = std::make_shared<bool>(false);
    auto server = tlsServer("* OK [CAPABILITY IMAP4rev1] ready\r\n", literalServer(true, waited));
    EXPECT_TRUE(wait(adapter_.listMailboxes(plainAccount(server->port(), S::tls, password))).isEmpty());
    EXPECT_TRUE(*waited);
    const QByteArrayList lines = server->lines();
    const qsizetype login = lines.indexOf(containing(lines, " LOGIN ").value(0));
    ASSERT_GE(login, 0);
    EXPECT_TRUE(lines[login].endsWith("{" + QByteArray::number(password.toUtf8().size()) + "}"));
    // The password is the last argument of LOGIN, so the line after the announcement holds it and
    // nothing else.
    EXPECT_EQ(lines.value(login + 1), password.toUtf8());
}

TEST_F(MisbehavingServerTest, ARefusalInPlaceOfTheContinuationEndsOnlyThatCommand)
{
    auto server = tlsServer("* OK [CAPABILITY IMAP4rev1] ready\r\n", literalServer(false, std::make_shared<bool>()));
    const QString password = QStringLiteral("pässwörd");
    EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(plainAccount(server->port(), S::tls, password))); }),
              MailFailureCode::authentication);
    // The next command goes out at once; the refused literal never does.
    EXPECT_FALSE(containing(server->lines(), "LOGOUT").isEmpty());
    // The server refused before any "+", so the password's bytes must not appear in any received
    // line.
    EXPECT_TRUE(containing(server->lines(), password.toUtf8()).isEmpty());
}

TEST_F(MisbehavingServerTest, ArchiveWithoutMoveCopiesAndExpungesOnlyThatMessage)
{
    // UID EXPUNGE removes only the given UID, while a plain EXPUNGE would also remove every other
    // message marked \Deleted. Without UIDPLUS the expected list is empty: the adapter has to
    // refuse before it copies or flags anything.
    const struct {
        const char *what;
        QByteArray capabilities;
        std::optional<MailFailureCode> failure;
        QByteArrayList commands; // after SELECT
    } cases[] = {
        {"UIDPLUS", "* CAPABILITY IMAP4rev1 UIDPLUS\r\n", std::nullopt,
         {"LIST \"\" \"*\"", "UID COPY 2 \"Archives/2026\"", "UID STORE 2 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 2"}},
        {"neither MOVE nor UIDPLUS", "* CAPABILITY IMAP4rev1\r\n", MailFailureCode::unsupported, {}},
    };
    for (const auto &c : cases) {
        auto server = tlsServer("* OK ready\r\n", answering([&c](const QByteArray &line) -> QByteArray {
            if (commandIs(line, "CAPABILITY"))
                return c.capabilities;
            if (commandIs(line, "SELECT"))
                return kSelected;
            if (commandIs(line, "LIST"))
                return "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
                       "* LIST (\\HasNoChildren \\Archive) \"/\" \"Archives/2026\"\r\n";
            return {};
        }));
        const Account me = plainAccount(server->port(), S::tls);
        EXPECT_EQ(failureOf([&] { wait(adapter_.applyMutations(me, {{messageOf(me, 2).id, MailMutationType::archive}})); }),
                  c.failure)
            << c.what;
        QByteArrayList commands;
        bool selected = false;
        for (const QByteArray &line : server->lines()) {
            // The flag is updated after the check, so SELECT itself is left out and collecting
            // starts with the next command. LOGOUT is dropped because it belongs to closing the
            // session.
            const QByteArray command = line.mid(line.indexOf(' ') + 1);
            if (selected && command != "LOGOUT")
                commands << command;
            selected = selected || command.startsWith("SELECT");
        }
        EXPECT_EQ(commands, c.commands) << c.what;
    }
}

TEST_F(MisbehavingServerTest, OneInboxWhateverTheFlagsSay)
{
    // A mailbox named INBOX wins even when it is listed after a flagged one. The flag decides only
    // when that name is missing, and then just the first flagged mailbox counts, so the user sees
    // a single inbox.
    const struct {
        const char *what;
        QByteArray list;
        QStringList inboxes;
    } cases[] = {
        {"INBOX by name, others flagged",
         "* LIST (\\Inbox) \"/\" \"Eingang\"\r\n* LIST () \"/\" \"INBOX\"\r\n* LIST (\\Inbox) \"/\" \"Other\"\r\n",
         {"INBOX"}},
        {"no INBOX: the first flagged",
         "* LIST () \"/\" \"Notes\"\r\n* LIST (\\Inbox) \"/\" \"Eingang\"\r\n* LIST (\\Inbox) \"/\" \"Other\"\r\n",
         {"Eingang"}},
    };
    for (const auto &c : cases) {
        auto server = tlsServer(kGreeting, answering([&c](const QByteArray &line) -> QByteArray {
            return commandIs(line, "LIST") ? c.list : QByteArray();
        }));
        QStringList inboxes;
        for (const Mailbox &mailbox : wait(adapter_.listMailboxes(plainAccount(server->port(), S::tls))))
            if (mailbox.kind == MailboxKind::inbox)
                inboxes << mailbox.name;
        EXPECT_EQ(inboxes, c.inboxes) << c.what;
    }
}

// Kilobytes of a line of /proc/self/status.
qint64 statusKilobytes(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Sends what `next` gives, piece after piece, as fast as the client takes it, then `end` once
// `next` gives nothing. Only a few hundred KiB ever wait in the server's buffers: the server
// holds next to nothing of what it sends, so the process's peak is the client's.
void stream(QTcpSocket &socket, std::function<QByteArray()> next, QByteArray end = {})
{
    // The socket must belong to a server with a certificate, because the encrypted buffer is read
    // through this cast. Both buffers count towards the 256 KiB, since data moves from the plain
    // one to the encrypted one before it leaves.
    auto *tls = qobject_cast<QSslSocket *>(&socket);
    auto finished = std::make_shared<bool>(false);
    const auto topUp = [&socket, tls, next, end, finished] {
        while (!*finished && socket.state() == QAbstractSocket::ConnectedState &&
               socket.bytesToWrite() + tls->encryptedBytesToWrite() < 256 * 1024) {
            QByteArray piece = next();
            if (piece.isEmpty()) {
                *finished = true;
                piece = end;
            }
            socket.write(piece);
        }
    };
    // Each time encrypted bytes leave, the buffers are filled up again, so the client's reading
    // speed sets the pace. The direct call that follows is needed to start this, as no signal
    // comes before the first write.
    QObject::connect(tls, &QSslSocket::encryptedBytesWritten, &socket, topUp);
    topUp();
}

// `unit` for ever, in pieces of about 64 KiB.
std::function<QByteArray()> endless(const QByteArray &unit)
{
    // For the 5 bytes of "* X\r\n" this makes 13,107 repeats, or 65,535 bytes. The lower bound of
    // 1 keeps a unit larger than 64 KiB from giving an empty piece, which stream would take as the
    // end.
    const QByteArray piece = unit.repeated(std::max<qsizetype>(1, 64 * 1024 / unit.size()));
    return [piece] { return piece; };
}

// `unit(i)` for i from 0 to count - 1, in pieces of about 64 KiB.
std::function<QByteArray()> counted(qint64 count, std::function<QByteArray(qint64)> unit)
{
    // The count sent so far is shared, so copies of the returned function continue one sequence.
    // Once it reaches `count`, the piece stays empty, and that is the sign for stream to write its
    // end.
    auto sent = std::make_shared<qint64>(0);
    return [count, unit, sent] {
        QByteArray piece;
        while (*sent < count && piece.size() < 64 * 1024)
            piece += unit((*sent)++);
        return piece;
    };
}

enum class Operation { list, select, search };

// Account and mailbox are taken by value so that they live in the coroutine's frame while it is
// suspended. The adapter is only pointed to and must outlive the task.
QCoro::Task<void> runOperation(ImapSmtpAdapter *adapter, Operation operation, Account me, Mailbox inbox)
{
    switch (operation) {
    case Operation::list: {
        auto listing = adapter->listMailboxes(me);
        co_await std::move(listing);
        break;
    }
    case Operation::select: {
        auto paging = adapter->fetchDelta(me, inbox, QString());
        co_await std::move(paging);
        break;
    }
    case Operation::search: {
        // The refresh asks which of the UIDs above the highest known one are there.
        MailProviderAdapter::PageHandler onPage = [](MailDeltaPage page) { return ignorePage(std::move(page)); };
        // The highest known UID is 1 and the epoch equals the server's UIDVALIDITY, so the cache
        // counts as current. The server's UIDNEXT of 5000000 leaves a wide range above 1, which
        // makes the adapter search for the UIDs that exist.
        auto refreshing = adapter->refreshMailbox(me, inbox, {}, 1, onPage, QStringLiteral("9"));
        co_await std::move(refreshing);
        break;
    }
    }
}

// A server that never stops talking, from the first byte of its answer to one command, gets its
// operation ended with a failure before the operation's deadline, while the process's peak
// memory stays within 64 MB of where it began and the event loop keeps turning. The adapter
// runs with its default limits.
TEST_F(MisbehavingServerTest, HostileFloodsEndInTimeWithBoundedMemory)
{
    using Answer = std::function<void(QTcpSocket &, const QByteArray &line)>;
    // Written once, ahead of the stream of " 2" pieces, so the whole answer is one growing line.
    // Two million UIDs add 4,000,000 bytes to it before the line break.
    const QByteArray searchOpen = "* SEARCH";
    // Data that nothing keeps ends at the bytes one command may receive, or at the step's time
    // limit on a slow machine; what is kept ends at a bound long before either.
    const std::set<MailFailureCode> capOrTime{MailFailureCode::rejected, MailFailureCode::timeout};
    const std::set<MailFailureCode> cap{MailFailureCode::rejected};
    // `command` is matched as a prefix by commandIs, and `ends` lists the failure codes that are
    // accepted. The two cases with a fixed count finish with a proper OK, so there a bound on what
    // is kept must act, not the lack of an ending.
    const struct {
        const char *what;
        Operation operation;
        const char *command; // the one the flood answers
        Answer answer;
        std::set<MailFailureCode> ends;
    } cases[] = {
        {"endless EXISTS to SELECT", Operation::select, "SELECT",
         [](QTcpSocket &socket, const QByteArray &) { stream(socket, endless("* 1 EXISTS\r\n")); }, capOrTime},
        {"endless EXISTS to LIST", Operation::list, "LIST",
         [](QTcpSocket &socket, const QByteArray &) { stream(socket, endless("* 1 EXISTS\r\n")); }, capOrTime},
        {"endless unknown data", Operation::list, "LIST",
         [](QTcpSocket &socket, const QByteArray &) { stream(socket, endless("* X\r\n")); }, capOrTime},
        {"endless EXPUNGE and RECENT", Operation::select, "SELECT",
         [](QTcpSocket &socket, const QByteArray &) { stream(socket, endless("* 1 EXPUNGE\r\n* 0 RECENT\r\n")); },
         capOrTime},
        {"endless FETCH data", Operation::list, "LIST",
         [](QTcpSocket &socket, const QByteArray &) {
             stream(socket, endless("* 1 FETCH (UID 7 FLAGS (\\Seen \\Flagged))\r\n"));
         },
         cap},
        {"endless LIST", Operation::list, "LIST",
         [](QTcpSocket &socket, const QByteArray &) { stream(socket, endless("* LIST () \"/\" \"box\"\r\n")); }, cap},
        {"100,000 mailboxes flagged as the inbox", Operation::list, "LIST",
         [](QTcpSocket &socket, const QByteArray &line) {
             stream(socket, counted(100'000, [](qint64 i) {
                        return "* LIST (\\Inbox) \"/\" \"box" + QByteArray::number(i) + "\"\r\n";
                    }),
                    tagOf(line) + " OK done\r\n");
         },
         cap},
        {"search answer that never ends", Operation::search, "UID SEARCH",
         [searchOpen](QTcpSocket &socket, const QByteArray &) {
             socket.write(searchOpen);
             stream(socket, endless(" 2"));
         },
         cap},
        {"search answer of two million UIDs", Operation::search, "UID SEARCH",
         [searchOpen](QTcpSocket &socket, const QByteArray &line) {
             socket.write(searchOpen);
             stream(socket, counted(2'000'000, [](qint64) { return QByteArray(" 2"); }),
                    "\r\n" + tagOf(line) + " OK done\r\n");
         },
         cap},
    };
    const ImapSmtpAdapter::Options defaults = options();
    // The deadline of each operation, and what its end may take after it on a loaded machine.
    const std::chrono::milliseconds deadline = defaults.stepLimit + 15s;
    for (const auto &c : cases) {
        auto server = tlsServer(kGreeting, loginThen([&c](QTcpSocket &socket, const QByteArray &line) {
            if (commandIs(line, c.command))
                c.answer(socket, line);
            else if (commandIs(line, "SELECT"))
                socket.write("* 3 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 5000000] x\r\n" + tagOf(line) +
                             " OK done\r\n");
            else
                socket.write(tagOf(line) + " OK done\r\n");
        }));
        ImapSmtpAdapter adapter(secrets_, defaults);
        const Account me = plainAccount(server->port(), S::tls);
        QCoro::Task<void> operation = runOperation(&adapter, c.operation, me, inboxOf(me));

        // The peak is measured from here: what earlier cases freed goes back to the system first
        // (else new data could hide in it), and clear_refs "5" sets the high-water mark to what is
        // resident.
        malloc_trim(0);
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clearRefs.open(QIODevice::WriteOnly));
        clearRefs.write("5");
        clearRefs.close();
        // With the high-water mark just reset, the later VmHWM minus this value is the growth
        // caused by this case alone: a peak of 200,000 kB from a start of 180,000 kB counts as
        // 20,000 kB.
        const qint64 startKb = statusKilobytes("VmRSS:");

        auto outcome = std::make_shared<TaskOutcome<void>>();
        auto settling = settleInto<void>(std::move(operation), outcome);
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 lastTick = 0;
        qint64 longestStall = 0;
        QTimer ticks;
        // The timer fires every 20 ms only while the event loop runs, so a long gap between two
        // ticks is time in which it was blocked. Ticks at 40 ms and then at 940 ms record a stall
        // of 900 ms.
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, elapsed.elapsed() - lastTick);
            lastTick = elapsed.elapsed();
        });
        ticks.start(20);
        QEventLoop loop;
        QObject::connect(&outcome->settled, &OneShotSignal::wake, &loop, &QEventLoop::quit);
        QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
        // If the task has already settled, its wake-up has come and gone, and the loop would then
        // run until the deadline for nothing.
        if (!outcome->done)
            loop.exec();
        ticks.stop();
        const qint64 tookMs = elapsed.elapsed();
        const qint64 peakKb = statusKilobytes("VmHWM:") - startKb;

        // The result may only be taken once the task is done, so a case still running stops the
        // test here.
        ASSERT_TRUE(outcome->done) << c.what << ": still running at its deadline";
        const std::optional<MailFailureCode> failure = failureOf([&] { outcome->take(); });
        // An operation that succeeds gives no failure and does not pass either; the message then
        // shows -1 in place of a code.
        EXPECT_TRUE(failure && c.ends.count(*failure))
            << c.what << ": " << (failure ? int(*failure) : -1) << " after " << tookMs << " ms";
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer holds freed memory in quarantine: a peak there is not the client's. It
        // also slows every read several times over, so the stall it shows is not the client's.
        EXPECT_LT(peakKb, 64 * 1024) << c.what << " after " << tookMs << " ms";
        // Desktops mark a window that has not answered for five seconds as hung.
        EXPECT_LT(longestStall, 5000) << c.what << ": the event loop stood still, " << tookMs << " ms in all";
#endif
    }
}

} // namespace
