/*
 * Sends mail and checks accounts through ImapSmtpAdapter against two kinds of server: the
 * ready-made peers, reached by port name, and in-process fakes scripted by smtpServer. A test
 * picks an endpoint, wraps it in an account with sender or senderAt, and waits for submit or
 * verifyAccount. It then judges the receipt, the failure code and what the server saw. A fake
 * answers every command with success unless its `special` hook takes the line, so a case changes
 * one answer and leaves the rest of the session normal. Adapters built here share the fixture's
 * secret store, so a change to it reaches them all.
 */
#include "adapter_fixture.h"
#include "providers/mime/mail_mime.h"
#include "support/cpu_time.h"
#include "support/fake_server.h"
#include "support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTimer>

using namespace corvane;
using namespace corvane::testing;

namespace {

using S = MailTransportSecurity;
using namespace std::chrono_literals;

// A submission server that accepts everything: EHLO lists `extensions`; `special` may answer a
// line (the final "." of a message included) in its own way and returns whether it did.
using SmtpSpecial = std::function<bool(QTcpSocket &, const QByteArray &)>;
// The handler has two modes for each connection. It answers commands until DATA, then swallows
// lines without a reply until a lone "." ends the message. The list and the hook are captured by
// value, so they outlive the call that built the handler.
FakeServer::LineHandler smtpServer(QByteArrayList extensions, SmtpSpecial special = {})
{
    return [extensions, special](QTcpSocket &socket, const QByteArray &line) {
        // The mode is kept on the socket, not in the lambda, so connections served by one handler
        // do not mix. On a new socket the property is unset and reads as false.
        if (socket.property("inData").toBool()) {
            if (line != ".")
                return;
            // Cleared before the hook runs, so the next line is read as a command even when the
            // hook refuses the message or answers it later.
            socket.setProperty("inData", false);
            if (!special || !special(socket, line))
                socket.write("250 accepted\r\n");
            return;
        }
        // The hook comes before the built-in answers, so a DATA it refuses never sets inData and
        // the client's next line is still taken as a command.
        if (special && special(socket, line))
            return;
        // Four letters are enough for the verbs named here; MAIL and RCPT get the plain 250 at the
        // end. STARTTLS is cut to "STAR" and would get that 250 too, so a test that needs the
        // proper 220 answers it in its hook.
        const QByteArray verb = line.left(4).toUpper();
        if (verb == "EHLO") {
            QByteArray reply = "250-localhost\r\n";
            // The hyphen after the code says that another line follows; "250 HELP", with a space,
            // closes the reply even when no extension is listed.
            for (const QByteArray &extension : extensions)
                reply += "250-" + extension + "\r\n";
            socket.write(reply + "250 HELP\r\n");
        } else if (verb == "AUTH") {
            socket.write("235 welcome\r\n");
        } else if (verb == "DATA") {
            socket.setProperty("inData", true);
            socket.write("354 go ahead\r\n");
        } else if (verb == "QUIT") {
            socket.write("221 bye\r\n");
        } else {
            socket.write("250 ok\r\n");
        }
    };
}

// SMTPUTF8 is left out on purpose of the non-ASCII address test, which needs a server that does
// not offer it; adding it here would change that test's outcome.
const QByteArrayList kExtensions{"AUTH PLAIN LOGIN", "8BITMIME"};

QByteArrayList linesStarting(const QByteArrayList &lines, const QByteArray &start)
{
    QByteArrayList out;
    for (const QByteArray &line : lines)
        if (line.startsWith(start))
            out << line;
    return out;
}

// Builds up from endpoint to account to adapter, so that a test states just the part it varies.
// The ready-made peers and the default adapter_ come from the base fixture.
class SmtpSubmitTest : public AdapterTest {
protected:
    MailServerEndpoint smtpAt(const char *port, S security = S::tls) const
    {
        return {QStringLiteral("localhost"), peers.port(port), security};
    }
    Account sender(MailServerEndpoint smtp)
    {
        // The SMTP peers accept alice/secret; the IMAP side is never touched by submit.
        return account(QStringLiteral("alice"), imaps(), std::move(smtp));
    }
    // The subject and first line are not ASCII, so the message needs encoding, and the second line
    // starts with a dot, which SMTP treats specially. Tests that need the body sent as plain text
    // replace both.
    Draft draft(const QStringList &to = {QStringLiteral("bob@example.org")}) const
    {
        return Draft{kAccountId, to, QStringLiteral("周会 notes"), QStringLiteral("第一行\n.second line starts with a dot\n")};
    }
    // A shorter step limit makes a silent server fail within a second or two. Tests whose server
    // pauses or reads slowly ask for 2 s, to leave room for a loaded machine.
    ImapSmtpAdapter quickAdapter(std::chrono::milliseconds limit = 1s)
    {
        ImapSmtpAdapter::Options quick = options();
        quick.stepLimit = limit;
        return ImapSmtpAdapter(secrets_, quick);
    }
    // With a certificate and key the fake speaks TLS from the first byte, which matches the
    // default security of senderAt. The STARTTLS test builds its server without them.
    std::unique_ptr<FakeServer> tlsServer(FakeServer::LineHandler handler, QByteArray greeting = "220 fake ESMTP\r\n")
    {
        return std::make_unique<FakeServer>(std::move(greeting), std::move(handler), peers.certificate("server.pem"),
                                            peers.certificate("server.key"));
    }
    Account senderAt(const FakeServer &server, S security = S::tls)
    {
        return sender({QStringLiteral("localhost"), server.port(), security});
    }
};

TEST_F(SmtpSubmitTest, SendsOverImplicitTlsAndStarttls)
{
    for (const MailServerEndpoint &smtp : {smtpAt("SMTPS_PORT"), smtpAt("SMTP_STARTTLS_PORT", S::startTls)}) {
        // The port makes the key, and with it the message ID, differ between the two rounds; with
        // one key for both, the search for accepted messages below could find two.
        const QString key = QStringLiteral("k-%1").arg(smtp.port());
        Account me = sender(smtp);
        me.address = QStringLiteral("alice@corvane.test");
        const SendReceipt receipt = wait(adapter_.submit(me, draft({"bob@example.org", "carol@example.org"}), key));
        EXPECT_EQ(receipt.providerMessageId, QStringLiteral("<") + key + QStringLiteral("@corvane.test>"));
        const auto accepted = peers.acceptedContaining(receipt.providerMessageId.toLatin1());
        ASSERT_EQ(accepted.size(), 1);
        const QByteArray message = accepted.first().message;
        // Cut at the first blank line, so that text in the body cannot satisfy a header check. The
        // line end of the last header is cut off too, so From and To, searched for with theirs,
        // must not come last.
        const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
        EXPECT_TRUE(headers.contains("From: alice@corvane.test\r\n")) << headers.toStdString();
        EXPECT_TRUE(headers.contains("To: bob@example.org, carol@example.org\r\n")) << headers.toStdString();
        EXPECT_TRUE(headers.contains("<" + key.toLatin1() + "@corvane.test>")) << headers.toStdString();
        EXPECT_TRUE(headers.contains("Date: ") && headers.contains("+0000")) << headers.toStdString();
        // 9 is the length of "Subject: ". The text is taken up to the next line end, so the check
        // needs the encoded subject to fit on one unfolded line.
        const qsizetype subject = headers.indexOf("Subject: ") + 9;
        EXPECT_EQ(decodeHeaderText(headers.mid(subject, headers.indexOf("\r\n", subject) - subject)),
                  QStringLiteral("周会 notes"));
        // Sent as text, the line must arrive with one dot: a doubled dot left in place would read
        // "\r\n..second line" and not match. In base64 no line begins with a dot, so there is
        // nothing to look for.
        EXPECT_TRUE(message.contains("\r\n.second line") || message.contains("Content-Transfer-Encoding: base64"));
    }
}

TEST_F(SmtpSubmitTest, ChecksComeBeforeAnyTraffic)
{
    // The handler is empty because no line should ever arrive; the listener is there to count
    // connections.
    FakeServer listener("220 fake\r\n", {});
    const Account me = sender({QStringLiteral("localhost"), listener.port(), S::tls});
    QStringList tooMany;
    for (int i = 0; i < 101; ++i)
        tooMany << QStringLiteral("r%1@example.org").arg(i);
    Draft foreign = draft();
    foreign.accountId = QStringLiteral("another");
    Draft newline = draft();
    // Copied into the headers as it stands, the line feed would end Subject and begin a Bcc
    // header, so such a subject has to be refused, not passed on.
    newline.subject = QStringLiteral("a\nBcc: evil@example.org");
    Draft huge = draft();
    // One character over 2 MiB, 2,097,153 in all; each "x" is a single byte in UTF-8, so
    // characters and bytes agree.
    huge.body = QString(2 * 1024 * 1024 + 1, QLatin1Char('x'));
    Account badSender = me;
    badSender.address = QStringLiteral("me at example.org");
    const struct {
        const char *what;
        Account account;
        Draft draft;
        QString key;
    } cases[] = {
        {"101 recipients", me, draft(tooMany), QStringLiteral("k")},
        {"no recipients", me, draft({}), QStringLiteral("k")},
        {"recipient with a space", me, draft({QStringLiteral("bo b@example.org")}), QStringLiteral("k")},
        {"recipient with angle brackets", me, draft({QStringLiteral("<bob@example.org>")}), QStringLiteral("k")},
        {"subject with a line feed", me, newline, QStringLiteral("k")},
        {"key with an underscore", me, draft(), QStringLiteral("a_b")},
        {"key of 101 characters", me, draft(), QString(101, QLatin1Char('k'))},
        {"draft of another account", me, foreign, QStringLiteral("k")},
        {"sender without an address", badSender, draft(), QStringLiteral("k")},
        {"body over 2 MiB", me, huge, QStringLiteral("k")},
    };
    // Each case departs in one point from the same account, draft and key, so the configuration
    // code can be laid to that point.
    for (const auto &c : cases)
        EXPECT_EQ(failureOf([&] { wait(adapter_.submit(c.account, c.draft, c.key)); }), MailFailureCode::configuration)
            << c.what;
    // Checked once after the loop: a single connection from any of the ten cases would show here.
    EXPECT_EQ(listener.connections(), 0);
}

TEST_F(SmtpSubmitTest, FailuresTellWhetherTheMessageMayHaveGone)
{
    // Port 0 lets the system pick a free port. The probe is destroyed when the lambda returns,
    // which closes the port, so a connection to it finds no listener.
    const quint16 closedPort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }();
    ImapSmtpAdapter quick = quickAdapter();
    const struct {
        const char *what;
        MailServerEndpoint smtp;
        MailFailureCode code;
    } cases[] = {
        {"login refused", smtpAt("SMTP_AUTHFAIL_PORT"), MailFailureCode::authentication},
        {"server that never offers STARTTLS", smtpAt("SMTP_PLAIN_PORT", S::startTls), MailFailureCode::tls},
        {"implicit TLS to a plain server", smtpAt("SMTP_PLAIN_PORT", S::tls), MailFailureCode::tls},
        // Nothing of the message has left: safe to try again.
        {"no greeting", smtpAt("SMTP_NOGREETING_PORT"), MailFailureCode::timeout},
        {"unreachable", {QStringLiteral("localhost"), closedPort, S::tls}, MailFailureCode::network},
        {"dropped after DATA", smtpAt("SMTP_DROP_PORT"), MailFailureCode::submissionUnknown},
    };
    // A missing STARTTLS offer must end in a tls failure and not in a login over the open
    // connection. A drop after DATA gives submissionUnknown, since the server may already have
    // taken the message.
    for (const auto &c : cases)
        EXPECT_EQ(failureOf([&] { wait(quick.submit(sender(c.smtp), draft(), QStringLiteral("key-1"))); }), c.code) << c.what;
}

TEST_F(SmtpSubmitTest, OnlyAFailureAfterTheMessageBeganIsUnknown)
{
    // Matching by prefix works for "." as well: inside a message the hook is shown the lone final
    // dot and no other line, so a body line that begins with a dot cannot set it off.
    const auto refusing = [](const char *verb, QByteArray reply) -> SmtpSpecial {
        return [verb, reply](QTcpSocket &socket, const QByteArray &line) {
            if (!line.startsWith(verb))
                return false;
            socket.write(reply);
            return true;
        };
    };
    const struct {
        const char *what;
        QByteArray greeting;
        QByteArrayList extensions;
        SmtpSpecial special;
        // The border is the server's go-ahead for DATA. A 451 to DATA itself is still rejected, as
        // no part of the message has been sent, while a 554 to the final dot is submissionUnknown
        // although the server did answer.
        MailFailureCode code;
    } cases[] = {
        {"greeting refuses", "554 no service\r\n", kExtensions, {}, MailFailureCode::rejected},
        {"no usable login method", "220 fake\r\n", {"8BITMIME"}, {}, MailFailureCode::rejected},
        {"sender refused", "220 fake\r\n", kExtensions, refusing("MAIL", "550 not you\r\n"), MailFailureCode::rejected},
        {"recipient refused", "220 fake\r\n", kExtensions, refusing("RCPT", "550 no such user\r\n"),
         MailFailureCode::rejected},
        {"DATA refused", "220 fake\r\n", kExtensions, refusing("DATA", "451 try later\r\n"), MailFailureCode::rejected},
        {"connection closed at MAIL", "220 fake\r\n", kExtensions,
         [](QTcpSocket &socket, const QByteArray &line) {
             if (!line.startsWith("MAIL"))
                 return false;
             // Drops the connection with no reply. Returning true afterwards keeps the handler
             // from writing its usual 250 to the closed socket.
             socket.abort();
             return true;
         },
         MailFailureCode::network},
        {"message refused after it was sent", "220 fake\r\n", kExtensions, refusing(".", "554 spam\r\n"),
         MailFailureCode::submissionUnknown},
    };
    ImapSmtpAdapter quick = quickAdapter(2s);
    for (const auto &c : cases) {
        auto server = tlsServer(smtpServer(c.extensions, c.special), c.greeting);
        EXPECT_EQ(failureOf([&] { wait(quick.submit(senderAt(*server), draft(), QStringLiteral("key-2"))); }), c.code)
            << c.what;
    }

    // The secret store cannot be read: nothing was sent.
    auto server = tlsServer(smtpServer(kExtensions));
    const Account me = senderAt(*server);
    // Set after the loop because `quick` reads the same store; set earlier, it would make the
    // cases above fail for the wrong reason.
    secrets_->storeUnavailable = true;
    EXPECT_EQ(failureOf([&] { wait(quick.submit(me, draft(), QStringLiteral("key-3"))); }), MailFailureCode::rejected);
    // No connection at all shows that the credentials are read before the server is contacted.
    EXPECT_EQ(server->connections(), 0);
}

TEST_F(SmtpSubmitTest, ASlowServerThatKeepsAnsweringIsNotIdle)
{
    // After the message the server reports its scanning line by line, for well over the
    // inactivity limit in all, never silent for long.
    auto server = tlsServer(smtpServer(kExtensions, [](QTcpSocket &socket, const QByteArray &line) {
        if (line != ".")
            return false;
        // A line every 400 ms against a 2-second limit: a loaded machine may delay a line by
        // more than a second and the server still does not look idle.
        for (int i = 1; i <= 10; ++i)
            QTimer::singleShot(i * 400, &socket, [&socket, i] { socket.write(i < 10 ? "250-scanning\r\n" : "250 accepted\r\n"); });
        // Returned at once, before a single line is written, to hold back the usual 250. The
        // timers write later, from 400 ms to 4 s, twice the limit in all; the tenth line, with a
        // space after the code, ends the reply.
        return true;
    }));
    ImapSmtpAdapter quick = quickAdapter(2s);
    const SendReceipt receipt = wait(quick.submit(senderAt(*server), draft(), QStringLiteral("key-4")));
    EXPECT_EQ(receipt.providerMessageId, QStringLiteral("<key-4@localhost>"));
}

TEST_F(SmtpSubmitTest, ASlowUploadIsNotIdle)
{
    // The server takes the message in at 64 KiB every 150 ms: the upload lasts well over the
    // inactivity limit, but bytes keep moving.
    auto server = tlsServer(smtpServer(kExtensions));
    server->readAtPace(64 * 1024, 150ms);
    Draft big = draft();
    // 1,572,864 / 70 gives 22,469 lines of 70 characters, about 1.5 MiB and so under the 2 MiB
    // body limit. At 64 KiB every 150 ms that is some 24 portions, or 3.6 s against a limit of 2
    // s.
    big.body = (QString(69, QLatin1Char('x')) + QLatin1Char('\n')).repeated(1536 * 1024 / 70);
    ImapSmtpAdapter quick = quickAdapter(2s);
    const SendReceipt receipt = wait(quick.submit(senderAt(*server), big, QStringLiteral("key-9")));
    EXPECT_EQ(receipt.providerMessageId, QStringLiteral("<key-9@localhost>"));
    // QUIT as the last line shows that the session was closed in order, not abandoned during the
    // upload.
    EXPECT_EQ(server->lines().last(), "QUIT");
}

// Writes an endless multi-line reply to `socket`, one byte every `interval`.
void trickle(QTcpSocket &socket, std::chrono::milliseconds interval)
{
    // 20 bytes, and the hyphen promises another line each time, so the reply never completes
    // however often this is repeated. At 1 ms a byte a line ends every 20 ms, at 50 ms every
    // second.
    static const QByteArray kLine = "250-still thinking\r\n";
    // The socket owns the timer, so the trickle stops when the socket is destroyed.
    auto *timer = new QTimer(&socket);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &socket, [&socket, sent = qsizetype(0)]() mutable {
        // The counter runs on and the remainder wraps it: byte 19 is the line feed, and count 20
        // gives byte 0 again.
        socket.write(kLine.mid(sent++ % kLine.size(), 1));
    });
    timer->start(interval);
}

TEST_F(SmtpSubmitTest, AServerThatTricklesIsLetGoAtTheExchangeLimit)
{
    // The inactivity limit alone would never end these: bytes keep coming, or the wait for them
    // is as long as the step limit. The exchange limit ends each, bytes or not.
    const QString user = peers.addUser();
    ImapSmtpAdapter::Options limited = options();
    // An account check gets these 2 s alone. A submission adds 1 s for each started MiB, so the
    // small draft here is allowed 3 s. The step limit keeps the fixture's value.
    limited.smtpExchangeLimit = 2s;
    limited.smtpLimitPerMiB = 1s;
    ImapSmtpAdapter adapter(secrets_, limited);
    const auto ehloAnswer = [](std::optional<std::chrono::milliseconds> interval) -> SmtpSpecial {
        return [interval](QTcpSocket &socket, const QByteArray &line) {
            if (!line.startsWith("EHLO"))
                return false;
            // Without an interval nothing is written, yet true is still returned, so the EHLO goes
            // unanswered and the connection stays open.
            if (interval)
                trickle(socket, *interval);
            return true;
        };
    };
    const auto messageAnswer = [](QTcpSocket &socket, const QByteArray &line) {
        if (line != ".")
            return false;
        // Starts once the final dot has arrived, when the whole message is with the server; hence
        // submissionUnknown and not timeout.
        trickle(socket, 1ms);
        return true;
    };
    const struct {
        const char *what;
        SmtpSpecial special;
        bool submit; // else the account check
        // Serves three checks: the least time the exchange must last, the base of the most it may
        // last, and a ceiling on processor time.
        std::chrono::milliseconds limit;
        MailFailureCode code;
    } cases[] = {
        {"EHLO reply at a byte per millisecond", ehloAnswer(1ms), false, 2s, MailFailureCode::timeout},
        {"EHLO reply at a byte every 50 ms", ehloAnswer(50ms), false, 2s, MailFailureCode::timeout},
        {"silent after the greeting", ehloAnswer(std::nullopt), false, 2s, MailFailureCode::timeout},
        // A submission gets the allowance of one started MiB on top.
        {"answer to the message at a byte per millisecond", messageAnswer, true, 3s,
         MailFailureCode::submissionUnknown},
    };
    for (const auto &c : cases) {
        auto server = tlsServer(smtpServer(kExtensions, c.special));
        const MailServerEndpoint smtp{QStringLiteral("localhost"), server->port(), S::tls};
        const Account me = account(user, imaps(), smtp); // the server takes any login
        QElapsedTimer smtpTime;
        const auto cpuBefore = processCpuTime();
        const std::optional<MailFailureCode> code = failureOf([&] {
            if (c.submit) {
                smtpTime.start();
                wait(adapter.submit(me, draft(), QStringLiteral("key-10")));
            } else {
                // The callback reports false once the incoming server has been proven, so the
                // clock starts there and the time spent on IMAP is not counted against the SMTP
                // limit.
                wait(adapter.verifyAccount(me, [&smtpTime](bool outgoing) {
                    if (!outgoing)
                        smtpTime.start();
                }));
            }
        });
        const auto cpu = processCpuTime() - cpuBefore;
        EXPECT_EQ(code, c.code) << c.what;
        // If the callback never came, the clock was never started and the elapsed times below
        // would mean nothing.
        ASSERT_TRUE(smtpTime.isValid()) << c.what;
        // Ended at its limit, with a generous margin for a loaded machine, and cheaply: the
        // server's own writes and the TLS of both ends are counted too.
        EXPECT_GE(smtpTime.elapsed(), c.limit.count() - 50) << c.what;
        EXPECT_LT(smtpTime.elapsed(), c.limit.count() + 10'000) << c.what;
        // Processor time below the length of the wait rules out a loop that spins until the limit.
        EXPECT_LT(cpu, c.limit) << c.what << ": " << cpu.count() << " ms of processor time";
    }
}

TEST_F(SmtpSubmitTest, NonAsciiAddressesAskForSmtputf8)
{
    Account me = sender(smtpAt("SMTPS_PORT"));
    const QString recipient = QStringLiteral("用户@例子.中国");
    const SendReceipt receipt =
        wait(adapter_.submit(me, draft({QStringLiteral("bob@example.org"), recipient}), QStringLiteral("key-5")));
    const auto accepted = peers.acceptedContaining(receipt.providerMessageId.toLatin1());
    ASSERT_EQ(accepted.size(), 1);
    const QJsonObject envelope = QJsonDocument::fromJson(accepted.first().envelope).object();
    // One non-ASCII recipient among two is enough: the option belongs to MAIL and covers the whole
    // message.
    EXPECT_TRUE(envelope.value(QStringLiteral("mail_options")).toArray().contains(QStringLiteral("SMTPUTF8")));
    EXPECT_TRUE(envelope.value(QStringLiteral("rcpt_tos")).toArray().contains(recipient));
    // The header names the same mailbox with its local part as UTF-8 text (the domain may be
    // in its ASCII form).
    const QByteArray message = accepted.first().message;
    const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
    EXPECT_TRUE(headers.contains(QStringLiteral("用户@").toUtf8())) << headers.toStdString();

    // A server without SMTPUTF8 never sees MAIL for such a message.
    auto server = tlsServer(smtpServer(kExtensions));
    // kExtensions lacks SMTPUTF8, and the adapter learns this only from the EHLO reply. So, unlike
    // the checks made before any traffic, this one does connect and has to stop short of MAIL.
    EXPECT_EQ(failureOf([&] { wait(adapter_.submit(senderAt(*server), draft({recipient}), QStringLiteral("key-6"))); }),
              MailFailureCode::configuration);
    EXPECT_TRUE(linesStarting(server->lines(), "MAIL").isEmpty());
}

TEST_F(SmtpSubmitTest, LinesStartingWithADotArriveIntact)
{
    Draft dotted = draft();
    dotted.subject = QStringLiteral("dots");
    // The third line is the hard one: sent as it is, a lone dot would end the message there. The
    // fourth would lose one of its dots if the sender did not add another for the server to
    // remove.
    dotted.body = QStringLiteral("first line\n.hidden behind a dot\n.\n..two dots\nlast line\n");
    const SendReceipt receipt = wait(adapter_.submit(sender(smtpAt("SMTPS_PORT")), dotted, QStringLiteral("key-7")));
    const auto accepted = peers.acceptedContaining(receipt.providerMessageId.toLatin1());
    ASSERT_EQ(accepted.size(), 1);
    const QByteArray message = accepted.first().message;
    // Plain 7-bit text, so the lines travel as they are and only the dots tell.
    EXPECT_FALSE(message.contains("Content-Transfer-Encoding: base64") ||
                 message.contains("Content-Transfer-Encoding: quoted-printable"))
        << message.toStdString();
    // The 4 skips the blank line after the headers. The comparison is exact, so it also shows each
    // "\n" of the draft turned into "\r\n" and nothing added at the end.
    const QByteArray body = message.mid(message.indexOf("\r\n\r\n") + 4);
    EXPECT_EQ(body, "first line\r\n.hidden behind a dot\r\n.\r\n..two dots\r\nlast line\r\n") << body.toStdString();
}

TEST_F(SmtpSubmitTest, BytesBeforeTheTlsHandshakeAreRefused)
{
    // The first extra is a whole reply, the second a mere beginning of one. Waiting for a complete
    // reply would miss the second, so any leftover byte has to count.
    for (const QByteArray &extra : {QByteArray("250 injected\r\n"), QByteArray("25")}) {
        FakeServer server("220 fake ESMTP\r\n", smtpServer({"STARTTLS", "AUTH PLAIN"}, [&extra](QTcpSocket &socket, const QByteArray &line) {
            if (line != "STARTTLS")
                return false;
            // Sent in one write with the go-ahead, so the extra bytes are on their way before the
            // client can start the handshake.
            socket.write("220 go ahead\r\n" + extra);
            return true;
        }));
        ImapSmtpAdapter quick = quickAdapter(2s);
        EXPECT_EQ(failureOf([&] { wait(quick.submit(senderAt(server, S::startTls), draft(), QStringLiteral("key-8"))); }),
                  MailFailureCode::tls)
            << extra.toStdString();
        // AUTH PLAIN is on offer even before TLS, so a client that carried on could log in; no
        // AUTH line may reach the server.
        EXPECT_TRUE(linesStarting(server.lines(), "AUTH").isEmpty());
    }
}

TEST_F(SmtpSubmitTest, VerifyAccountProvesBothServers)
{
    const QString user = peers.addUser();
    QList<bool> stages;
    const auto onStage = [&stages](bool outgoing) { stages << outgoing; };
    const Account good = account(user, imaps(), smtpAt("SMTPS_PORT"));
    // The SMTP peer knows only alice/secret: use it for the outgoing side.
    secrets_->authorizations.insert(
        kAccountId, ImapSmtpAuthorization(imaps(), smtpAt("SMTPS_PORT"), user, QStringLiteral("secret"),
                                          QStringLiteral("alice"), QStringLiteral("secret"))
                        .toJsonText());
    const QList<Mailbox> mailboxes = wait(adapter_.verifyAccount(good, onStage));
    EXPECT_EQ(mailboxes.size(), 5);
    // The incoming server is reported first and the outgoing one second, each once.
    EXPECT_EQ(stages, (QList<bool>{false, true}));

    ImapSmtpAdapter quick = quickAdapter();
    const struct {
        const char *what;
        MailServerEndpoint smtp;
        MailFailureCode code;
    } cases[] = {
        {"login refused", smtpAt("SMTP_AUTHFAIL_PORT"), MailFailureCode::authentication},
        {"no STARTTLS", smtpAt("SMTP_PLAIN_PORT", S::startTls), MailFailureCode::tls},
        {"no greeting", smtpAt("SMTP_NOGREETING_PORT"), MailFailureCode::rejected},
    };
    for (const auto &c : cases) {
        stages.clear();
        // Between cases just the stored authorization changes, in its SMTP endpoint; the account
        // passed to the check stays `good`.
        secrets_->authorizations.insert(kAccountId, ImapSmtpAuthorization(imaps(), c.smtp, user, QStringLiteral("secret"),
                                                                          QStringLiteral("alice"), QStringLiteral("secret"))
                                                        .toJsonText());
        EXPECT_EQ(failureOf([&] { wait(quick.verifyAccount(good, onStage)); }), c.code) << c.what;
        // The incoming side was proven before the outgoing one failed, so false is reported and
        // true never follows.
        EXPECT_EQ(stages, QList<bool>{false}) << c.what;
    }
}

} // namespace
