#pragma once

#include "core/clock.h"
#include "providers/imap/imap_framer.h"
#include "providers/imap_smtp_configuration.h"

#include <QCoroTask>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace corvane {

class ImapClient;

// The IMAP connections of the adapter: the connection sequence (connect, TLS, login, capabilities)
// and one warm session per account. After an operation its authenticated connection may stay
// open, idle, for the next operation of the same account, so that one skips the sequence. Only an
// operation that finds no idle session opens a new connection: operations that overlap each have
// their own. An idle session is used only with the authorization it logged in with, and closes
// when its idle time ends.
class ImapSessions {
public:
    struct Options {
        QSslConfiguration tls;
        std::chrono::milliseconds stepLimit;
        std::chrono::milliseconds closeLimit;
        std::chrono::milliseconds idleLimit;
        ImapFramer::Limits imapLimits;
        Clock *clock = nullptr;
    };
    using Work = std::function<QCoro::Task<void>(ImapClient *)>;

    explicit ImapSessions(Options options);
    ~ImapSessions();
    ImapSessions(const ImapSessions &) = delete;
    ImapSessions &operator=(const ImapSessions &) = delete;

    // Runs `work` on an authenticated connection of the account within `limit` (`onLimit` is told
    // when it passes). A reused session that proves dead before any of the work's commands got its
    // answer, or at its first commands (ImapSessionLost), is closed and the work runs once more on
    // a new connection. Failures leave as MailFailure, mapped by the failure table.
    QCoro::Task<void> run(QString accountId, ImapSmtpAuthorization authorization, Work work,
                          std::chrono::milliseconds limit, std::function<void()> onLimit);

    // Closes every idle session: the app quits.
    void closeIdle();

private:
    struct Idle {
        std::unique_ptr<ImapClient> client; // none once its idle time ended
        QByteArray authorization;           // a digest of the authorization it logged in with
        QDateTime parkedAt;                 // wall time: a machine that slept fires no timer
        std::unique_ptr<ClockTimer> timer;
    };

    QCoro::Task<void> open(ImapClient *client, ImapSmtpAuthorization authorization);
    std::unique_ptr<ImapClient> takeIdle(const QString &accountId, const QByteArray &authorization);
    // Keeps a connection that finished its work as the account's idle session; false when it
    // cannot be kept (the caller closes it).
    bool park(const QString &accountId, const QByteArray &authorization, std::unique_ptr<ImapClient> &client);

    Options options_;
    std::map<QString, Idle> idle_;
};

} // namespace corvane
