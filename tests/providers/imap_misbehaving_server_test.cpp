#include "adapter_fixture.h"
#include "support/fake_server.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace corvane;
using namespace corvane::testing;

namespace {

using S = MailTransportSecurity;
using namespace std::chrono_literals;

const QByteArray kGreeting = "* OK [CAPABILITY IMAP4rev1 STARTTLS] fake ready\r\n";

QByteArray tagOf(const QByteArray &line)
{
    return line.left(line.indexOf(' '));
}

bool commandIs(const QByteArray &line, const char *name)
{
    return line.mid(line.indexOf(' ') + 1).startsWith(name);
}

// Logs anyone in and selects a mailbox with three messages; what comes after is the test's.
FakeServer::LineHandler loginThen(std::function<void(QTcpSocket &, const QByteArray &)> rest)
{
    return [rest](QTcpSocket &socket, const QByteArray &line) {
        if (commandIs(line, "LOGIN") || commandIs(line, "LOGOUT"))
            socket.write(tagOf(line) + " OK done\r\n");
        else
            rest(socket, line);
    };
}

class MisbehavingServerTest : public AdapterTest {
protected:
    ImapSmtpAdapter fastAdapter(std::chrono::milliseconds step, std::chrono::milliseconds refresh = 120s)
    {
        ImapSmtpAdapter::Options fast = options();
        fast.stepLimit = step;
        fast.refreshLimit = refresh;
        fast.closeLimit = 200ms;
        return ImapSmtpAdapter(secrets_, fast);
    }

    Account plainAccount(quint16 port, S security = S::startTls)
    {
        return account(QStringLiteral("me"), MailServerEndpoint(QStringLiteral("localhost"), port, security), smtps());
    }
};

TEST_F(MisbehavingServerTest, NoStarttlsMeansNoLogin)
{
    FakeServer server("* OK [CAPABILITY IMAP4rev1 LOGIN] plain only\r\n", [](QTcpSocket &socket, const QByteArray &line) {
        if (commandIs(line, "CAPABILITY"))
            socket.write("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tagOf(line) + " OK done\r\n");
        else
            socket.write(tagOf(line) + " OK done\r\n");
    });
    EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(plainAccount(server.port()))); }), MailFailureCode::tls);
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
        EXPECT_EQ(failureOf([&] { wait(adapter_.listMailboxes(plainAccount(server.port(), S::tls))); }), MailFailureCode::tls)
            << name;
        EXPECT_TRUE(server.lines().isEmpty()) << name;
    }
}

TEST_F(MisbehavingServerTest, HostileResponsesEndTheOperation)
{
    const struct {
        const char *what;
        QByteArray answer;
    } cases[] = {
        {"huge literal announced", "* 1 FETCH (BODY[] {4294967296}\r\n"},
        {"line that never ends", QByteArray(200 * 1024, 'x')},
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

    FakeServer stalling(kGreeting, [](QTcpSocket &, const QByteArray &) {}, peers.certificate("server.pem"),
                        peers.certificate("server.key"));
    ImapSmtpAdapter fast = fastAdapter(300ms);
    EXPECT_EQ(failureOf([&] { wait(fast.listMailboxes(plainAccount(stalling.port(), S::tls))); }), MailFailureCode::timeout);

    FakeServer silent(QByteArray(), {}, peers.certificate("server.pem"), peers.certificate("server.key"));
    EXPECT_EQ(failureOf([&] { wait(fast.listMailboxes(plainAccount(silent.port(), S::tls))); }), MailFailureCode::timeout);
}

TEST_F(MisbehavingServerTest, NoPageAfterTheRefreshLimit)
{
    // Every answer comes 150 ms late; the refresh may take 400 ms in all.
    FakeServer slow(kGreeting, loginThen([](QTcpSocket &socket, const QByteArray &line) {
                        QByteArray answer;
                        if (commandIs(line, "SELECT"))
                            answer = "* 3 EXISTS\r\n* OK [UIDVALIDITY 9] x\r\n* OK [UIDNEXT 4] x\r\n";
                        else if (commandIs(line, "UID FETCH"))
                            answer = "* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS ())\r\n";
                        answer += tagOf(line) + " OK done\r\n";
                        QTimer::singleShot(150, &socket, [&socket, answer] { socket.write(answer); });
                    }),
                    peers.certificate("server.pem"), peers.certificate("server.key"));
    ImapSmtpAdapter fast = fastAdapter(2s, 400ms);
    const Account me = plainAccount(slow.port(), S::tls);
    const Mailbox box{ImapSmtpAdapter::encodeToken(Json::array({"INBOX"})), me.id, QStringLiteral("INBOX"),
                      QStringLiteral("INBOX"), MailboxKind::inbox};
    QStringList cached;
    for (int chunk = 0; chunk < 6; ++chunk)
        for (int i = 1; i <= 100; ++i)
            cached << ImapSmtpAdapter::encodeToken(Json::array({"INBOX", 9, chunk * 100 + i}));

    QElapsedTimer elapsed;
    elapsed.start();
    qint64 lastPageAt = -1;
    MailProviderAdapter::PageHandler onPage = [&](MailDeltaPage) -> QCoro::Task<void> {
        lastPageAt = elapsed.elapsed();
        return []() -> QCoro::Task<void> { co_return; }();
    };
    EXPECT_EQ(failureOf([&] { wait(fast.refreshMailbox(me, box, cached, 3, onPage, QStringLiteral("9"))); }),
              MailFailureCode::timeout);
    EXPECT_LT(lastPageAt, 400);
}

} // namespace
