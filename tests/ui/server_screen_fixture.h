#pragma once

// The application's window over everything real: the repository with encrypted databases, the
// IMAP/SMTP adapter against Dovecot and the SMTP submission server, and the host's credential
// handler over the Secret Service of the session.

#include "ui/screen_fixture.h"

#include "channels/credential_channel.h"
#include "platform/platform.h"
#include "support/mail_peers.h"

#include <QDir>
#include <QKeyEvent>

namespace corvane::testing {

class ServerScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        messenger_.setHandler(kLocalCredentialsChannel, [this](const QString &method, const QVariant &arguments) {
            return host::handleCredentialCall(*vault_, method, arguments);
        });
        user_ = peers_.addUser();
        peers_.seed(user_, 3);
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR)));
    }

    MailStartup::Dependencies dependencies() override
    {
        MailStartup::Dependencies dependencies = ScreenTest::dependencies();
        dependencies.makeRepository = [this] {
            ImapSmtpAdapter::Options options;
            options.tls = peers_.tls();
            LocalMailRepository::Ports ports = LocalMailRepository::onDevice(messenger_, options);
            ports.clock = &clock_;
            return std::make_unique<LocalMailRepository>(std::move(ports));
        };
        return dependencies;
    }

    // The window with the shell, the peers' account connected and its first sync done.
    void showConnected(QSize size)
    {
        makeApp();
        show(size);
        startup().firstFrameShown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return startup().loaded(); }, patience));
        const MailServerEndpoint imap{QStringLiteral("localhost"), peers_.port("IMAPS_PORT"), MailTransportSecurity::tls};
        const MailServerEndpoint smtp{QStringLiteral("localhost"), peers_.port("SMTPS_PORT"), MailTransportSecurity::tls};
        // The submission server knows one user, alice.
        wait(repository().connectAccount(
            address(), ImapSmtpAuthorization(imap, smtp, user_, QStringLiteral("secret"), QStringLiteral("alice"),
                                             QStringLiteral("secret"))));
        waitIdle();
        ASSERT_EQ(repository().accounts().size(), 1);
        accountId_ = repository().accounts().first().id;
        settleFrames();
    }

    QString address() const { return user_ + QStringLiteral("@localhost"); }

    // Clicks into an editor and types `text` as key presses carrying that text.
    void type(QQuickItem *editor, const QString &text)
    {
        click(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, patience));
        for (const QChar character : text) {
            const int key = character == u'\n' ? Qt::Key_Return : Qt::Key_unknown;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(view_.get(), &press);
            QCoreApplication::sendEvent(view_.get(), &release);
        }
    }

    QQuickItem *input(const char *field) { return findItem(shown(field), QStringLiteral("fieldInput")); }

    // The top page of the stack over the shell.
    QQuickItem *topPage(const char *name)
    {
        QQuickItem *stack = item("pageStack");
        QQuickItem *top = stack->property("currentItem").value<QQuickItem *>();
        return top && top->objectName() == QString::fromLatin1(name) ? top : nullptr;
    }

    // Moves the clock and lets what it started (an outbox run over the network) go on a while.
    void advance(std::chrono::milliseconds by)
    {
        clock_.advance(by);
        settle();
        QTest::qWait(300);
        settle();
    }

    MailPeers &peers_ = MailPeers::instance();
    std::unique_ptr<host::CredentialVault> vault_ = host::makeCredentialVault();
    QString user_;
    QString accountId_;
};

} // namespace corvane::testing
