#pragma once

#include "core/json.h"
#include "core/mail_failure.h"
#include "core/mail_models.h"
#include "providers/imap/imap_client.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// What the IMAP adapter's files share: the failure table, mailbox selection, message records and
// the identifier tokens' parts.
namespace corvane::imap_adapter {

// What the list and the refresh fetch of every message they deliver.
inline const QByteArray kMessageItems = "(UID FLAGS ENVELOPE INTERNALDATE RFC822.SIZE)";

[[noreturn]] void failWith(MailFailureCode code);

// The connection of a warm session proved gone at the operation's first commands, which change
// nothing (NOOP and fetches): the operation may run once more on a new connection. A server
// may close a session while it is idle, or at what its NOOP finds (a mailbox whose UIDVALIDITY
// changed).
class ImapSessionLost : public std::exception {};

// Awaits commands sent together, their data pooled into one reply: a server may run them
// together, and the data of one can come with another's answer. On a warm session a connection
// found gone is ImapSessionLost.
QCoro::Task<ImapReply> pooled(std::vector<std::unique_ptr<ImapExchange>> exchanges, bool warm);

// The failure table: every error that leaves an IMAP operation or a credential check.
MailFailure mapFailure(std::exception_ptr error);

// A UID set in ranges: 1:3,7,9:10.
QByteArray uidSet(const QList<qint64> &uids);

struct Selected {
    qint64 exists = 0;
    qint64 uidValidity = 0;
    qint64 uidNext = 0;
    std::optional<qint64> highestModseq; // when the server keeps modification sequences for it
};

// SELECT, sent to be awaited with finishSelect, so that other commands may follow it at once.
std::unique_ptr<ImapExchange> sendSelect(ImapClient *client, const QString &path, std::chrono::milliseconds limit,
                                         bool condstore = false);
// What the SELECT's answer tells; the mailbox becomes the connection's selection.
QCoro::Task<Selected> finishSelect(ImapClient *client, QString path, std::unique_ptr<ImapExchange> selecting,
                                   bool condstore = false);
QCoro::Task<Selected> selectMailbox(ImapClient *client, QString path, std::chrono::milliseconds limit,
                                    bool condstore = false);
// As selectMailbox, and MailFailure(unsupported) when the server does not tell UIDVALIDITY and UIDNEXT.
QCoro::Task<Selected> selectWithUids(ImapClient *client, QString path, std::chrono::milliseconds limit,
                                     bool condstore = false);

// The messages of a reply that can be shown, in the server's order: with a UID in `wanted` and a
// readable envelope. A message whose envelope cannot be read is left out; the rest still count.
std::vector<ImapFetch> listable(const ImapReply &reply, const std::function<bool(qint64)> &wanted);
void newestFirst(std::vector<ImapFetch> &fetches);

// Flags and attributes compare without regard to case.
bool hasFlag(const QByteArrayList &flags, const char *flag);
bool hasFlag(const ImapFetch &fetch, const char *flag);

struct TokenParts {
    QString path;
    qint64 uidValidity = 0;
    qint64 uid = 0;
};

TokenParts messageToken(const QString &token);
Json messageArray(const QString &path, qint64 uidValidity, qint64 uid);
void requireOwned(const QString &ownerId, const Account &account);

// The record of one fetched message, its id the token of path, UIDVALIDITY and UID.
Message messageRecord(const Account &account, const QString &path, qint64 uidValidity, const ImapFetch &fetch);

} // namespace corvane::imap_adapter
