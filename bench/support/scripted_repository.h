#pragma once

#include "application/local_mail_repository.h"
#include "platform/mail_account_display_store.h"

#include "support/manual_clock.h"
#include "support/memory_secret_store.h"
#include "support/scripted_provider_adapter.h"
#include "support/wait.h"

#include <QTemporaryDir>

#include <memory>

namespace corvane::bench {

// A repository over the tests' scripted provider, so that a benchmark of the shell times only
// the shell's work. The account data and the preferences file both live in a throwaway folder.
// The provider's one mailbox is the inbox; whatever `script` holds when an account connects is
// what that account takes in. Made once the application object exists.
class ScriptedRepository {
public:
    ScriptedRepository()
    {
        qputenv("XDG_CONFIG_HOME", root_.filePath(QStringLiteral("config")).toUtf8());
        messenger_.setHandler(kStorageChannel,
                              [this](const QString &, const QVariant &) { return MethodReply::success(root_.path()); });
        adapter->mailboxes = {Mailbox{QStringLiteral("inbox"), QString(), QStringLiteral("INBOX"),
                                      QStringLiteral("inbox"), MailboxKind::inbox}};
        script.result.epoch = QStringLiteral("e1");
        testing::wait(repository.initialize());
    }

    // Connects bench<index>@example.com.
    void connectAccount(int index)
    {
        testing::wait(repository.connectAccount(
            QStringLiteral("bench%1@example.com").arg(index),
            ImapSmtpAuthorization({QStringLiteral("imap.example.com"), 993, MailTransportSecurity::tls},
                                  {QStringLiteral("smtp.example.com"), 587, MailTransportSecurity::startTls},
                                  QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("me"), QStringLiteral("pw"))));
    }

private:
    // Declared first: the members below use them.
    QTemporaryDir root_;
    ChannelMessenger messenger_;
    testing::ManualClock clock_;

public:
    const std::shared_ptr<testing::ScriptedProviderAdapter> adapter = std::make_shared<testing::ScriptedProviderAdapter>();
    testing::ScriptedProviderAdapter::RefreshScript &script = adapter->refreshes[QStringLiteral("inbox")];
    LocalMailRepository repository{LocalMailRepository::Ports{HostChannel(messenger_, kStorageChannel),
                                                              std::make_shared<testing::MemorySecretStore>(), adapter,
                                                              std::make_shared<MailAccountDisplayStore>(), &clock_}};
};

} // namespace corvane::bench
