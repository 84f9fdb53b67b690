// The app over the local test peers, for trying it without a mail account (scripts/demo). It
// connects the given Dovecot user when its account is not there yet, then opens the app's window
// in the same profile. Only this program trusts the test CA, and only for its own process: the
// app proper keeps the system's trust anchors and has no switch that would change them.
//
// usage: corvane_mail_demo USER   (CORVANE_PEERS_FILE names the running peers; the profile is
// expected to be empty)

#include "application/local_mail_repository.h"
#include "channels/credential_channel.h"
#include "channels/storage_channel.h"
#include "main_window.h"
#include "platform/linux/linux_desktop_services.h"
#include "platform/platform.h"
#include "support/mail_peers.h"
#include "support/wait.h"

#include <QGuiApplication>
#include <QSslConfiguration>

#include <cstdio>

using namespace corvane;

namespace {

// Adds the demo account to the fresh profile: its keys go to the session's Secret Service, its
// database below the XDG data home, where the app finds both.
void connectDemoAccount(const QString &user)
{
    testing::MailPeers &peers = testing::MailPeers::instance();
    ChannelMessenger messenger;
    host::LinuxDesktopServices desktop;
    const std::unique_ptr<host::CredentialVault> vault = host::makeCredentialVault();
    messenger.setHandler(kStorageChannel, [&desktop](const QString &method, const QVariant &arguments) {
        return host::handleStorageCall(desktop, method, arguments);
    });
    messenger.setHandler(kLocalCredentialsChannel, [&vault](const QString &method, const QVariant &arguments) {
        return host::handleCredentialCall(*vault, method, arguments);
    });
    LocalMailRepository repository(LocalMailRepository::onDevice(messenger));
    testing::wait(repository.initialize());
    const QString address = user + QStringLiteral("@localhost");
    const MailServerEndpoint imap{QStringLiteral("localhost"), peers.port("IMAPS_PORT"), MailTransportSecurity::tls};
    const MailServerEndpoint smtp{QStringLiteral("localhost"), peers.port("SMTPS_PORT"), MailTransportSecurity::tls};
    // The submission server knows one login for everybody.
    testing::wait(repository.connectAccount(
        address, ImapSmtpAuthorization(imap, smtp, user, QStringLiteral("secret"), QStringLiteral("alice"),
                                       QStringLiteral("secret"))));
    for (const MailViewAccount &account : repository.accounts()) {
        if (account.address == address) {
            std::fprintf(stderr, "corvane_mail_demo: %s connected, %lld unread\n", qPrintable(address),
                         static_cast<long long>(account.unreadCount.value_or(0)));
            return;
        }
    }
    throw std::runtime_error("the connected account is not open");
}

int runDemo(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (QCoreApplication::arguments().size() != 2) {
        std::fprintf(stderr, "usage: corvane_mail_demo USER\n");
        return 2;
    }
    // Every connection of this process, the app's included, trusts the test CA and nothing else:
    // the adapter takes the process's default configuration when the repository is made.
    QSslConfiguration::setDefaultConfiguration(testing::MailPeers::instance().tls());
    connectDemoAccount(QCoreApplication::arguments().at(1));

    host::MainWindow window;
    if (!window.create(QStringLiteral("栎川邮箱"), QPoint(10, 10), QSize(1280, 720), {}))
        return 1;
    window.show();
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    host::prepareProcess();
    int code = 1;
    try {
        code = runDemo(argc, argv);
    } catch (const std::exception &error) {
        // Error texts never carry secrets.
        std::fprintf(stderr, "corvane_mail_demo: %s\n", error.what());
    }
    host::finishProcess();
    return code;
}
