#pragma once

#include "core/mail_provider_port.h"

#include <QCoroTask>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

class ImapClient;

// refreshMailbox on an authenticated connection. Two paths: the plain one checks the flags of
// every cached message; when the server keeps modification sequences (CONDSTORE) and this
// mailbox's last refresh is known, only what changed since that refresh is asked for, and an
// unchanged mailbox costs its SELECT alone. Both deliver the same pages for what changed.
class ImapMailboxRefresh {
public:
    struct Request {
        Account account;
        Mailbox mailbox;
        CachedMessageIds cached;
        std::optional<qint64> highestUid;
        MailProviderAdapter::PageHandler onPage;
        std::optional<QString> epoch;
        std::shared_ptr<bool> active; // false once the operation's time is up
    };

    explicit ImapMailboxRefresh(std::chrono::milliseconds stepLimit);

    QCoro::Task<MailIncrementalResult> run(ImapClient *client, Request request);

private:
    // Where a mailbox stood when its last refresh completed. Kept here rather than in the epoch:
    // older pages carry the plain epoch, and any other epoch would make the engine drop the cache.
    struct Mark {
        qint64 uidValidity = 0;
        qint64 last = 0;
        qint64 exists = 0;
        qint64 highestModseq = 0;
        qint64 unseen = 0;
        // The selection the counters were read from, and how many changes it had reported then.
        quint64 selection = 0;
        int changes = 0;
    };

    QCoro::Task<std::optional<MailIncrementalResult>> refreshSelected(ImapClient *client, const Request &request,
                                                                      Mark mark);

    std::chrono::milliseconds stepLimit_;
    std::map<std::pair<QString, QString>, Mark> marks_; // by account id and mailbox path
};

} // namespace corvane
