// A repository process that is meant to be killed. It opens the accounts under its XDG data home
// (connecting the given Dovecot user first when its account is not there yet), reports "start"
// and then repeats one kind of work until it is killed. Everything the parent may rely on is
// reported on stdout the moment the call has returned, one line each, unbuffered:
//   opened N                         accounts open after start-up
//   connected ACCOUNT                the account exists and its first refresh has run
//   draft ACCOUNT DRAFT REVISION     saveDraft returned
//   queued ACCOUNT DRAFT             enqueue returned
// Two kinds of work do not repeat: "open" ends once start-up has run, and "stalledConnect"
// connects the user with an IMAP server on 127.0.0.1:SEED that never answers, so that the
// connection stays inside its server check until the kill.
//
// usage: repository_crash_child firstSync|refresh|outbox|draft|open|stalledConnect USER SEED

#include "application/local_mail_repository.h"
#include "channels/storage_channel.h"
#include "platform/linux/linux_desktop_services.h"
#include "support/host_credentials.h"
#include "support/mail_peers.h"
#include "support/manual_clock.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

void report(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    // One write per line, shorter than a pipe's atomic size: a kill never leaves half a line.
    const ssize_t written = ::write(STDOUT_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (written != bytes.size())
        std::_Exit(3);
}

ImapSmtpAuthorization authorization(MailPeers &peers, const QString &user, std::optional<quint16> imapPort = {})
{
    const MailServerEndpoint imap{QStringLiteral("localhost"), imapPort.value_or(peers.port("IMAPS_PORT")),
                                  MailTransportSecurity::tls};
    const MailServerEndpoint smtp{QStringLiteral("localhost"), peers.port("SMTPS_PORT"), MailTransportSecurity::tls};
    // The submission server knows one login for everybody.
    return ImapSmtpAuthorization(imap, smtp, user, QStringLiteral("secret"), QStringLiteral("alice"),
                                 QStringLiteral("secret"));
}

std::optional<QString> accountOf(const LocalMailRepository &repository, const QString &address)
{
    for (const MailViewAccount &account : repository.accounts()) {
        if (account.address == address)
            return account.id;
    }
    return std::nullopt;
}

// A body of a few kilobytes, so that a save spans several database pages.
QString draftBody(QRandomGenerator &random)
{
    static const QStringList words{QStringLiteral("会议"), QStringLiteral("附件"), QStringLiteral("schedule"),
                                   QStringLiteral("邮件"), QStringLiteral("review"), QStringLiteral("明天"),
                                   QStringLiteral("budget"), QStringLiteral("确认")};
    QString body;
    const int count = 200 + random.bounded(1800);
    for (int i = 0; i < count; ++i)
        body += words[random.bounded(words.size())] + (i % 12 == 11 ? QLatin1Char('\n') : QLatin1Char(' '));
    return body;
}

int run(const QString &work, const QString &user, quint32 seed)
{
    QRandomGenerator random(seed);
    MailPeers &peers = MailPeers::instance();
    ChannelMessenger messenger;
    host::LinuxDesktopServices desktop;
    messenger.setHandler(kStorageChannel, [&desktop](const QString &method, const QVariant &arguments) {
        return host::handleStorageCall(desktop, method, arguments);
    });
    HostCredentials credentials(messenger);
    ImapSmtpAdapter::Options options;
    options.tls = peers.tls();
    LocalMailRepository::Ports ports = LocalMailRepository::onDevice(messenger, options);
    // The undo window passes when the child says so; the network's time limits keep real time.
    ManualClock clock(QDateTime::currentDateTimeUtc());
    ports.clock = &clock;
    LocalMailRepository repository(std::move(ports));

    wait(repository.initialize());
    report(QStringLiteral("opened %1").arg(repository.accounts().size()));
    const QString address = user + QStringLiteral("@localhost");
    std::optional<QString> account = accountOf(repository, address);
    if (work == QLatin1String("open"))
        return 0;
    if (work == QLatin1String("stalledConnect")) {
        report(QStringLiteral("start"));
        wait(repository.connectAccount(address, authorization(peers, user, static_cast<quint16>(seed))));
        throw std::runtime_error("the stalled connection ended");
    }
    if (work == QLatin1String("firstSync"))
        report(QStringLiteral("start"));
    if (!account) {
        wait(repository.connectAccount(address, authorization(peers, user)));
        account = accountOf(repository, address);
        if (!account)
            throw std::runtime_error("the connected account is not open");
        report(QStringLiteral("connected ") + *account);
    }
    if (work != QLatin1String("firstSync"))
        report(QStringLiteral("start"));

    const QStringList recipients{QStringLiteral("friend@localhost")};
    for (int round = 1;; ++round) {
        if (work == QLatin1String("firstSync") || work == QLatin1String("refresh")) {
            wait(repository.refresh());
        } else if (work == QLatin1String("draft")) {
            // A few drafts saved again and again, so revisions climb over kills.
            const QString draftId = QStringLiteral("draft-%1").arg(random.bounded(6));
            const LocalDraft saved = repository.saveDraft(*account, draftBody(random), draftId, recipients,
                                                          QStringLiteral("Draft %1").arg(round));
            report(QStringLiteral("draft %1 %2 %3").arg(*account, saved.id).arg(saved.revision));
        } else if (work == QLatin1String("outbox")) {
            const QString draftId = QStringLiteral("mail-%1-%2").arg(seed).arg(round);
            const LocalDraft saved = repository.saveDraft(*account, draftBody(random), draftId, recipients,
                                                          QStringLiteral("Outbox %1 %2").arg(seed).arg(round));
            report(QStringLiteral("draft %1 %2 %3").arg(*account, saved.id).arg(saved.revision));
            repository.enqueue(*account, saved);
            report(QStringLiteral("queued %1 %2").arg(*account, saved.id));
            clock.advance(11s);
            try {
                wait(repository.runOutbox());
            } catch (...) {
                // Failed submissions stay in the send queue with their state.
            }
        } else {
            throw std::invalid_argument("unknown work");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: repository_crash_child firstSync|refresh|outbox|draft|open|stalledConnect USER SEED\n");
        return 2;
    }
    try {
        return run(arguments[1], arguments[2], arguments[3].toUInt());
    } catch (const std::exception &error) {
        // Error texts never carry secrets.
        std::fprintf(stderr, "repository_crash_child: %s\n", error.what());
        return 1;
    }
}
