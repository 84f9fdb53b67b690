#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/mail_provider_port.h"
#include "providers/imap/imap_framer.h"
#include "providers/imap_smtp_configuration.h"
#include "providers/mail_oauth.h"
#include "security/account_secret_store.h"

#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

class ImapClient;
class ImapMailboxRefresh;
class ImapSessions;

// The one mail provider: IMAP for reading, SMTP for sending. Every IMAP operation works under a
// time limit on an authenticated connection of its account: the account's warm session when one
// is idle, else a new one (see ImapSessions). SMTP opens a connection per submission.
// Identifiers are self-describing tokens that carry the mailbox path, UIDVALIDITY and UID.
class ImapSmtpAdapter final : public MailProviderAdapter {
public:
    struct Options {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        std::chrono::milliseconds stepLimit = std::chrono::seconds(20);
        std::chrono::milliseconds refreshLimit = std::chrono::seconds(120);
        std::chrono::milliseconds closeLimit = std::chrono::seconds(3);
        // How long an account's connection stays open, idle, for its next operation; zero closes
        // every connection after its operation.
        std::chrono::milliseconds idleLimit = std::chrono::seconds(120);
        // One SMTP exchange from its connection to its last reply, however busy the server keeps
        // it: the account check, or a submission plus an allowance for each started MiB of its
        // message (a line of about 200 kbit/s still gets it out).
        std::chrono::milliseconds smtpExchangeLimit = std::chrono::seconds(60);
        std::chrono::milliseconds smtpLimitPerMiB = std::chrono::seconds(45);
        ImapFramer::Limits imapLimits;
        Clock *clock = &Clock::system();
        std::shared_ptr<const MailOAuthService> oauth;
    };

    explicit ImapSmtpAdapter(std::shared_ptr<AccountSecretStore> secrets);
    ImapSmtpAdapter(std::shared_ptr<AccountSecretStore> secrets, Options options);
    ~ImapSmtpAdapter() override;

    // Closes the idle sessions of every account.
    void closeIdleSessions() override;

    QCoro::Task<QList<Mailbox>> listMailboxes(Account account) override;
    QCoro::Task<MailIncrementalResult> refreshMailbox(Account account, Mailbox mailbox,
                                                      CachedMessageIds cachedProviderMessageIds,
                                                      std::optional<qint64> highestUid, PageHandler onPage,
                                                      std::optional<QString> epoch) override;
    QCoro::Task<MailDeltaPage> fetchDelta(Account account, Mailbox mailbox, QString olderCursor) override;
    QCoro::Task<MailBody> fetchBody(Account account, Message message) override;
    QCoro::Task<void> applyMutations(Account account, QList<MailMutation> mutations) override;
    QCoro::Task<SendReceipt> submit(Account account, Draft draft, QString idempotencyKey) override;
    QCoro::Task<QList<Mailbox>> verifyAccount(Account account, StageHandler onStage) override;

    // Identifier tokens: URL-safe Base64 of a compact JSON array, [path] or [path, uidValidity, uid].
    static QString encodeToken(const Json &array);
    // The array, or MailFailure(configuration) for anything that is not a well-formed token.
    static Json decodeToken(const QString &token);

private:
    template <typename T>
    using Work = std::function<QCoro::Task<T>(ImapClient *)>;

    QCoro::Task<ImapSmtpAuthorization> authorization(Account account) const;
    template <typename T>
    QCoro::Task<T> withImap(Account account, Work<T> work, std::chrono::milliseconds limit,
                            std::function<void()> onLimit);

    QCoro::Task<QList<Mailbox>> listWork(ImapClient *client, Account account);
    QCoro::Task<MailDeltaPage> deltaWork(ImapClient *client, Account account, Mailbox mailbox, QString olderCursor);
    QCoro::Task<MailBody> bodyWork(ImapClient *client, Account account, Message message);
    QCoro::Task<void> mutationWork(ImapClient *client, QList<MailMutation> mutations);
    QCoro::Task<void> archive(ImapClient *client, qint64 uid, QByteArray archiveMailbox);
    QCoro::Task<void> smtpCheck(ImapSmtpAuthorization authorization, std::optional<QByteArray> message,
                                QString from, QStringList recipients);

    std::shared_ptr<AccountSecretStore> secrets_;
    Options options_;
    std::unique_ptr<ImapSessions> sessions_;
    std::unique_ptr<ImapMailboxRefresh> refresh_;
};

} // namespace corvane
