#include "providers/imap_sessions.h"

#include "providers/imap/imap_client.h"
#include "providers/imap_adapter_support.h"

#include <QCryptographicHash>

namespace corvane {

namespace {

using namespace imap_adapter;
using std::chrono::milliseconds;

// What the client tells servers about itself after logging in: the program and its version only,
// nothing about the user or the machine. Some servers refuse SELECT until they have heard it.
const QByteArray kClientIdentity = "(\"name\" \"CORVANE Mail\" \"version\" \"1.3.0\")";

// Idle sessions are matched by a digest, so no second copy of the password stays in memory.
QByteArray digest(const ImapSmtpAuthorization &authorization)
{
    return QCryptographicHash::hash(authorization.toJsonText().toUtf8(), QCryptographicHash::Sha256);
}

// A reused session whose connection is gone, or that never answered: the server closed it while
// it was idle (a BYE, a restart, an idle limit of its own) or the path to it went away.
bool deadSession(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ImapError &failure) {
        return failure.kind() == ImapError::Kind::network || failure.kind() == ImapError::Kind::timeout ||
               failure.kind() == ImapError::Kind::tls || failure.kind() == ImapError::Kind::protocol;
    } catch (...) {
        return false;
    }
}

bool sessionLost(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ImapSessionLost &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ImapSessions::ImapSessions(Options options) : options_(std::move(options)) {}

ImapSessions::~ImapSessions() = default;

void ImapSessions::closeIdle()
{
    idle_.clear();
}

std::unique_ptr<ImapClient> ImapSessions::takeIdle(const QString &accountId, const QByteArray &authorization)
{
    const auto found = idle_.find(accountId);
    if (found == idle_.end())
        return nullptr;
    std::unique_ptr<ImapClient> client = std::move(found->second.client);
    const bool sameLogin = found->second.authorization == authorization;
    // The idle timer runs on the monotonic clock, which stands still while the machine sleeps;
    // the wall clock tells the idle time that really passed.
    const bool expired = found->second.parkedAt.msecsTo(options_.clock->now()) >= options_.idleLimit.count();
    idle_.erase(found);
    // A changed password or a refreshed token takes effect at once: the old login is not used.
    if (!client || !sameLogin || expired || !client->usable())
        return nullptr;
    return client;
}

bool ImapSessions::park(const QString &accountId, const QByteArray &authorization, std::unique_ptr<ImapClient> &client)
{
    if (options_.idleLimit <= milliseconds::zero() || !client->usable())
        return false;
    // At most one idle session per account: the one that finished last stays.
    idle_.erase(accountId);
    Idle &idle = idle_[accountId];
    idle.client = std::move(client);
    idle.authorization = authorization;
    idle.parkedAt = options_.clock->now();
    // The connection goes at once; the entry, with this timer, at the account's next operation.
    idle.timer = options_.clock->schedule(options_.idleLimit, false, [this, accountId] {
        if (const auto found = idle_.find(accountId); found != idle_.end())
            found->second.client.reset();
    });
    return true;
}

QCoro::Task<void> ImapSessions::open(ImapClient *client, ImapSmtpAuthorization authorization)
{
    const MailServerEndpoint &endpoint = authorization.imap();
    const bool implicitTls = endpoint.security() == MailTransportSecurity::tls;
    auto connecting = client->connectToServer(endpoint.host(), static_cast<quint16>(endpoint.port()), implicitTls,
                                              options_.stepLimit);
    co_await std::move(connecting);
    if (!implicitTls) {
        auto asking = client->execute(ImapCommand("CAPABILITY"), options_.stepLimit);
        co_await std::move(asking);
        // Never authenticate over a plain connection.
        if (!client->hasCapability("STARTTLS"))
            failWith(MailFailureCode::tls);
        auto starting = client->startTls(options_.stepLimit);
        co_await std::move(starting);
        auto askingAgain = client->execute(ImapCommand("CAPABILITY"), options_.stepLimit);
        co_await std::move(askingAgain);
    }
    const int capabilitiesBefore = client->capabilityUpdates();
    try {
        const auto &tokens = authorization.oauthTokens();
        auto authenticating = client->execute(
            tokens ? ImapCommand::authenticateXoauth2(authorization.imapUsername(), tokens->accessToken())
                   : ImapCommand::login(authorization.imapUsername(), authorization.imapPassword()),
            options_.stepLimit);
        co_await std::move(authenticating);
    } catch (const ImapError &error) {
        if (error.kind() == ImapError::Kind::timeout || error.kind() == ImapError::Kind::network ||
            error.kind() == ImapError::Kind::tls)
            throw;
        failWith(MailFailureCode::authentication);
    }

    // Capabilities may change with the login; ask unless the server told them with its answer.
    if (client->capabilityUpdates() == capabilitiesBefore) {
        auto asking = client->execute(ImapCommand("CAPABILITY"), options_.stepLimit);
        co_await std::move(asking);
    }
    if (client->hasCapability("ID")) {
        try {
            auto identifying = client->execute(ImapCommand("ID").atom(kClientIdentity), options_.stepLimit);
            co_await std::move(identifying);
        } catch (const ImapError &error) {
            // A server that does not care to hear it may say so.
            if (error.kind() != ImapError::Kind::rejected)
                throw;
        }
    }
}

QCoro::Task<void> ImapSessions::run(QString accountId, ImapSmtpAuthorization authorization, Work work,
                                    milliseconds limit, std::function<void()> onLimit)
{
    const QByteArray login = digest(authorization);
    std::unique_ptr<ImapClient> client = takeIdle(accountId, login);
    bool reused = client != nullptr;
    while (true) {
        if (!client)
            client = std::make_unique<ImapClient>(options_.tls, options_.imapLimits);
        std::exception_ptr failure;
        bool limitPassed = false;
        bool again = false;
        bool loggedIn = reused;
        try {
            if (!reused) {
                auto opening = open(client.get(), authorization);
                co_await std::move(opening);
                loggedIn = true;
            }
            ImapClient *raw = client.get();
            const int answersBefore = raw->answers();
            const auto timer = options_.clock->schedule(limit, false, [&limitPassed, &onLimit, raw] {
                limitPassed = true;
                if (onLimit)
                    onLimit();
                raw->fail(ImapError(ImapError::Kind::timeout, QStringLiteral("IMAP operation timed out")));
            });
            try {
                auto working = work(raw);
                co_await std::move(working);
            } catch (...) {
                const bool lost = reused && !limitPassed &&
                                  ((raw->answers() == answersBefore && deadSession(std::current_exception())) ||
                                   sessionLost(std::current_exception()));
                if (!lost)
                    throw;
                again = true;
            }
            if (limitPassed)
                failWith(MailFailureCode::timeout);
        } catch (...) {
            failure = std::current_exception();
        }
        if (again) {
            client.reset();
            reused = false;
            continue;
        }
        // A failure of our own finding (a stale mailbox, say) leaves the connection as good as before.
        bool connectionGood = loggedIn && !failure;
        if (loggedIn && failure && !limitPassed) {
            try {
                std::rethrow_exception(failure);
            } catch (const MailFailure &) {
                connectionGood = true;
            } catch (...) {
            }
        }
        if (!connectionGood || !park(accountId, login, client)) {
            auto closing = client->disconnect(options_.closeLimit);
            co_await std::move(closing);
            client->disposeTransport();
        }
        if (failure)
            throw limitPassed ? MailFailure(MailFailureCode::timeout) : mapFailure(failure);
        co_return;
    }
}

} // namespace corvane
