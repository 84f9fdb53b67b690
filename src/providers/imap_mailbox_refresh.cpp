#include "providers/imap_mailbox_refresh.h"

#include "providers/imap/imap_client.h"
#include "providers/imap_adapter_support.h"
#include "providers/imap_smtp_adapter.h"

#include <algorithm>
#include <deque>
#include <set>

namespace corvane {

namespace {

using namespace imap_adapter;

constexpr int kNewestCount = 50;
constexpr int kNewChunk = 50;
constexpr int kFlagChunk = 100;
constexpr int kFlagChunksInFlight = 4;
// Cached UIDs asked for at once when looking for removed messages.
constexpr int kPresenceChunk = 1000;

} // namespace

ImapMailboxRefresh::ImapMailboxRefresh(std::chrono::milliseconds stepLimit) : stepLimit_(stepLimit) {}

// The mailbox is still selected on this warm session in the selection the last refresh read,
// and the caller stands where that refresh left its mark: no SELECT, which makes the server open a
// large mailbox anew. A NOOP brings the session's view up to date; the server must report messages
// that came (EXISTS) and went (EXPUNGE) at it, and reports flags that changed. When no message came
// or went since the mark, only flags can have changed. Sent with the NOOP, a fetch of the flags
// changed since the mark; but a server may run it before the NOOP's update (Dovecot does), so when
// anything at all came back, the fetch is made again after the NOOP, with the unseen count. Each
// changed message comes with its modification sequence: the highest is the new mark, so a change
// the fetch did not see yet has a higher one and comes next time. Otherwise nothing, and the
// refresh takes the path through SELECT.
QCoro::Task<std::optional<MailIncrementalResult>> ImapMailboxRefresh::refreshSelected(ImapClient *client,
                                                                                      const Request &request,
                                                                                      Mark mark)
{
    const QString path = request.mailbox.providerMailboxId;
    const auto checkActive = [&request] {
        if (!*request.active)
            failWith(MailFailureCode::timeout);
    };
    const auto askChanged = [&] {
        return client->send(ImapCommand("UID FETCH")
                                .atom("1:" + QByteArray::number(mark.last))
                                .atom("(UID FLAGS)")
                                .atom("(CHANGEDSINCE " + QByteArray::number(mark.highestModseq) + ')'),
                            stepLimit_);
    };
    std::vector<std::unique_ptr<ImapExchange>> asked;
    asked.push_back(client->send(ImapCommand("NOOP"), stepLimit_));
    asked.push_back(askChanged());
    auto asking = pooled(std::move(asked), true);
    ImapReply reply = co_await std::move(asking);
    checkActive();
    const auto stayed = [&] {
        return client->selection && client->selection->serial == mark.selection &&
               client->selection->changes == mark.changes;
    };
    if (!stayed())
        co_return std::nullopt;
    qint64 unseen = mark.unseen;
    if (!reply.fetches().empty()) {
        std::vector<std::unique_ptr<ImapExchange>> again;
        again.push_back(askChanged());
        again.push_back(client->send(ImapCommand("STATUS").mailbox(path).atom("(UNSEEN)"), stepLimit_));
        auto asking = pooled(std::move(again), false);
        reply = co_await std::move(asking);
        checkActive();
        if (!stayed())
            co_return std::nullopt;
        for (const ImapMailboxStatus *data : reply.all<ImapMailboxStatus>())
            if (const auto count = data->items.find("UNSEEN"); count != data->items.end())
                unseen = std::max<qint64>(count->second, 0);
    }

    // Ids are tokens of path, UIDVALIDITY and UID, so a changed message's id is known without
    // reading the cached ones; the engine passes over those it does not have.
    qint64 modseq = mark.highestModseq;
    std::map<qint64, MailFlagUpdate> updates;
    for (const ImapFetch &fetch : reply.fetches()) {
        if (!fetch.uid || !fetch.flags || *fetch.uid < 1 || *fetch.uid > mark.last)
            continue;
        // Without its modification sequence the new mark is unknown.
        if (!fetch.modseq)
            co_return std::nullopt;
        modseq = std::max(modseq, *fetch.modseq);
        updates[*fetch.uid] = MailFlagUpdate{ImapSmtpAdapter::encodeToken(messageArray(path, mark.uidValidity, *fetch.uid)),
                                             hasFlag(fetch, "\\Seen"), hasFlag(fetch, "\\Flagged")};
    }

    // Pages first, the mark after them: a refresh that fails in between leaves no mark.
    const auto markKey = std::make_pair(request.account.id, path);
    marks_.erase(markKey);
    QList<MailFlagUpdate> page;
    for (auto it = updates.begin(); it != updates.end();) {
        page << (it++)->second;
        if (page.size() == kFlagChunk || it == updates.end()) {
            auto delivering = request.onPage(MailDeltaPage{{}, {}, std::nullopt, *request.epoch, page});
            co_await std::move(delivering);
            checkActive();
            page.clear();
        }
    }
    mark.highestModseq = modseq;
    mark.unseen = unseen;
    marks_[markKey] = mark;
    co_return MailIncrementalResult{*request.epoch, mark.last, false, std::nullopt, unseen};
}

QCoro::Task<MailIncrementalResult> ImapMailboxRefresh::run(ImapClient *client, Request request)
{
    const std::shared_ptr<bool> active = request.active;
    const auto checkActive = [&active] {
        if (!*active)
            failWith(MailFailureCode::timeout);
    };
    const Account &account = request.account;
    const QString path = request.mailbox.providerMailboxId;
    const bool condstore = client->hasCapability("CONDSTORE");
    const auto markKey = std::make_pair(account.id, path);

    if (const auto found = marks_.find(markKey); condstore && found != marks_.end() && client->selection &&
                                                 client->selection->path == path && request.epoch &&
                                                 request.highestUid) {
        const Mark mark = found->second;
        if (mark.last >= 1 && client->selection->serial == mark.selection &&
            *request.epoch == QString::number(mark.uidValidity) && *request.highestUid == mark.last) {
            auto checking = refreshSelected(client, request, mark);
            if (auto result = co_await std::move(checking))
                co_return std::move(*result);
        }
    }

    auto selecting = selectWithUids(client, path, stepLimit_, condstore);
    const Selected selected = co_await std::move(selecting);
    checkActive();
    // What the counters were read from, for the next refresh on this session.
    const quint64 selection = client->selection ? client->selection->serial : 0;
    const int selectionChanges = client->selection ? client->selection->changes : 0;

    const QString newEpoch = QString::number(selected.uidValidity);
    const bool changed = !request.epoch || *request.epoch != newEpoch;
    const qint64 last = selected.uidNext - 1;

    // The changes since the last refresh are enough only when the caller stands where that
    // refresh left it: same epoch, same highest UID, and the server still counts modifications.
    std::optional<Mark> mark;
    if (const auto found = marks_.find(markKey); found != marks_.end()) {
        if (!changed && request.highestUid && request.highestUid == found->second.last &&
            found->second.uidValidity == selected.uidValidity && selected.highestModseq &&
            *selected.highestModseq >= found->second.highestModseq)
            mark = found->second;
        marks_.erase(found);
    }

    if (mark && *selected.highestModseq == mark->highestModseq && last == mark->last &&
        selected.exists == mark->exists) {
        mark->selection = selection;
        mark->changes = selectionChanges;
        marks_[markKey] = *mark;
        co_return MailIncrementalResult{newEpoch, last, false, std::nullopt, mark->unseen};
    }

    // The cached ids are read only now that something changed.
    std::map<qint64, QString> known;
    if (!changed) {
        for (const QString &id : request.cached.ids()) {
            const Json array = ImapSmtpAdapter::decodeToken(id);
            if (array.size() == 3 && fromUtf8String(array[0].get<std::string>()) == path &&
                array[1].get<qint64>() == selected.uidValidity)
                known[array[2].get<qint64>()] = id;
        }
    }
    std::optional<qint64> start;
    if (!changed)
        start = request.highestUid ? request.highestUid
                                   : (known.empty() ? std::nullopt : std::optional<qint64>(known.rbegin()->first));

    const auto deliver = [&](MailDeltaPage page) -> QCoro::Task<void> { return request.onPage(std::move(page)); };
    std::optional<QString> olderCursor;
    // The unseen count, asked for as late as possible, or early when nothing after needs an answer first.
    std::unique_ptr<ImapExchange> statusAsk;
    // A server may answer pipelined commands in parallel: STATUS data can come with the fetch.
    std::vector<ImapMailboxStatus> statuses;
    const auto askStatus = [&] {
        return client->send(ImapCommand("STATUS").mailbox(path).atom("(UNSEEN UIDVALIDITY)"), stepLimit_);
    };

    if (!start) {
        QList<Message> messages;
        if (selected.exists > 0) {
            const QByteArray range = QByteArray::number(std::max<qint64>(selected.exists - (kNewestCount - 1), 1)) +
                                     ':' + QByteArray::number(selected.exists);
            auto fetching = client->execute(ImapCommand("FETCH").atom(range).atom(kMessageItems), stepLimit_);
            const ImapReply reply = co_await std::move(fetching);
            checkActive();
            std::vector<ImapFetch> kept = listable(reply, [last](qint64 uid) { return uid >= 1 && uid <= last; });
            newestFirst(kept);
            for (const ImapFetch &fetch : kept)
                messages << messageRecord(account, path, selected.uidValidity, fetch);
            if (!kept.empty() && *kept.back().uid - 1 >= 1)
                olderCursor = ImapSmtpAdapter::encodeToken(messageArray(path, selected.uidValidity, *kept.back().uid - 1));
        }
        checkActive();
        auto delivering = deliver(MailDeltaPage{messages, {}, std::nullopt, newEpoch, {}});
        co_await std::move(delivering);
        checkActive();
    } else {
        qint64 arrived = 0; // messages above the starting point that are there now
        if (*start < last) {
            auto searching = client->execute(
                ImapCommand("UID SEARCH").atom("UID " + QByteArray::number(*start + 1) + ':' + QByteArray::number(last)),
                stepLimit_);
            const ImapReply reply = co_await std::move(searching);
            checkActive();
            // Sorted in a list, not a set: an answer may hold up to a million UIDs.
            QList<qint64> uids;
            for (const ImapSearch *search : reply.all<ImapSearch>())
                for (qint64 uid : search->numbers)
                    if (uid > *start && uid <= last)
                        uids << uid;
            std::sort(uids.begin(), uids.end());
            uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
            arrived = static_cast<qint64>(uids.size());
            for (qsizetype i = 0; i < uids.size(); i += kNewChunk) {
                const QList<qint64> chunk = uids.mid(i, kNewChunk);
                const std::set<qint64> wanted(chunk.begin(), chunk.end());
                auto fetching =
                    client->execute(ImapCommand("UID FETCH").atom(uidSet(chunk)).atom(kMessageItems), stepLimit_);
                const ImapReply chunkReply = co_await std::move(fetching);
                checkActive();
                QList<Message> messages;
                const auto inChunk = [&wanted](qint64 uid) { return wanted.count(uid) > 0; };
                for (const ImapFetch &fetch : listable(chunkReply, inChunk))
                    messages << messageRecord(account, path, selected.uidValidity, fetch);
                auto delivering = deliver(MailDeltaPage{messages, {}, std::nullopt, newEpoch, {}});
                co_await std::move(delivering);
                checkActive();
            }
        }

        QList<qint64> cachedUids;
        for (const auto &[uid, id] : known)
            cachedUids << uid;

        if (mark) {
            // Messages only come and go: unless the count says some of those there last time are
            // gone, none is, and the cached ones need no look.
            const bool someGone = selected.exists != mark->exists + arrived;
            // Flags changed since the last refresh, for the cached messages among them.
            if (*selected.highestModseq != mark->highestModseq && last >= 1 && !known.empty()) {
                auto fetching = ImapClient::finish(
                    client->send(ImapCommand("UID FETCH")
                                     .atom("1:" + QByteArray::number(last))
                                     .atom("(UID FLAGS)")
                                     .atom("(CHANGEDSINCE " + QByteArray::number(mark->highestModseq) + ')'),
                                 stepLimit_));
                if (!someGone)
                    statusAsk = askStatus();
                const ImapReply reply = co_await std::move(fetching);
                checkActive();
                for (const ImapMailboxStatus *data : reply.all<ImapMailboxStatus>())
                    statuses.push_back(*data);
                std::map<qint64, MailFlagUpdate> updates;
                for (const ImapFetch &fetch : reply.fetches())
                    if (fetch.uid && fetch.flags)
                        if (const auto id = known.find(*fetch.uid); id != known.end())
                            updates[*fetch.uid] = MailFlagUpdate{id->second, hasFlag(fetch, "\\Seen"),
                                                                 hasFlag(fetch, "\\Flagged")};
                QList<MailFlagUpdate> page;
                for (auto it = updates.begin(); it != updates.end();) {
                    page << (it++)->second;
                    if (page.size() == kFlagChunk || it == updates.end()) {
                        auto delivering = deliver(MailDeltaPage{{}, {}, std::nullopt, newEpoch, page});
                        co_await std::move(delivering);
                        checkActive();
                        page.clear();
                    }
                }
            }
            if (someGone) {
                for (qsizetype i = 0; i < cachedUids.size(); i += kPresenceChunk) {
                    const QList<qint64> chunk = cachedUids.mid(i, kPresenceChunk);
                    auto searching = client->execute(ImapCommand("UID SEARCH").atom("UID " + uidSet(chunk)), stepLimit_);
                    const ImapReply reply = co_await std::move(searching);
                    checkActive();
                    std::set<qint64> present;
                    for (const ImapSearch *search : reply.all<ImapSearch>())
                        present.insert(search->numbers.begin(), search->numbers.end());
                    QStringList removed;
                    for (qint64 uid : chunk)
                        if (!present.count(uid))
                            removed << known[uid];
                    if (removed.isEmpty())
                        continue;
                    auto delivering = deliver(MailDeltaPage{{}, removed, std::nullopt, newEpoch, {}});
                    co_await std::move(delivering);
                    checkActive();
                }
            }
        } else {
            // Flags and expunges of what the caller has. The chunks are pipelined a few at a time
            // and each page is handled before the next one is delivered. A server may interleave
            // the data of pipelined fetches, so data is pooled by UID: a chunk's data has always
            // arrived by the time its own command completes.
            std::deque<std::pair<QList<qint64>, std::unique_ptr<ImapExchange>>> window;
            std::map<qint64, std::pair<bool, bool>> pool; // UID -> (seen, flagged)
            qsizetype next = 0;
            while (next < cachedUids.size() || !window.empty()) {
                while (window.size() < kFlagChunksInFlight && next < cachedUids.size()) {
                    QList<qint64> chunk = cachedUids.mid(next, kFlagChunk);
                    next += chunk.size();
                    auto exchange =
                        client->send(ImapCommand("UID FETCH").atom(uidSet(chunk)).atom("(UID FLAGS)"), stepLimit_);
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
    }

    if (!statusAsk)
        statusAsk = askStatus();
    auto asking = ImapClient::finish(std::move(statusAsk));
    const ImapReply status = co_await std::move(asking);
    checkActive();
    for (const ImapMailboxStatus *data : status.all<ImapMailboxStatus>())
        statuses.push_back(*data);
    qint64 unseen = 0;
    for (const ImapMailboxStatus &data : statuses) {
        const auto validity = data.items.find("UIDVALIDITY");
        if (validity != data.items.end() && validity->second != selected.uidValidity)
            failWith(MailFailureCode::staleMailbox);
        const auto count = data.items.find("UNSEEN");
        if (count != data.items.end())
            unseen = std::max<qint64>(count->second, 0);
    }
    if (selected.highestModseq)
        marks_[markKey] = Mark{selected.uidValidity, last, selected.exists, *selected.highestModseq, unseen,
                               selection, selectionChanges};
    co_return MailIncrementalResult{newEpoch, last, changed, olderCursor, unseen};
}

} // namespace corvane
