// The repository at work, to be killed at any moment by the crash test: it opens the accounts of
// the data root, connects a new one when asked, and then refreshes, saves drafts, queues one of
// them and runs the outbox, round after round. Every line it prints is printed after the step it
// names has returned. Time moves 11 seconds per round, so every queued message leaves its undo
// window within a round.
//
// usage: repository_crash_child [USER-TO-CONNECT]

#include "application/local_mail_repository.h"
#include "channels/credential_channel.h"
#include "channels/storage_channel.h"
#include "platform/linux/linux_desktop_services.h"
#include "platform/platform.h"
#include "support/mail_peers.h"
#include "support/manual_clock.h"

#include <QCoreApplication>

#include <cstdio>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

void report(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

ImapSmtpAuthorization authorization(const QString &user)
{
    auto &peers = testing::MailPeers::instance();
    return ImapSmtpAuthorization({QStringLiteral("localhost"), peers.port("IMAPS_PORT"), MailTransportSecurity::tls},
                                 {QStringLiteral("localhost"), peers.port("SMTPS_PORT"), MailTransportSecurity::tls},
                                 user, QStringLiteral("secret"), QStringLiteral("alice"), QStringLiteral("secret"));
}

QCoro::Task<void> work(LocalMailRepository *repository, testing::ManualClock *clock, QString user)
{
    co_await repository->initialize();
    report(QStringLiteral("opened %1").arg(repository->accounts().size()));
    if (!user.isEmpty()) {
        report(QStringLiteral("phase first-sync"));
        co_await repository->connectAccount(user + QStringLiteral("@localhost"), authorization(user));
        report(QStringLiteral("connected"));
    }
    const QString stamp = QString::number(QCoreApplication::applicationPid());
    for (int round = 0;; ++round) {
        report(QStringLiteral("phase refresh"));
        co_await repository->refresh();
        report(QStringLiteral("phase draft-save"));
        for (const MailViewAccount &account : repository->accounts()) {
            for (int i = 0; i < 3; ++i) {
                const QString id = QStringLiteral("d-%1-%2-%3").arg(stamp).arg(round).arg(i);
                const LocalDraft draft = repository->saveDraft(account.id, QStringLiteral("正文 %1").arg(i), id,
                                                               {QStringLiteral("bob@example.org")},
                                                               QStringLiteral("草稿 %1").arg(id));
                report(QStringLiteral("saved %1 %2 %3").arg(account.id, id).arg(draft.revision));
                if (i == 0) {
                    const LocalOutboxItem item = repository->enqueue(account.id, draft);
                    report(QStringLiteral("queued %1 %2 %3").arg(account.id, id, item.idempotencyKey));
                }
            }
        }
        clock->advance(11s);
        report(QStringLiteral("phase outbox"));
        co_await repository->runOutbox();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ChannelMessenger messenger;
    host::LinuxDesktopServices desktop;
    const auto vault = host::makeCredentialVault();
    messenger.setHandler(kStorageChannel, [&](const QString &method, const QVariant &arguments) {
        return host::handleStorageCall(desktop, method, arguments);
    });
    messenger.setHandler(kLocalCredentialsChannel, [&](const QString &method, const QVariant &arguments) {
        return host::handleCredentialCall(*vault, method, arguments);
    });

    testing::ManualClock clock(QDateTime::currentDateTimeUtc());
    ImapSmtpAdapter::Options options;
    options.tls = testing::MailPeers::instance().tls();
    LocalMailRepository::Ports ports = LocalMailRepository::onDevice(messenger, options);
    ports.clock = &clock;
    LocalMailRepository repository(std::move(ports));

    const QString user = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto running = [](LocalMailRepository *repository, testing::ManualClock *clock, QString user) -> QCoro::Task<void> {
        try {
            co_await work(repository, clock, std::move(user));
        } catch (const std::exception &error) {
            report(QStringLiteral("failed %1").arg(QString::fromUtf8(error.what())));
            QCoreApplication::exit(1);
        }
    }(&repository, &clock, user);
    return app.exec();
}
