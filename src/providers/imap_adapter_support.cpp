/*
 * Holds the steps that IMAP operations are built from: awaiting commands, selecting a mailbox, and
 * turning fetched data into message records. A SELECT is sent first and finished later; only its
 * success gives the client a new selection, whose serial tells it from earlier ones. Fetches are
 * filtered for a UID and an envelope before they are listed, because sorting and record building
 * rely on the UID. Errors of the IMAP and SMTP clients are folded into one MailFailure.
 */
#include "providers/imap_adapter_support.h"

#include "core/with_timeout.h"
#include "providers/imap_smtp_adapter.h"
#include "providers/mime/mail_mime.h"
#include "providers/smtp/smtp_client.h"

#include <set>

namespace corvane::imap_adapter {

using std::chrono::milliseconds;

[[noreturn]] void failWith(MailFailureCode code)
{
    throw MailFailure(code);
}

// The failure table: every error that leaves an IMAP operation or a credential check.
MailFailure mapFailure(std::exception_ptr error)
{
    // Rethrowing lets the handlers sort the error by its type. Kinds without a case of their own,
    // and types no handler names, ImapSessionLost among them, end as rejected.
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

// The coroutine owns the exchanges and finishes them in the order given; the first failure ends it
// and drops the data gathered so far.
QCoro::Task<ImapReply> pooled(std::vector<std::unique_ptr<ImapExchange>> exchanges, bool warm)
{
    ImapReply all;
    try {
        for (std::unique_ptr<ImapExchange> &exchange : exchanges) {
            auto finishing = ImapClient::finish(std::move(exchange));
            all.append(co_await std::move(finishing));
        }
    } catch (const ImapError &error) {
        if (warm && (error.kind() == ImapError::Kind::network || error.kind() == ImapError::Kind::tls ||
                     error.kind() == ImapError::Kind::protocol))
            throw ImapSessionLost();
        throw;
    }
    co_return all;
}

// Only neighbours that rise by exactly one join a range, so the input should be ascending. For 4,
// 5, 6, 9 the scan stops at index 2, writes 4:6, then goes on at 9. An empty list gives empty
// bytes.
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

namespace {

// What the server leaves out stays zero, and a number that does not parse becomes zero too, which
// selectWithUids refuses for UIDVALIDITY and UIDNEXT. When EXISTS comes more than once, the last
// one counts.
Selected selectedFrom(const ImapReply &reply, bool condstore)
{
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
        else if (condstore && status->code == "HIGHESTMODSEQ") {
            bool ok = false;
            const qint64 modseq = status->codeArguments.first().toLongLong(&ok);
            // Zero or unreadable leaves the field empty, and the refresh then stores no mark for
            // the mailbox.
            if (ok && modseq > 0)
                selected.highestModseq = modseq;
        }
    }
    return selected;
}

} // namespace

std::unique_ptr<ImapExchange> sendSelect(ImapClient *client, const QString &path, milliseconds limit, bool condstore)
{
    ImapCommand command = ImapCommand("SELECT").mailbox(path);
    if (condstore)
        command.atom("(CONDSTORE)");
    // Cleared before sending, so that a SELECT still running or refused does not leave the earlier
    // mailbox looking selected.
    client->selection.reset();
    return client->send(command, limit);
}

QCoro::Task<Selected> finishSelect(ImapClient *client, QString path, std::unique_ptr<ImapExchange> selecting,
                                   bool condstore)
{
    auto finishing = ImapClient::finish(std::move(selecting));
    const Selected selected = selectedFrom(co_await std::move(finishing), condstore);
    // Shared by all connections and raised before use, so the first serial is 1 and selecting the
    // same path again gives a new one. A mark taken under an earlier selection then no longer
    // matches.
    static quint64 serials = 0;
    client->selection = ImapClient::Selection{path, selected.uidValidity, selected.exists, ++serials, 0};
    co_return selected;
}

QCoro::Task<Selected> selectMailbox(ImapClient *client, QString path, milliseconds limit, bool condstore)
{
    auto selecting = finishSelect(client, path, sendSelect(client, path, limit, condstore), condstore);
    co_return co_await std::move(selecting);
}

QCoro::Task<Selected> selectWithUids(ImapClient *client, QString path, milliseconds limit, bool condstore)
{
    auto selecting = selectMailbox(client, path, limit, condstore);
    const Selected selected = co_await std::move(selecting);
    // Both start at zero in Selected, so this catches a value that was not sent as well as an
    // unusable one.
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
    // The UID is recorded as seen only after the other checks pass, so a fetch without an envelope
    // does not shut out a later one with the same UID.
    for (ImapFetch &fetch : reply.fetches())
        if (fetch.uid && fetch.envelope && wanted(*fetch.uid) && seen.insert(*fetch.uid).second)
            out.push_back(std::move(fetch));
    return out;
}

// Every element must have a UID, as those from listable do.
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

// A fetch that came without FLAGS counts as having none, so messageRecord makes it unread and
// unstarred.
bool hasFlag(const ImapFetch &fetch, const char *flag)
{
    return fetch.flags && hasFlag(*fetch.flags, flag);
}

namespace {

QString addressText(const ImapAddress &address)
{
    return addressSpec(address.mailbox, address.host);
}


} // namespace

TokenParts messageToken(const QString &token)
{
    const Json array = ImapSmtpAdapter::decodeToken(token);
    if (array.size() != 3)
        failWith(MailFailureCode::configuration);
    return {fromUtf8String(array[0].get<std::string>()), array[1].get<qint64>(), array[2].get<qint64>()};
}

// The order of the elements is the token's format: messageToken and the refresh read them by
// position.
Json messageArray(const QString &path, qint64 uidValidity, qint64 uid)
{
    return Json::array({toUtf8String(path), uidValidity, uid});
}

void requireOwned(const QString &ownerId, const Account &account)
{
    if (ownerId != account.id)
        failWith(MailFailureCode::configuration);
}

// The fetch must carry a UID, which goes into the id unchecked; the envelope may be missing.
Message messageRecord(const Account &account, const QString &path, qint64 uidValidity, const ImapFetch &fetch)
{
    Message out;
    out.id = ImapSmtpAdapter::encodeToken(messageArray(path, uidValidity, *fetch.uid));
    out.providerMessageId = out.id;
    out.accountId = account.id;
    // This date stands when there is no envelope or its date cannot be parsed.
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

} // namespace corvane::imap_adapter
