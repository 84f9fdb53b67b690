#include "providers/imap_smtp_adapter.h"

#include "core/mail_failure.h"
#include "core/with_timeout.h"
#include "providers/imap/imap_client.h"
#include "providers/imap/modified_utf7.h"
#include "providers/mail_provider_registry.h"
#include "providers/mime/mail_mime.h"
#include "providers/smtp/smtp_client.h"

#include <QRegularExpression>

#include <deque>
#include <set>

namespace corvane {

namespace {

using std::chrono::milliseconds;

constexpr int kNewestCount = 50;
constexpr int kNewChunk = 50;
constexpr int kFlagChunk = 100;
constexpr int kFlagChunksInFlight = 4;
constexpr int kDeltaWindow = 200;
constexpr int kDeltaPage = 50;
constexpr int kLeafLimit = 100;
constexpr qint64 kTextPartByteLimit = 2 * 1024 * 1024;
constexpr int kRecipientLimit = 100;
const QByteArray kMessageItems = "(UID FLAGS ENVELOPE INTERNALDATE RFC822.SIZE)";
// What the client tells servers about itself after logging in: the program and its version only,
// nothing about the user or the machine. Some servers refuse SELECT until they have heard it.
const QByteArray kClientIdentity = "(\"name\" \"CORVANE Mail\" \"version\" \"1.3.0\")";

const QRegularExpression kSectionPattern(QRegularExpression::anchoredPattern(QStringLiteral("\\d+(\\.\\d+)*")));
const QRegularExpression kIdempotencyKeyPattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]{1,100}")));
const QRegularExpression kSubmitAddressPattern(QRegularExpression::anchoredPattern(QStringLiteral("[^\\s<>@]+@[^\\s<>@]+")),
                                               QRegularExpression::UseUnicodePropertiesOption);

[[noreturn]] void failWith(MailFailureCode code)
{
    throw MailFailure(code);
}

// The failure table: every error that leaves an IMAP operation or a credential check.
MailFailure mapFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MailFailure &failure) {
        return failure;
    } catch (const ImapError &failure) {
        switch (failure.kind()) {
        case ImapError::Kind::tls:
            return MailFailure(MailFailureCode::tls);
        case ImapError::Kind::timeout:
            return MailFailure(MailFailureCode::timeout);
        case ImapError::Kind::network:
            return MailFailure(MailFailureCode::network);
        default:
            return MailFailure(MailFailureCode::rejected);
        }
    } catch (const SmtpError &failure) {
        switch (failure.kind()) {
        case SmtpError::Kind::tls:
            return MailFailure(MailFailureCode::tls);
        case SmtpError::Kind::timeout:
            return MailFailure(MailFailureCode::timeout);
        case SmtpError::Kind::network:
            return MailFailure(MailFailureCode::network);
        default:
            return MailFailure(MailFailureCode::rejected);
        }
    } catch (const TimeoutError &) {
        return MailFailure(MailFailureCode::timeout);
    } catch (...) {
        return MailFailure(MailFailureCode::rejected);
    }
}

QByteArray uidSet(const QList<qint64> &uids)
{
    QByteArray out;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uids[i]);
        if (j > i)
            out += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return out;
}

struct Selected {
    qint64 exists = 0;
    qint64 uidValidity = 0;
    qint64 uidNext = 0;
};

QCoro::Task<Selected> selectMailbox(ImapClient *client, QString path, milliseconds limit)
{
    auto selecting = client->execute(ImapCommand("SELECT").mailbox(path), limit);
    const ImapReply reply = co_await std::move(selecting);
    Selected selected;
    for (const ImapExists *exists : reply.all<ImapExists>())
        selected.exists = exists->count;
    for (const ImapStatusResponse *status : reply.all<ImapStatusResponse>()) {
        if (status->codeArguments.isEmpty())
            continue;
        if (status->code == "UIDVALIDITY")
            selected.uidValidity = status->codeArguments.first().toLongLong();
        else if (status->code == "UIDNEXT")
            selected.uidNext = status->codeArguments.first().toLongLong();
    }
    co_return selected;
}

QCoro::Task<Selected> selectWithUids(ImapClient *client, QString path, milliseconds limit)
{
    auto selecting = selectMailbox(client, path, limit);
    const Selected selected = co_await std::move(selecting);
    if (selected.uidValidity < 1 || selected.uidNext < 1)
        failWith(MailFailureCode::unsupported);
    co_return selected;
}

// The messages of a reply that can be shown, in the server's order: with a UID in `wanted` and a
// readable envelope. A message whose envelope cannot be read is left out; the rest still count.
std::vector<ImapFetch> listable(const ImapReply &reply, const std::function<bool(qint64)> &wanted)
{
    std::vector<ImapFetch> out;
    std::set<qint64> seen;
    for (ImapFetch &fetch : reply.fetches())
        if (fetch.uid && fetch.envelope && wanted(*fetch.uid) && seen.insert(*fetch.uid).second)
            out.push_back(std::move(fetch));
    return out;
}

void newestFirst(std::vector<ImapFetch> &fetches)
{
    std::sort(fetches.begin(), fetches.end(), [](const ImapFetch &a, const ImapFetch &b) { return *a.uid > *b.uid; });
}

// Flags and attributes compare without regard to case.
bool hasFlag(const QByteArrayList &flags, const char *flag)
{
    for (const QByteArray &name : flags)
        if (name.compare(flag, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool hasFlag(const ImapFetch &fetch, const char *flag)
{
    return fetch.flags && hasFlag(*fetch.flags, flag);
}

QString addressText(const ImapAddress &address)
{
    return addressSpec(address.mailbox, address.host);
}

struct TokenParts {
    QString path;
    qint64 uidValidity = 0;
    qint64 uid = 0;
};

TokenParts messageToken(const QString &token)
{
    const Json array = ImapSmtpAdapter::decodeToken(token);
    if (array.size() != 3)
        failWith(MailFailureCode::configuration);
    return {fromUtf8String(array[0].get<std::string>()), array[1].get<qint64>(), array[2].get<qint64>()};
}

Json messageArray(const QString &path, qint64 uidValidity, qint64 uid)
{
    return Json::array({toUtf8String(path), uidValidity, uid});
}

void requireOwned(const QString &ownerId, const Account &account)
{
    if (ownerId != account.id)
        failWith(MailFailureCode::configuration);
}

} // namespace

ImapSmtpAdapter::ImapSmtpAdapter(std::shared_ptr<AccountSecretStore> secrets)
    : ImapSmtpAdapter(std::move(secrets), Options{})
{
}

ImapSmtpAdapter::ImapSmtpAdapter(std::shared_ptr<AccountSecretStore> secrets, Options options)
    : secrets_(std::move(secrets)), options_(std::move(options))
{
    if (!options_.oauth)
        options_.oauth = std::make_shared<MailOAuthService>(*options_.clock);
}

QString ImapSmtpAdapter::encodeToken(const Json &array)
{
    const QByteArray json = QByteArray::fromStdString(array.dump());
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
}

Json ImapSmtpAdapter::decodeToken(const QString &token)
{
    const auto decoded = QByteArray::fromBase64Encoding(token.toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || token.size() % 4 != 0)
        failWith(MailFailureCode::configuration);
    const Json array = Json::parse(decoded.decoded.constData(), decoded.decoded.constData() + decoded.decoded.size(),
                                   nullptr, false);
    if (!array.is_array() || (array.size() != 1 && array.size() != 3) || !array[0].is_string())
        failWith(MailFailureCode::configuration);
    const QString path = fromUtf8String(array[0].get<std::string>());
    if (path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')) || path.contains(QChar(0)))
        failWith(MailFailureCode::configuration);
    if (array.size() == 3) {
        for (int i = 1; i < 3; ++i)
            if (!array[i].is_number_integer() || array[i].get<qint64>() < 1)
                failWith(MailFailureCode::configuration);
    }
    return array;
}

QCoro::Task<ImapSmtpAuthorization> ImapSmtpAdapter::authorization(Account account) const
{
    if (account.providerId != QLatin1String("imap") && !MailProviderRegistry::byId(account.providerId))
        failWith(MailFailureCode::configuration);
    if (account.credentialRef != account.id)
        failWith(MailFailureCode::configuration);
    auto reading = secrets_->readProviderAuthorization(account.id);
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored)
        failWith(MailFailureCode::authentication);
    std::optional<ImapSmtpAuthorization> parsed;
    try {
        parsed = ImapSmtpAuthorization::fromJson(parseJson(*stored));
    } catch (const MailFailure &) {
        throw;
    } catch (...) {
        failWith(MailFailureCode::configuration);
    }
    try {
        auto refreshing = options_.oauth->refreshIfNeeded(*parsed, account.id, secrets_);
        co_return co_await std::move(refreshing);
    } catch (const MailFailure &) {
        throw;
    } catch (...) {
    }
    failWith(MailFailureCode::configuration);
}

QCoro::Task<void> ImapSmtpAdapter::openImap(ImapClient *client, ImapSmtpAuthorization authorization)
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

template <typename T>
QCoro::Task<T> ImapSmtpAdapter::withImap(Account account, Work<T> work, milliseconds limit,
                                         std::function<void()> onLimit)
{
    std::optional<ImapSmtpAuthorization> credentials;
    try {
        auto reading = withTimeout(authorization(account), options_.stepLimit);
        credentials = co_await std::move(reading);
    } catch (...) {
        throw mapFailure(std::current_exception());
    }

    auto client = std::make_unique<ImapClient>(options_.tls, options_.imapLimits);
    std::exception_ptr failure;
    bool limitPassed = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        auto opening = openImap(client.get(), *credentials);
        co_await std::move(opening);
        ImapClient *raw = client.get();
        const auto timer = options_.clock->schedule(limit, false, [&limitPassed, &onLimit, raw] {
            limitPassed = true;
            if (onLimit)
                onLimit();
            raw->fail(ImapError(ImapError::Kind::timeout, QStringLiteral("IMAP operation timed out")));
        });
        auto working = work(raw);
        if constexpr (std::is_void_v<T>) {
            co_await std::move(working);
            result = true;
        } else {
            result = co_await std::move(working);
        }
        if (limitPassed)
            failWith(MailFailureCode::timeout);
    } catch (...) {
        failure = std::current_exception();
    }
    auto closing = client->disconnect(options_.closeLimit);
    co_await std::move(closing);
    client->disposeTransport();
    if (failure)
        throw limitPassed ? MailFailure(MailFailureCode::timeout) : mapFailure(failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*result);
}

Message ImapSmtpAdapter::message(const Account &account, const QString &path, qint64 uidValidity,
                                 const ImapFetch &fetch) const
{
    Message out;
    out.id = encodeToken(messageArray(path, uidValidity, *fetch.uid));
    out.providerMessageId = out.id;
    out.accountId = account.id;
    out.receivedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    if (fetch.envelope) {
        const ImapEnvelope &envelope = *fetch.envelope;
        out.subject = decodeHeaderText(envelope.subject);
        if (const auto date = parseMailDate(envelope.date))
            out.receivedAt = *date;
        if (!envelope.from.isEmpty())
            out.sender = addressText(envelope.from.first());
        for (const auto *list : {&envelope.to, &envelope.cc, &envelope.bcc})
            for (const ImapAddress &address : *list)
                out.recipients << addressText(address);
    }
    out.isRead = hasFlag(fetch, "\\Seen");
    out.isStarred = hasFlag(fetch, "\\Flagged");
    return out;
}

// --- listMailboxes ------------------------------------------------------------------------------

QCoro::Task<QList<Mailbox>> ImapSmtpAdapter::listMailboxes(Account account)
{
    auto listing = withImap<QList<Mailbox>>(
        account, [this, account](ImapClient *client) { return listWork(client, account); }, options_.stepLimit, {});
    co_return co_await std::move(listing);
}

QCoro::Task<QList<Mailbox>> ImapSmtpAdapter::listWork(ImapClient *client, Account account)
{
    auto listing = client->execute(ImapCommand("LIST").string(QByteArray()).string(QByteArray("%")), options_.stepLimit);
    const ImapReply reply = co_await std::move(listing);
    QList<Mailbox> mailboxes;
    for (const ImapListEntry *entry : reply.all<ImapListEntry>()) {
        const auto flagged = [entry](const char *flag) { return hasFlag(entry->flags, flag); };
        if (flagged("\\Noselect"))
            continue;
        const std::optional<QString> path = decodeMailboxName(entry->name);
        if (!path)
            continue;
        Mailbox mailbox;
        mailbox.id = encodeToken(Json::array({toUtf8String(*path)}));
        mailbox.accountId = account.id;
        mailbox.providerMailboxId = *path;
        mailbox.name = *path;
        if (flagged("\\Inbox") || path->compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0)
            mailbox.kind = MailboxKind::inbox;
        else if (flagged("\\Sent"))
            mailbox.kind = MailboxKind::sent;
        else if (flagged("\\Drafts"))
            mailbox.kind = MailboxKind::drafts;
        else if (flagged("\\Trash"))
            mailbox.kind = MailboxKind::trash;
        else if (flagged("\\Archive"))
            mailbox.kind = MailboxKind::archive;
        else if (flagged("\\Junk"))
            mailbox.kind = MailboxKind::spam;
        else
            mailbox.kind = MailboxKind::custom;
        mailboxes << mailbox;
    }
    co_return mailboxes;
}

// --- refreshMailbox -----------------------------------------------------------------------------

QCoro::Task<MailIncrementalResult> ImapSmtpAdapter::refreshMailbox(Account account, Mailbox mailbox,
                                                                   QStringList cachedProviderMessageIds,
                                                                   std::optional<qint64> highestUid,
                                                                   PageHandler onPage, std::optional<QString> epoch)
{
    requireOwned(mailbox.accountId, account);
    if (highestUid && *highestUid < 0)
        failWith(MailFailureCode::configuration);
    auto active = std::make_shared<bool>(true);
    std::exception_ptr failure;
    std::optional<MailIncrementalResult> result;
    try {
        auto refreshing = withImap<MailIncrementalResult>(
            account,
            [=, this](ImapClient *client) {
                return refreshWork(client, account, mailbox, cachedProviderMessageIds, highestUid, onPage, epoch,
                                   active);
            },
            options_.refreshLimit, [active] { *active = false; });
        result = co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    *active = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

QCoro::Task<MailIncrementalResult> ImapSmtpAdapter::refreshWork(ImapClient *client, Account account, Mailbox mailbox,
                                                                QStringList cached, std::optional<qint64> highestUid,
                                                                PageHandler onPage, std::optional<QString> epoch,
                                                                std::shared_ptr<bool> active)
{
    const auto checkActive = [&active] {
        if (!*active)
            failWith(MailFailureCode::timeout);
    };
    const QString path = mailbox.providerMailboxId;
    auto selecting = selectWithUids(client, path, options_.stepLimit);
    const Selected selected = co_await std::move(selecting);
    checkActive();

    const QString newEpoch = QString::number(selected.uidValidity);
    const bool changed = !epoch || *epoch != newEpoch;
    const qint64 last = selected.uidNext - 1;

    std::map<qint64, QString> known;
    if (!changed) {
        for (const QString &id : cached) {
            const Json array = decodeToken(id);
            if (array.size() == 3 && fromUtf8String(array[0].get<std::string>()) == path &&
                array[1].get<qint64>() == selected.uidValidity)
                known[array[2].get<qint64>()] = id;
        }
    }
    std::optional<qint64> start;
    if (!changed)
        start = highestUid ? highestUid : (known.empty() ? std::nullopt : std::optional<qint64>(known.rbegin()->first));

    const auto deliver = [&](MailDeltaPage page) -> QCoro::Task<void> { return onPage(std::move(page)); };
    std::optional<QString> olderCursor;

    if (!start) {
        QList<Message> messages;
        if (selected.exists > 0) {
            const QByteArray range = QByteArray::number(std::max<qint64>(selected.exists - (kNewestCount - 1), 1)) +
                                     ':' + QByteArray::number(selected.exists);
            auto fetching = client->execute(ImapCommand("FETCH").atom(range).atom(kMessageItems), options_.stepLimit);
            const ImapReply reply = co_await std::move(fetching);
            checkActive();
            std::vector<ImapFetch> kept = listable(reply, [last](qint64 uid) { return uid >= 1 && uid <= last; });
            newestFirst(kept);
            for (const ImapFetch &fetch : kept)
                messages << message(account, path, selected.uidValidity, fetch);
            if (!kept.empty() && *kept.back().uid - 1 >= 1)
                olderCursor = encodeToken(messageArray(path, selected.uidValidity, *kept.back().uid - 1));
        }
        checkActive();
        auto delivering = deliver(MailDeltaPage{messages, {}, std::nullopt, newEpoch, {}});
        co_await std::move(delivering);
        checkActive();
    } else {
        if (*start < last) {
            auto searching = client->execute(
                ImapCommand("UID SEARCH").atom("UID " + QByteArray::number(*start + 1) + ':' + QByteArray::number(last)),
                options_.stepLimit);
            const ImapReply reply = co_await std::move(searching);
            checkActive();
            std::set<qint64> found;
            for (const ImapSearch *search : reply.all<ImapSearch>())
                for (qint64 uid : search->numbers)
                    if (uid > *start && uid <= last)
                        found.insert(uid);
            const QList<qint64> uids(found.begin(), found.end());
            for (qsizetype i = 0; i < uids.size(); i += kNewChunk) {
                const QList<qint64> chunk = uids.mid(i, kNewChunk);
                const std::set<qint64> wanted(chunk.begin(), chunk.end());
                auto fetching = client->execute(ImapCommand("UID FETCH").atom(uidSet(chunk)).atom(kMessageItems),
                                                options_.stepLimit);
                const ImapReply chunkReply = co_await std::move(fetching);
                checkActive();
                QList<Message> messages;
                const auto inChunk = [&wanted](qint64 uid) { return wanted.count(uid) > 0; };
                for (const ImapFetch &fetch : listable(chunkReply, inChunk))
                    messages << message(account, path, selected.uidValidity, fetch);
                auto delivering = deliver(MailDeltaPage{messages, {}, std::nullopt, newEpoch, {}});
                co_await std::move(delivering);
                checkActive();
            }
        }

        // Flags and expunges of what the caller has. The chunks are pipelined a few at a time and
        // each page is handled before the next one is delivered. A server may interleave the
        // data of pipelined fetches, so data is pooled by UID: a chunk's data has always
        // arrived by the time its own command completes.
        QList<qint64> cachedUids;
        for (const auto &[uid, id] : known)
            cachedUids << uid;
        std::deque<std::pair<QList<qint64>, std::unique_ptr<ImapExchange>>> window;
        std::map<qint64, std::pair<bool, bool>> pool; // UID -> (seen, flagged)
        qsizetype next = 0;
        while (next < cachedUids.size() || !window.empty()) {
            while (window.size() < kFlagChunksInFlight && next < cachedUids.size()) {
                QList<qint64> chunk = cachedUids.mid(next, kFlagChunk);
                next += chunk.size();
                auto exchange = client->send(ImapCommand("UID FETCH").atom(uidSet(chunk)).atom("(UID FLAGS)"),
                                             options_.stepLimit);
                window.emplace_back(std::move(chunk), std::move(exchange));
            }
            auto [chunk, exchange] = std::move(window.front());
            window.pop_front();
            auto finishing = ImapClient::finish(std::move(exchange));
            const ImapReply reply = co_await std::move(finishing);
            checkActive();
            for (const ImapFetch &fetch : reply.fetches())
                if (fetch.uid && fetch.flags && known.count(*fetch.uid))
                    pool[*fetch.uid] = {hasFlag(fetch, "\\Seen"), hasFlag(fetch, "\\Flagged")};
            QList<MailFlagUpdate> updates;
            QStringList removed;
            for (qint64 uid : chunk) {
                const auto found = pool.find(uid);
                if (found == pool.end()) {
                    removed << known[uid];
                    continue;
                }
                updates << MailFlagUpdate{known[uid], found->second.first, found->second.second};
                pool.erase(found);
            }
            auto delivering = deliver(MailDeltaPage{{}, removed, std::nullopt, newEpoch, updates});
            co_await std::move(delivering);
            checkActive();
        }
    }

    auto asking = client->execute(ImapCommand("STATUS").mailbox(path).atom("(UNSEEN UIDVALIDITY)"), options_.stepLimit);
    const ImapReply status = co_await std::move(asking);
    checkActive();
    qint64 unseen = 0;
    for (const ImapMailboxStatus *data : status.all<ImapMailboxStatus>()) {
        const auto validity = data->items.find("UIDVALIDITY");
        if (validity != data->items.end() && validity->second != selected.uidValidity)
            failWith(MailFailureCode::staleMailbox);
        const auto count = data->items.find("UNSEEN");
        if (count != data->items.end())
            unseen = std::max<qint64>(count->second, 0);
    }
    co_return MailIncrementalResult{newEpoch, last, changed, olderCursor, unseen};
}

// --- fetchDelta ---------------------------------------------------------------------------------

QCoro::Task<MailDeltaPage> ImapSmtpAdapter::fetchDelta(Account account, Mailbox mailbox, QString olderCursor)
{
    requireOwned(mailbox.accountId, account);
    auto paging = withImap<MailDeltaPage>(
        account, [=, this](ImapClient *client) { return deltaWork(client, account, mailbox, olderCursor); },
        options_.stepLimit, {});
    co_return co_await std::move(paging);
}

QCoro::Task<MailDeltaPage> ImapSmtpAdapter::deltaWork(ImapClient *client, Account account, Mailbox mailbox,
                                                      QString olderCursor)
{
    const QString path = mailbox.providerMailboxId;
    auto selecting = selectWithUids(client, path, options_.stepLimit);
    const Selected selected = co_await std::move(selecting);
    const QString epoch = QString::number(selected.uidValidity);
    qint64 a = selected.uidNext - 1;
    if (!olderCursor.isEmpty()) {
        const TokenParts cursor = messageToken(olderCursor);
        if (cursor.path != path || cursor.uidValidity != selected.uidValidity)
            failWith(MailFailureCode::staleMailbox);
        a = std::min(a, cursor.uid);
    }
    if (a < 1)
        co_return MailDeltaPage{{}, {}, std::nullopt, epoch, {}};
    const qint64 low = std::max<qint64>(a - (kDeltaWindow - 1), 1);
    auto fetching = client->execute(
        ImapCommand("UID FETCH").atom(QByteArray::number(low) + ':' + QByteArray::number(a)).atom(kMessageItems),
        options_.stepLimit);
    const ImapReply reply = co_await std::move(fetching);
    std::vector<ImapFetch> kept = listable(reply, [low, a](qint64 uid) { return uid >= low && uid <= a; });
    newestFirst(kept);
    if (kept.size() > static_cast<std::size_t>(kDeltaPage))
        kept.resize(kDeltaPage);
    MailDeltaPage page;
    page.epoch = epoch;
    for (const ImapFetch &fetch : kept)
        page.messages << message(account, path, selected.uidValidity, fetch);
    const qint64 next = kept.empty() ? low - 1 : *kept.back().uid - 1;
    if (next >= 1)
        page.olderCursor = encodeToken(messageArray(path, selected.uidValidity, next));
    co_return page;
}

// --- fetchBody ----------------------------------------------------------------------------------

QCoro::Task<MailBody> ImapSmtpAdapter::fetchBody(Account account, Message message)
{
    requireOwned(message.accountId, account);
    messageToken(message.providerMessageId);
    auto fetching = withImap<MailBody>(
        account, [=, this](ImapClient *client) { return bodyWork(client, account, message); }, options_.stepLimit, {});
    co_return co_await std::move(fetching);
}

QCoro::Task<MailBody> ImapSmtpAdapter::bodyWork(ImapClient *client, Account account, Message message)
{
    Q_UNUSED(account);
    const TokenParts token = messageToken(message.providerMessageId);
    auto selecting = selectMailbox(client, token.path, options_.stepLimit);
    const Selected selected = co_await std::move(selecting);
    if (selected.uidValidity != token.uidValidity)
        failWith(MailFailureCode::staleMailbox);

    const QByteArray uid = QByteArray::number(token.uid);
    auto structuring = client->execute(ImapCommand("UID FETCH").atom(uid).atom("(UID BODYSTRUCTURE)"), options_.stepLimit);
    const ImapReply reply = co_await std::move(structuring);
    std::optional<ImapBodyPart> structure;
    for (const ImapFetch &fetch : reply.fetches())
        if (fetch.bodyStructure && (!fetch.uid || *fetch.uid == token.uid))
            structure = fetch.bodyStructure;
    // Also when the structure came but could not be read.
    if (!structure)
        failWith(MailFailureCode::rejected);
    const ImapBodyPart *root = &*structure;

    // Leaves in order, without recursion.
    std::vector<const ImapBodyPart *> leaves;
    std::vector<const ImapBodyPart *> stack{root};
    while (!stack.empty()) {
        const ImapBodyPart *part = stack.back();
        stack.pop_back();
        if (part->isMultipart()) {
            for (auto child = part->children.rbegin(); child != part->children.rend(); ++child)
                stack.push_back(&*child);
        } else {
            leaves.push_back(part);
        }
    }
    if (leaves.size() > static_cast<std::size_t>(kLeafLimit))
        failWith(MailFailureCode::messageTooLarge);

    MailBody body;
    for (const ImapBodyPart *part : leaves) {
        const QByteArray fetchId = part->section.isEmpty() ? QByteArray("1") : part->section;
        if (!kSectionPattern.match(QString::fromLatin1(fetchId)).hasMatch())
            continue;
        std::optional<QString> filename = mimeParameter(part->dispositionParameters, "filename");
        if (!filename)
            filename = mimeParameter(part->parameters, "name");
        if ((filename && !filename->isEmpty()) || part->disposition == "attachment") {
            body.attachments << Attachment{QString::fromLatin1(fetchId), filename.value_or(QString()),
                                           QString::fromLatin1(part->type + '/' + part->subtype),
                                           part->size.value_or(0)};
            continue;
        }
        const bool plain = part->type == "text" && part->subtype == "plain";
        const bool html = part->type == "text" && part->subtype == "html";
        if (!plain && !html)
            continue;
        if (part->size.value_or(0) > kTextPartByteLimit)
            failWith(MailFailureCode::messageTooLarge);
        auto reading = client->execute(ImapCommand("UID FETCH").atom(uid).atom("(UID BODY.PEEK[" + fetchId + "])"),
                                       options_.stepLimit);
        const ImapReply section = co_await std::move(reading);
        QByteArray bytes;
        for (const ImapFetch &fetch : section.fetches())
            if (const auto it = fetch.sections.find(fetchId); it != fetch.sections.end())
                bytes = it->second;
        // The structure's size is the server's word, or missing: what arrived is what counts.
        if (bytes.size() > kTextPartByteLimit)
            failWith(MailFailureCode::messageTooLarge);
        const auto parameter = [part](const QByteArray &name) {
            const auto it = part->parameters.find(name);
            return it != part->parameters.end() ? it->second : QByteArray();
        };
        QString text = decodeTextSection(bytes, part->encoding, parameter("charset"));
        if (plain && parameter("format").compare("flowed", Qt::CaseInsensitive) == 0)
            text = unflowText(text, parameter("delsp").compare("yes", Qt::CaseInsensitive) == 0);
        if (plain)
            body.plainText = text;
        else
            body.html = text;
    }
    co_return body;
}

// --- applyMutations -----------------------------------------------------------------------------

QCoro::Task<void> ImapSmtpAdapter::applyMutations(Account account, QList<MailMutation> mutations)
{
    auto applying = withImap<void>(
        account, [=, this](ImapClient *client) { return mutationWork(client, mutations); }, options_.stepLimit, {});
    co_await std::move(applying);
}

// The mailbox the server marks as the archive (special use \Archive), as sent; nothing if none.
QCoro::Task<std::optional<QByteArray>> archiveMailbox(ImapClient *client, milliseconds limit)
{
    auto listing = client->execute(ImapCommand("LIST").string(QByteArray()).string(QByteArray("*")), limit);
    const ImapReply reply = co_await std::move(listing);
    for (const ImapListEntry *entry : reply.all<ImapListEntry>())
        if (hasFlag(entry->flags, "\\Archive") && !hasFlag(entry->flags, "\\Noselect") &&
            decodeMailboxName(entry->name))
            co_return entry->name;
    co_return std::nullopt;
}

QCoro::Task<void> ImapSmtpAdapter::archive(ImapClient *client, qint64 uid, QByteArray archiveMailbox)
{
    const QByteArray uidText = QByteArray::number(uid);
    if (client->hasCapability("MOVE")) {
        auto moving = client->execute(ImapCommand("UID MOVE").atom(uidText).string(archiveMailbox), options_.stepLimit);
        co_await std::move(moving);
        co_return;
    }
    // Without MOVE: copy, then remove just this one message. A plain EXPUNGE would also remove
    // every other message someone marked deleted.
    auto copying = client->execute(ImapCommand("UID COPY").atom(uidText).string(archiveMailbox), options_.stepLimit);
    co_await std::move(copying);
    auto marking = client->execute(ImapCommand("UID STORE").atom(uidText).atom("+FLAGS.SILENT (\\Deleted)"),
                                   options_.stepLimit);
    co_await std::move(marking);
    auto expunging = client->execute(ImapCommand("UID EXPUNGE").atom(uidText), options_.stepLimit);
    co_await std::move(expunging);
}

QCoro::Task<void> ImapSmtpAdapter::mutationWork(ImapClient *client, QList<MailMutation> mutations)
{
    std::optional<std::pair<QString, qint64>> selected;
    std::optional<std::optional<QByteArray>> archiveBox; // looked up once, when first needed
    for (const MailMutation &mutation : mutations) {
        const TokenParts token = messageToken(mutation.messageId);
        if (!selected || selected->first != token.path) {
            auto selecting = selectMailbox(client, token.path, options_.stepLimit);
            const Selected now = co_await std::move(selecting);
            selected = std::make_pair(token.path, now.uidValidity);
        }
        if (selected->second != token.uidValidity)
            failWith(MailFailureCode::staleMailbox);
        QByteArray change;
        switch (mutation.type) {
        case MailMutationType::markRead:
            change = "+FLAGS (\\Seen)";
            break;
        case MailMutationType::markUnread:
            change = "-FLAGS (\\Seen)";
            break;
        case MailMutationType::star:
            change = "+FLAGS (\\Flagged)";
            break;
        case MailMutationType::unstar:
            change = "-FLAGS (\\Flagged)";
            break;
        case MailMutationType::archive: {
            if (!client->hasCapability("MOVE") && !client->hasCapability("UIDPLUS"))
                failWith(MailFailureCode::unsupported);
            if (!archiveBox) {
                auto finding = archiveMailbox(client, options_.stepLimit);
                archiveBox = co_await std::move(finding);
            }
            if (!*archiveBox)
                failWith(MailFailureCode::unsupported);
            // Already in the archive: nothing to do.
            if (decodeMailboxName(**archiveBox) == token.path)
                continue;
            auto archiving = archive(client, token.uid, **archiveBox);
            co_await std::move(archiving);
            continue;
        }
        case MailMutationType::move:
        case MailMutationType::remove:
            failWith(MailFailureCode::unsupported);
        }
        auto storing = client->execute(ImapCommand("UID STORE").atom(QByteArray::number(token.uid)).atom(change),
                                       options_.stepLimit);
        co_await std::move(storing);
    }
}

// --- submit and verifyAccount -------------------------------------------------------------------

QCoro::Task<void> ImapSmtpAdapter::smtpCheck(ImapSmtpAuthorization authorization, std::optional<QByteArray> message,
                                             QString from, QStringList recipients)
{
    const MailServerEndpoint &endpoint = authorization.smtp();
    SmtpSettings settings;
    settings.host = endpoint.host();
    settings.port = static_cast<quint16>(endpoint.port());
    settings.implicitTls = endpoint.security() == MailTransportSecurity::tls;
    settings.username = authorization.smtpUsername();
    settings.password = authorization.smtpPassword();
    if (const auto &tokens = authorization.oauthTokens())
        settings.accessToken = tokens->accessToken();
    SmtpClient client(options_.tls, options_.stepLimit);
    std::exception_ptr failure;
    try {
        auto opening = client.open(settings, options_.stepLimit);
        co_await std::move(opening);
        if (message) {
            auto sending = client.send(from, recipients, *message);
            co_await std::move(sending);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    auto closing = client.close();
    co_await std::move(closing);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<SendReceipt> ImapSmtpAdapter::submit(Account account, Draft draft, QString idempotencyKey)
{
    requireOwned(draft.accountId, account);
    if (draft.recipients.isEmpty() || draft.recipients.size() > kRecipientLimit ||
        !kIdempotencyKeyPattern.match(idempotencyKey).hasMatch() || draft.subject.contains(QLatin1Char('\r')) ||
        draft.subject.contains(QLatin1Char('\n')) || !kSubmitAddressPattern.match(account.address).hasMatch() ||
        draft.body.toUtf8().size() > kTextPartByteLimit)
        failWith(MailFailureCode::configuration);
    for (const QString &recipient : draft.recipients)
        if (!kSubmitAddressPattern.match(recipient).hasMatch())
            failWith(MailFailureCode::configuration);

    // Until the message begins to go out nothing can have reached anyone: every failure before
    // that says so, and only one after it leaves the outcome unknown.
    std::optional<ImapSmtpAuthorization> credentials;
    try {
        auto reading = authorization(account);
        credentials = co_await std::move(reading);
    } catch (const MailFailure &) {
        throw;
    } catch (...) {
        failWith(MailFailureCode::rejected);
    }

    const QString domain = account.address.mid(account.address.lastIndexOf(QLatin1Char('@')) + 1);
    const QString messageId = idempotencyKey + QLatin1Char('@') + domain;
    const QByteArray composed = composePlainTextMessage(
        OutgoingMail{account.address, draft.recipients, draft.subject, draft.body, messageId, options_.clock->now()});
    try {
        auto sending = smtpCheck(*credentials, composed, account.address, draft.recipients);
        co_await std::move(sending);
    } catch (const SmtpError &error) {
        switch (error.kind()) {
        case SmtpError::Kind::authenticationRefused:
            failWith(MailFailureCode::authentication);
        case SmtpError::Kind::notEncrypted:
        case SmtpError::Kind::tls:
            failWith(MailFailureCode::tls);
        case SmtpError::Kind::validation:
            failWith(MailFailureCode::configuration);
        case SmtpError::Kind::noGreeting:
        case SmtpError::Kind::timeout:
            failWith(MailFailureCode::timeout);
        case SmtpError::Kind::network:
            failWith(MailFailureCode::network);
        case SmtpError::Kind::unsupportedAuthentication:
        case SmtpError::Kind::refused:
            failWith(MailFailureCode::rejected);
        case SmtpError::Kind::afterData:
            failWith(MailFailureCode::submissionUnknown);
        }
    } catch (...) {
        failWith(MailFailureCode::submissionUnknown);
    }
    co_return SendReceipt{QLatin1Char('<') + messageId + QLatin1Char('>'), options_.clock->now()};
}

QCoro::Task<QList<Mailbox>> ImapSmtpAdapter::verifyAccount(Account account, StageHandler onStage)
{
    auto listing = listMailboxes(account);
    const QList<Mailbox> mailboxes = co_await std::move(listing);
    if (onStage)
        onStage(false);
    auto reading = authorization(account);
    const ImapSmtpAuthorization credentials = co_await std::move(reading);
    try {
        auto checking = smtpCheck(credentials, std::nullopt, QString(), {});
        co_await std::move(checking);
    } catch (const SmtpError &error) {
        if (error.kind() == SmtpError::Kind::notEncrypted)
            failWith(MailFailureCode::tls);
        if (error.kind() == SmtpError::Kind::authenticationRefused)
            failWith(MailFailureCode::authentication);
        throw mapFailure(std::current_exception());
    } catch (...) {
        throw mapFailure(std::current_exception());
    }
    if (onStage)
        onStage(true);
    co_return mailboxes;
}

} // namespace corvane
