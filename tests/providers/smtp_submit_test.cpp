#include "adapter_fixture.h"
#include "providers/mime/mail_mime.h"
#include "support/fake_server.h"
#include "support/qt_printers.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

using S = MailTransportSecurity;
using namespace std::chrono_literals;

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
    Draft draft(const QStringList &to = {QStringLiteral("bob@example.org")}) const
    {
        return Draft{kAccountId, to, QStringLiteral("周会 notes"), QStringLiteral("第一行\n.second line starts with a dot\n")};
    }
    ImapSmtpAdapter quickAdapter()
    {
        ImapSmtpAdapter::Options quick = options();
        quick.stepLimit = 1s;
        return ImapSmtpAdapter(secrets_, quick);
    }
};

TEST_F(SmtpSubmitTest, SendsOverImplicitTlsAndStarttls)
{
    for (const MailServerEndpoint &smtp : {smtpAt("SMTPS_PORT"), smtpAt("SMTP_STARTTLS_PORT", S::startTls)}) {
        const int before = peers.acceptedMessages().size();
        const QString key = QStringLiteral("k-%1").arg(smtp.port());
        Account me = sender(smtp);
        me.address = QStringLiteral("alice@corvane.test");
        const SendReceipt receipt = wait(adapter_.submit(me, draft({"bob@example.org", "carol@example.org"}), key));
        EXPECT_EQ(receipt.providerMessageId, QStringLiteral("<") + key + QStringLiteral("@corvane.test>"));
        const QList<QByteArray> accepted = peers.acceptedMessages();
        ASSERT_EQ(accepted.size(), before + 1);
        const QByteArray message = accepted.last();
        const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
        EXPECT_TRUE(headers.contains("From: alice@corvane.test\r\n")) << headers.toStdString();
        EXPECT_TRUE(headers.contains("To: bob@example.org, carol@example.org\r\n")) << headers.toStdString();
        EXPECT_TRUE(headers.contains("<" + key.toLatin1() + "@corvane.test>")) << headers.toStdString();
        EXPECT_TRUE(headers.contains("Date: ") && headers.contains("+0000")) << headers.toStdString();
        const qsizetype subject = headers.indexOf("Subject: ") + 9;
        EXPECT_EQ(decodeHeaderText(headers.mid(subject, headers.indexOf("\r\n", subject) - subject)),
                  QStringLiteral("周会 notes"));
        EXPECT_TRUE(message.contains("\r\n.second line") || message.contains("Content-Transfer-Encoding: base64"));
    }
}

TEST_F(SmtpSubmitTest, ChecksComeBeforeAnyTraffic)
{
    FakeServer listener("220 fake\r\n", {});
    const Account me = sender({QStringLiteral("localhost"), listener.port(), S::tls});
    QStringList tooMany;
    for (int i = 0; i < 101; ++i)
        tooMany << QStringLiteral("r%1@example.org").arg(i);
    Draft foreign = draft();
    foreign.accountId = QStringLiteral("another");
    Draft newline = draft();
    newline.subject = QStringLiteral("a\nBcc: evil@example.org");
    Draft huge = draft();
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
    for (const auto &c : cases)
        EXPECT_EQ(failureOf([&] { wait(adapter_.submit(c.account, c.draft, c.key)); }), MailFailureCode::configuration)
            << c.what;
    EXPECT_EQ(listener.connections(), 0);
}

TEST_F(SmtpSubmitTest, FailuresTellWhetherTheMessageMayHaveGone)
{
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
        {"no greeting", smtpAt("SMTP_NOGREETING_PORT"), MailFailureCode::submissionUnknown},
        {"dropped after DATA", smtpAt("SMTP_DROP_PORT"), MailFailureCode::submissionUnknown},
        {"unreachable", {QStringLiteral("localhost"), closedPort, S::tls}, MailFailureCode::submissionUnknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf([&] { wait(quick.submit(sender(c.smtp), draft(), QStringLiteral("key-1"))); }), c.code) << c.what;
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
        secrets_->authorizations.insert(kAccountId, ImapSmtpAuthorization(imaps(), c.smtp, user, QStringLiteral("secret"),
                                                                          QStringLiteral("alice"), QStringLiteral("secret"))
                                                        .toJsonText());
        EXPECT_EQ(failureOf([&] { wait(quick.verifyAccount(good, onStage)); }), c.code) << c.what;
        EXPECT_EQ(stages, QList<bool>{false}) << c.what;
    }
}

} // namespace
