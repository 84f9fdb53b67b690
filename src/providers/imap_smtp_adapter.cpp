/*
 * Implements the mail provider operations for accounts reached over IMAP and SMTP: listing,
 * refreshing, paging, reading, changing and sending mail. Each IMAP operation passes a piece of
 * work to withImap, which reads the credentials and lets ImapSessions run that work on a warm or
 * new connection. Messages, mailboxes and page cursors travel as encoded tokens, and work on a
 * message compares the token's UIDVALIDITY with the selected mailbox before trusting its UID. SMTP
 * goes through smtpCheck, which sends a message or just tries the login. Failures are turned into
 * MailFailure codes, and submit keeps "not sent" apart from "outcome unknown".
 */
#include "providers/imap_smtp_adapter.h"

#include "core/mail_failure.h"
#include "providers/imap_adapter_support.h"
#include "providers/imap_mailbox_refresh.h"
#include "providers/imap_sessions.h"
#include "core/with_timeout.h"
#include "providers/imap/imap_client.h"
#include "providers/imap/modified_utf7.h"
#include "providers/mail_provider_registry.h"
#include "providers/mime/mail_mime.h"
#include "providers/smtp/smtp_client.h"

#include <QRegularExpression>


namespace corvane {

namespace {

using namespace imap_adapter;
using std::chrono::milliseconds;

// Counted in UIDs, not messages: deleted messages leave gaps, so a window of 200 UIDs may hold far
// fewer than 200 messages.
constexpr int kDeltaWindow = 200;
// The most messages one page delivers, even when the window holds more; the cursor then continues
// inside the same window.
constexpr int kDeltaPage = 50;
constexpr int kLeafLimit = 100;
// In bytes. Bounds each text part read in bodyWork as well as the UTF-8 body accepted by submit.
constexpr qint64 kTextPartByteLimit = 2 * 1024 * 1024;
// 8 MiB, which is four text parts of the greatest accepted size asked for in one go.
constexpr qint64 kPipelinedTextBytes = 4 * kTextPartByteLimit;
constexpr int kRecipientLimit = 100;

// A section id is put into the fetch command as it stands, so nothing but dotted numbers such as
// "1" or "2.1" may pass.
const QRegularExpression kSectionPattern(QRegularExpression::anchoredPattern(QStringLiteral("\\d+(\\.\\d+)*")));
// The key becomes the left side of the Message-ID, so it is held to characters that need no
// quoting there.
const QRegularExpression kIdempotencyKeyPattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]{1,100}")));
// Exactly one @ with something on both sides, and no blanks or angle brackets, which would break
// the address out of its place in an SMTP command. The Unicode option makes \s cover blanks beyond
// ASCII too, such as the no-break space.
const QRegularExpression kSubmitAddressPattern(QRegularExpression::anchoredPattern(QStringLiteral("[^\\s<>@]+@[^\\s<>@]+")),
                                               QRegularExpression::UseUnicodePropertiesOption);

} // namespace

ImapSmtpAdapter::ImapSmtpAdapter(std::shared_ptr<AccountSecretStore> secrets)
    : ImapSmtpAdapter(std::move(secrets), Options{})
{
}

// sessions_ and refresh_ are built from options_, not from the moved-from parameter. Members are
// initialised in the order the class declares them, so options_ has to be declared ahead of both.
ImapSmtpAdapter::ImapSmtpAdapter(std::shared_ptr<AccountSecretStore> secrets, Options options)
    : secrets_(std::move(secrets)), options_(std::move(options)),
      sessions_(std::make_unique<ImapSessions>(ImapSessions::Options{options_.tls, options_.stepLimit,
                                                                     options_.closeLimit, options_.idleLimit,
                                                                     options_.imapLimits, options_.clock})),
      refresh_(std::make_unique<ImapMailboxRefresh>(options_.stepLimit))
{
    // A service passed in is kept. Otherwise the clock is dereferenced here, so options without a
    // service must carry a clock.
    if (!options_.oauth)
        options_.oauth = std::make_shared<MailOAuthService>(*options_.clock);
}

// Defined here because the unique_ptr members need ImapSessions and ImapMailboxRefresh as complete
// types to destroy them.
ImapSmtpAdapter::~ImapSmtpAdapter() = default;

// Reaches parked connections only. One that is in use has been taken out of the idle map, so its
// operation runs on and may still park it afterwards.
void ImapSmtpAdapter::closeIdleSessions()
{
    sessions_->closeIdle();
}

// Packs a mailbox as [path], and a message or cursor as [path, UIDVALIDITY, UID]. The base64
// padding stays on, and decodeToken relies on that when it checks the length.
QString ImapSmtpAdapter::encodeToken(const Json &array)
{
    const QByteArray json = QByteArray::fromStdString(array.dump());
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
}

// The reverse of encodeToken, for text that comes back from the caller. Whatever encodeToken would
// not have produced fails as a configuration error instead of reaching the server.
Json ImapSmtpAdapter::decodeToken(const QString &token)
{
    const auto decoded = QByteArray::fromBase64Encoding(token.toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Padded base64 has a length divisible by four, so a token that was cut short is refused here
    // even if its remaining characters would decode.
    if (!decoded || token.size() % 4 != 0)
        failWith(MailFailureCode::configuration);
    // With exceptions turned off a parse error gives a discarded value, which is not an array and
    // so fails the next check.
    const Json array = Json::parse(decoded.decoded.constData(), decoded.decoded.constData() + decoded.decoded.size(),
                                   nullptr, false);
    if (!array.is_array() || (array.size() != 1 && array.size() != 3) || !array[0].is_string())
        failWith(MailFailureCode::configuration);
    const QString path = fromUtf8String(array[0].get<std::string>());
    // The path goes into IMAP commands, where a line break would end the command early.
    if (path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')) || path.contains(QChar(0)))
        failWith(MailFailureCode::configuration);
    // UIDVALIDITY and UID are both nonzero in IMAP, so a value below 1 cannot name a message.
    if (array.size() == 3) {
        for (int i = 1; i < 3; ++i)
            if (!array[i].is_number_integer() || array[i].get<qint64>() < 1)
                failWith(MailFailureCode::configuration);
    }
    return array;
}

// Reads and parses the stored authorization, then has the OAuth service renew it if needed. A
// missing secret counts as an authentication failure, an unreadable one as a configuration
// failure; a MailFailure from parsing or renewal keeps its own code.
QCoro::Task<ImapSmtpAuthorization> ImapSmtpAdapter::authorization(Account account) const
{
    if (account.providerId != QLatin1String("imap") && !MailProviderRegistry::byId(account.providerId))
        failWith(MailFailureCode::configuration);
    // The secret is read under the account's id, so an account that points to a different
    // credential is refused.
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
    // Reached only when the renewal threw something other than a MailFailure.
    failWith(MailFailureCode::configuration);
}

// The common path of the IMAP operations: credentials first, then the work on a session. Reading
// the credentials has a step limit of its own, and `limit` starts once the connection is logged
// in, so a slow login does not use up the time of the work.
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
    // optional<void> does not exist, so work without a result stores a bool in its place.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    // The lambda writes into this coroutine's frame, which is still there because run is awaited
    // below. It holds its own copy of `work`, since run may call it a second time after a reused
    // session proved dead; the second result then replaces the first.
    auto running = sessions_->run(
        account.id, *credentials,
        [&result, work](ImapClient *client) -> QCoro::Task<void> {
            if constexpr (std::is_void_v<T>) {
                co_await work(client);
                result = true;
            } else {
                result = co_await work(client);
            }
        },
        limit, std::move(onLimit));
    co_await std::move(running);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*result);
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
    // The % wildcard stops at the hierarchy separator, so this lists the top level of the mailbox
    // tree.
    auto listing = client->execute(ImapCommand("LIST").string(QByteArray()).string(QByteArray("%")), options_.stepLimit);
    const ImapReply reply = co_await std::move(listing);
    // One inbox: the mailbox named INBOX, else the first one flagged as the inbox.
    const auto isInbox = [](const QString &path) { return path.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0; };
    // Two passes are needed: whether a mailbox named INBOX exists has to be known before a flagged
    // one may be taken. With a flagged "Posteingang" listed before "INBOX", the second is the
    // inbox and the first becomes custom. The entries point into `reply`, which must outlive this
    // list.
    std::vector<std::pair<const ImapListEntry *, QString>> listed;
    bool named = false;
    for (const ImapListEntry *entry : reply.all<ImapListEntry>()) {
        // Such a name is just a node in the tree and cannot be selected.
        if (hasFlag(entry->flags, "\\Noselect"))
            continue;
        // A name that does not decode is left out: its path could not be shown or put into a
        // token.
        if (std::optional<QString> path = decodeMailboxName(entry->name)) {
            named = named || isInbox(*path);
            listed.emplace_back(entry, std::move(*path));
        }
    }
    bool inboxTaken = false;
    QList<Mailbox> mailboxes;
    for (const auto &[entry, path] : listed) {
        const auto flagged = [entry](const char *flag) { return hasFlag(entry->flags, flag); };
        // Once an inbox is taken, a further match falls through to the other flags and ends as
        // custom if none fits.
        const bool inbox = !inboxTaken && (named ? isInbox(path) : flagged("\\Inbox"));
        inboxTaken = inboxTaken || inbox;
        Mailbox mailbox;
        mailbox.id = encodeToken(Json::array({toUtf8String(path)}));
        mailbox.accountId = account.id;
        mailbox.providerMailboxId = path;
        mailbox.name = path;
        if (inbox)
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
                                                                   CachedMessageIds cachedProviderMessageIds,
                                                                   std::optional<qint64> highestUid,
                                                                   PageHandler onPage, std::optional<QString> epoch)
{
    requireOwned(mailbox.accountId, account);
    // An absent value is fine, a negative one is not; this fails before a session is taken.
    if (highestUid && *highestUid < 0)
        failWith(MailFailureCode::configuration);
    // Shared with the request because the refresh may still be unwinding when its time is up. The
    // limit callback clears it at that moment, and it is cleared again below once the operation
    // has ended.
    auto active = std::make_shared<bool>(true);
    std::exception_ptr failure;
    std::optional<MailIncrementalResult> result;
    try {
        auto refreshing = withImap<MailIncrementalResult>(
            account,
            [=, this](ImapClient *client) {
                return refresh_->run(client, ImapMailboxRefresh::Request{account, mailbox, cachedProviderMessageIds,
                                                                         highestUid, onPage, epoch, active});
            },
            options_.refreshLimit, [active] { *active = false; });
        result = co_await std::move(refreshing);
    } catch (...) {
        // Kept rather than thrown on at once, so that `active` is cleared after a failure just as
        // after a success.
        failure = std::current_exception();
    }
    *active = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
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

// Pages backwards through the mailbox by UID. With UIDNEXT 5001 the first call looks at 4801 to
// 5000. If the 50 newest messages found there reach down to 4951, the cursor holds 4950 and the
// next call looks at 4751 to 4950.
QCoro::Task<MailDeltaPage> ImapSmtpAdapter::deltaWork(ImapClient *client, Account account, Mailbox mailbox,
                                                      QString olderCursor)
{
    const QString path = mailbox.providerMailboxId;
    auto selecting = selectWithUids(client, path, options_.stepLimit);
    const Selected selected = co_await std::move(selecting);
    // The epoch is the UIDVALIDITY as text: when the server changes it, UIDs remembered from
    // before no longer name the same messages.
    const QString epoch = QString::number(selected.uidValidity);
    qint64 a = selected.uidNext - 1;
    if (!olderCursor.isEmpty()) {
        const TokenParts cursor = messageToken(olderCursor);
        // The cursor's UID means something only in the mailbox and UIDVALIDITY it was made for.
        if (cursor.path != path || cursor.uidValidity != selected.uidValidity)
            failWith(MailFailureCode::staleMailbox);
        // A cursor may not reach above the newest UID the mailbox can hold now.
        a = std::min(a, cursor.uid);
    }
    // An empty range: a mailbox that never held a message has UIDNEXT 1, which gives 0 here. The
    // page has no cursor, so paging ends.
    if (a < 1)
        co_return MailDeltaPage{{}, {}, std::nullopt, epoch, {}};
    const qint64 low = std::max<qint64>(a - (kDeltaWindow - 1), 1);
    auto fetching = client->execute(
        ImapCommand("UID FETCH").atom(QByteArray::number(low) + ':' + QByteArray::number(a)).atom(kMessageItems),
        options_.stepLimit);
    const ImapReply reply = co_await std::move(fetching);
    // A server may add FETCH data for other messages to any answer, so UIDs outside the window are
    // dropped.
    std::vector<ImapFetch> kept = listable(reply, [low, a](qint64 uid) { return uid >= low && uid <= a; });
    newestFirst(kept);
    if (kept.size() > static_cast<std::size_t>(kDeltaPage))
        kept.resize(kDeltaPage);
    MailDeltaPage page;
    page.epoch = epoch;
    for (const ImapFetch &fetch : kept)
        page.messages << messageRecord(account, path, selected.uidValidity, fetch);
    // Continues below the oldest message kept, so those cut off by the page limit come next. An
    // empty window still moves the cursor below itself; otherwise a long gap in the UIDs would end
    // the paging early.
    const qint64 next = kept.empty() ? low - 1 : *kept.back().uid - 1;
    // No cursor once UID 1 has been covered: the caller has reached the oldest message.
    if (next >= 1)
        page.olderCursor = encodeToken(messageArray(path, selected.uidValidity, next));
    co_return page;
}

// --- fetchBody ----------------------------------------------------------------------------------

QCoro::Task<MailBody> ImapSmtpAdapter::fetchBody(Account account, Message message)
{
    requireOwned(message.accountId, account);
    // The result is dropped: the call is made so that a bad id fails before a session is taken.
    // bodyWork decodes it again.
    messageToken(message.providerMessageId);
    auto fetching = withImap<MailBody>(
        account, [=, this](ImapClient *client) { return bodyWork(client, account, message); }, options_.stepLimit, {});
    co_return co_await std::move(fetching);
}

// Reads a message in two steps: its structure first, then just the text parts that structure
// names. Attachments are listed from the structure and their content is not fetched.
QCoro::Task<MailBody> ImapSmtpAdapter::bodyWork(ImapClient *client, Account account, Message message)
{
    Q_UNUSED(account);
    const TokenParts token = messageToken(message.providerMessageId);
    const QByteArray uid = QByteArray::number(token.uid);
    // The structure is asked for together with what makes the mailbox current: one round trip.
    // A warm session that has the mailbox selected needs no new SELECT (costly for a large
    // mailbox): its NOOP brings the session's view up to date. When the server reports at it that
    // messages went, the fetch may have been answered from before, so the read selects again, as
    // it does when the mailbox is not selected. A failed SELECT leaves no mailbox selected, so the
    // fetch cannot read another mailbox. A structure from a mailbox whose UIDVALIDITY changed is
    // dropped with the failure.
    std::optional<qint64> uidValidity;
    ImapReply structureReply;
    const auto askStructure = [&] {
        return client->send(ImapCommand("UID FETCH").atom(uid).atom("(UID BODYSTRUCTURE)"), options_.stepLimit);
    };
    if (client->selection && client->selection->path == token.path) {
        // A copy, because the client updates its selection while the answers come in.
        const ImapClient::Selection before = *client->selection;
        std::vector<std::unique_ptr<ImapExchange>> asked;
        asked.push_back(client->send(ImapCommand("NOOP"), options_.stepLimit));
        asked.push_back(askStructure());
        auto asking = pooled(std::move(asked), true);
        structureReply = co_await std::move(asking);
        // Both must hold: the same selection, and no change reported since. Otherwise the
        // structure is dropped and the block below asks again after a new SELECT.
        if (client->selection && client->selection->serial == before.serial &&
            client->selection->changes == before.changes)
            uidValidity = before.uidValidity;
        else
            structureReply = {};
    }
    // Taken when the mailbox was not selected, and also when the NOOP attempt above was discarded.
    if (!uidValidity) {
        std::vector<std::unique_ptr<ImapExchange>> asked;
        asked.push_back(sendSelect(client, token.path, options_.stepLimit));
        asked.push_back(askStructure());
        // SELECT is judged first, because the structure has no meaning until the mailbox is known
        // to be open.
        auto selecting = finishSelect(client, token.path, std::move(asked.front()));
        uidValidity = (co_await std::move(selecting)).uidValidity;
        auto structuring = ImapClient::finish(std::move(asked.back()));
        structureReply = co_await std::move(structuring);
    }
    if (*uidValidity != token.uidValidity)
        failWith(MailFailureCode::staleMailbox);
    std::optional<ImapBodyPart> structure;
    // Data for another message may come along with the answer. An entry without a UID is accepted,
    // one with a different UID is not.
    for (const ImapFetch &fetch : structureReply.fetches())
        if (fetch.bodyStructure && (!fetch.uid || *fetch.uid == token.uid))
            structure = fetch.bodyStructure;
    // Also when the structure came but could not be read.
    if (!structure)
        failWith(MailFailureCode::rejected);
    const ImapBodyPart *root = &*structure;

    // Leaves in order, without recursion.
    std::vector<const ImapBodyPart *> leaves;
    // Children are pushed in reverse so that the first one is popped first. A mixed message
    // holding (plain, html) and a PDF gives plain, html, PDF. However deep the nesting a server
    // reports, the call stack does not grow. The pointers lead into `structure`, which must stay
    // unchanged to the end.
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
    // Bounds the work one message can cause: 100 leaves pass, 101 fail.
    if (leaves.size() > static_cast<std::size_t>(kLeafLimit))
        failWith(MailFailureCode::messageTooLarge);

    // The text parts are asked for together, each in a command of its own.
    MailBody body;
    struct TextPart {
        const ImapBodyPart *part;
        QByteArray fetchId;
    };
    std::vector<TextPart> texts;
    for (const ImapBodyPart *part : leaves) {
        // A message that is not multipart has no section number of its own; IMAP addresses its
        // body as section 1.
        const QByteArray fetchId = part->section.isEmpty() ? QByteArray("1") : part->section;
        if (!kSectionPattern.match(QString::fromLatin1(fetchId)).hasMatch())
            continue;
        std::optional<QString> filename = mimeParameter(part->dispositionParameters, "filename");
        if (!filename)
            filename = mimeParameter(part->parameters, "name");
        // A file name alone makes a part an attachment, even a text part shown inline. The section
        // id serves as the attachment's id, and a size the server left out is given as 0.
        if ((filename && !filename->isEmpty()) || part->disposition == "attachment") {
            body.attachments << Attachment{QString::fromLatin1(fetchId), filename.value_or(QString()),
                                           QString::fromLatin1(part->type + '/' + part->subtype),
                                           part->size.value_or(0)};
            continue;
        }
        if (part->type != "text" || (part->subtype != "plain" && part->subtype != "html"))
            continue;
        // Fails the whole read rather than cutting the text. A missing size counts as 0 and passes
        // here; the check on the received bytes catches it later.
        if (part->size.value_or(0) > kTextPartByteLimit)
            failWith(MailFailureCode::messageTooLarge);
        texts.push_back(TextPart{part, fetchId});
    }
    // Every answer is in before any is judged: a failure leaves no command of this one in flight
    // on a connection that stays open for the next operation. What goes together is kept well
    // within what one command may receive, since the data of one can come with another's answer.
    ImapReply sections;
    for (std::size_t next = 0; next < texts.size();) {
        std::vector<std::unique_ptr<ImapExchange>> asked;
        qint64 declared = 0;
        // The first part of a batch is taken whatever its size, so the outer loop moves on each
        // time. Five parts of 2 MiB go out as four, which make exactly 8 MiB, and then one.
        while (next < texts.size() &&
               (asked.empty() || declared + texts[next].part->size.value_or(0) <= kPipelinedTextBytes)) {
            declared += texts[next].part->size.value_or(0);
            // PEEK reads the text without setting \Seen, so opening a message does not mark it
            // read on the server.
            asked.push_back(client->send(
                ImapCommand("UID FETCH").atom(uid).atom("(UID BODY.PEEK[" + texts[next].fetchId + "])"), options_.stepLimit));
            ++next;
        }
        auto reading = pooled(std::move(asked), false);
        sections.append(co_await std::move(reading));
    }
    const std::vector<ImapFetch> fetched = sections.fetches();
    for (const TextPart &text : texts) {
        const ImapBodyPart *part = text.part;
        QByteArray bytes;
        // Looked up by section id across all the answers, not by the order in which the commands
        // were sent.
        for (const ImapFetch &fetch : fetched)
            if (const auto it = fetch.sections.find(text.fetchId); it != fetch.sections.end())
                bytes = it->second;
        // The structure's size is the server's word, or missing: what arrived is what counts.
        if (bytes.size() > kTextPartByteLimit)
            failWith(MailFailureCode::messageTooLarge);
        const auto parameter = [part](const QByteArray &name) {
            const auto it = part->parameters.find(name);
            return it != part->parameters.end() ? it->second : QByteArray();
        };
        const bool plain = part->subtype == "plain";
        // The transfer encoding and charset come off first, since flowed lines are joined on
        // decoded text.
        QString decoded = decodeTextSection(bytes, part->encoding, parameter("charset"));
        // Flowed text marks a soft line break with a trailing space. With delsp=yes that space
        // belongs to the break and goes when the lines are joined; without it the space is part of
        // the text.
        if (plain && parameter("format").compare("flowed", Qt::CaseInsensitive) == 0)
            decoded = unflowText(decoded, parameter("delsp").compare("yes", Qt::CaseInsensitive) == 0);
        if (plain)
            body.plainText = decoded;
        else
            body.html = decoded;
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
    // The first match wins. The name is returned in the server's own encoding, ready for a
    // command, but only if it decodes too, since mutationWork compares the decoded form with
    // message paths.
    for (const ImapListEntry *entry : reply.all<ImapListEntry>())
        if (hasFlag(entry->flags, "\\Archive") && !hasFlag(entry->flags, "\\Noselect") &&
            decodeMailboxName(entry->name))
            co_return entry->name;
    co_return std::nullopt;
}

// Expects the message's mailbox to be selected and the server to offer MOVE or UIDPLUS;
// mutationWork sees to both. Without MOVE the order protects the message: it is marked deleted
// only after the copy succeeded, so a refused copy leaves it where it was.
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
    // UID EXPUNGE comes with UIDPLUS and removes the named message alone.
    auto expunging = client->execute(ImapCommand("UID EXPUNGE").atom(uidText), options_.stepLimit);
    co_await std::move(expunging);
}

QCoro::Task<void> ImapSmtpAdapter::mutationWork(ImapClient *client, QList<MailMutation> mutations)
{
    // The mailbox selected last, with its UIDVALIDITY. Mutations for the same mailbox in a row
    // share one SELECT: paths A, A, B, A need three.
    std::optional<std::pair<QString, qint64>> selected;
    // The outer optional says whether the lookup was made, the inner one whether an archive was
    // found. A server without an archive is therefore not asked twice.
    std::optional<std::optional<QByteArray>> archiveBox; // looked up once, when first needed
    for (const MailMutation &mutation : mutations) {
        const TokenParts token = messageToken(mutation.messageId);
        if (!selected || selected->first != token.path) {
            auto selecting = selectMailbox(client, token.path, options_.stepLimit);
            const Selected now = co_await std::move(selecting);
            selected = std::make_pair(token.path, now.uidValidity);
        }
        // Checked for each mutation and not just after a SELECT: two ids with the same path can
        // carry different UIDVALIDITY values.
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
            // Checked before anything is changed: without either extension a single message could
            // not be taken out of the mailbox alone.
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
            // Continues the loop over the mutations, past the flag change below, which has nothing
            // to store for an archive.
            continue;
        }
        case MailMutationType::move:
        case MailMutationType::remove:
            // failWith throws, so neither kind reaches the store below with an empty change.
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
    // An account with OAuth tokens hands over its access token in addition to the user name.
    if (const auto &tokens = authorization.oauthTokens())
        settings.accessToken = tokens->accessToken();
    constexpr qsizetype kMiB = 1024 * 1024;
    // Rounded up to whole MiB: 1 byte counts as 1, 2.5 MiB as 3, no message as 0. The exchange
    // limit grows by smtpLimitPerMiB for each, so a large message gets more time on a slow line.
    const qsizetype startedMiBs = message ? (message->size() + kMiB - 1) / kMiB : 0;
    const SmtpClient::Limits limits{options_.stepLimit,
                                    options_.smtpExchangeLimit + options_.smtpLimitPerMiB * startedMiBs};
    SmtpClient client(options_.tls, limits, *options_.clock);
    std::exception_ptr failure;
    try {
        auto opening = client.open(settings, options_.stepLimit);
        co_await std::move(opening);
        if (message) {
            auto sending = client.send(from, recipients, *message);
            co_await std::move(sending);
        }
    } catch (...) {
        // co_await is not allowed inside a catch block, so the failure is kept and thrown on after
        // the connection has been closed.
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
    // All of this is checked before any secret is read or connection opened. A line break in the
    // subject would start a new header, and the body is measured in UTF-8 bytes, not characters.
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
        // Nothing has been sent yet, so even an unexpected error counts as rejected and not as
        // unknown.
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
        // Each failWith throws, so no case runs on into the next. The kinds before afterData mean
        // the message was not handed over; they keep a definite code the user can act on.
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
        // The server may already have accepted the message, so reporting it as unsent could lead
        // to a second copy.
        case SmtpError::Kind::afterData:
            failWith(MailFailureCode::submissionUnknown);
        }
    } catch (...) {
        // An error of another type does not tell how far the exchange got, so the outcome has to
        // count as unknown.
        failWith(MailFailureCode::submissionUnknown);
    }
    // The receipt carries the Message-ID in angle brackets, as it stands in a header, and the time
    // after the server took the message.
    co_return SendReceipt{QLatin1Char('<') + messageId + QLatin1Char('>'), options_.clock->now()};
}

// Tests the receiving side first, then the sending side. onStage gets false once the mailboxes are
// listed and true once the SMTP login worked; if the listing fails it is not called at all. No
// mail is sent.
QCoro::Task<QList<Mailbox>> ImapSmtpAdapter::verifyAccount(Account account, StageHandler onStage)
{
    auto listing = listMailboxes(account);
    const QList<Mailbox> mailboxes = co_await std::move(listing);
    if (onStage)
        onStage(false);
    // Read anew, because the credentials listMailboxes used stayed inside withImap.
    auto reading = authorization(account);
    const ImapSmtpAuthorization credentials = co_await std::move(reading);
    try {
        auto checking = smtpCheck(credentials, std::nullopt, QString(), {});
        co_await std::move(checking);
    } catch (const SmtpError &error) {
        // These two kinds get their codes here, as in submit, so that setup can tell a missing
        // encryption from a refused login; the rest goes through the common mapping.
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
