#pragma once

#include "core/errors.h"
#include "core/one_shot_signal.h"
#include "providers/imap/imap_command.h"
#include "providers/imap/imap_framer.h"
#include "providers/imap/imap_response.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// Why an IMAP exchange failed, in the distinctions the adapter maps to failure codes.
class ImapError : public CorvaneError {
public:
    enum class Kind {
        timeout,  // a step or the operation ran out of time
        network,  // refused, reset, unreachable, name lookup, connection closed
        tls,      // handshake or certificate
        rejected, // the server answered NO or BAD
        protocol, // a response that does not parse, or passes the size limits
    };
    ImapError(Kind kind, QString message);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Mailboxes one LIST may name: far beyond any real account, and what a hostile server's endless
// list ends at, with the command refused.
inline constexpr int kImapListEntryLimit = 10'000;

// The memory a reply's kept data is charged against its connection's budget, given back when the
// reply goes: the replies of an operation, those of commands sent together included, share one
// bound however they pass from hand to hand.
class ImapDataCharge {
public:
    ImapDataCharge() = default;
    ImapDataCharge(ImapDataCharge &&other) noexcept;
    ImapDataCharge &operator=(ImapDataCharge &&other) noexcept;
    ~ImapDataCharge();

    void add(const std::shared_ptr<qsizetype> &held, qsizetype bytes);
    // Takes over what `other` holds on the same budget.
    void absorb(ImapDataCharge &other);

private:
    void release();

    std::shared_ptr<qsizetype> held_;
    qsizetype bytes_ = 0;
};

// The completed answer to one command: its tagged status and the untagged data that came
// while it ran and that a caller reads (see ImapClient). A deque: the kept data grows without
// ever being moved, so its memory never doubles for a moment.
struct ImapReply {
    ImapStatusResponse status;
    std::deque<ImapUntaggedData> data;
    ImapDataCharge charge;

    // Moves the data of `other` in after this one's.
    void append(ImapReply other);

    // FETCH data gathered per message: a server may split one message's items over several
    // responses, or add an unsolicited flag update; items of one sequence number are merged.
    std::vector<ImapFetch> fetches() const;

    template <typename T>
    std::vector<const T *> all() const
    {
        std::vector<const T *> out;
        for (const auto &item : data)
            if (const T *value = std::get_if<T>(&item))
                out.push_back(value);
        return out;
    }
};

// One exchange in flight (a command, the greeting or a TLS handshake).
class ImapExchange : public QObject {
public:
    bool done() const { return settled_.fired(); }
    // The reply, or the failure rethrown.
    ImapReply take();

private:
    friend class ImapClient;
    void complete(std::exception_ptr failure = {});

    QByteArray tag_;
    ImapReply reply_;
    std::exception_ptr failure_;
    OneShotSignal settled_; // waiters resume from the event loop, never inside the reader
    bool sendsEmptyOnContinuation_ = false;
    bool startsTls_ = false;
    qsizetype received_ = 0; // bytes of untagged data that came while this command ran
    int listEntries_ = 0;
    // Where the kept data of the kinds that count once is: a repeated one replaces it.
    std::map<QByteArray, std::size_t> onceAt_;
};

// An IMAP connection of its own: one socket, one reader that hands tagged, untagged and
// continuation responses to the commands in flight, and deterministic tags ("a1", "a2", …).
// Commands may be pipelined: send several, then await each. The first failure sticks: once the
// connection broke, every exchange fails with that error.
// A hostile server is bounded three ways, each failing the connection as refused: the untagged
// bytes one command may receive, and the memory of the untagged data kept in replies that are
// still alive (the connection's budget, both at the response cap), and the entries of one LIST.
// Only what callers read is kept (FETCH, LIST, SEARCH, STATUS, the last EXISTS and the last
// status of each response code); the rest only moves the selection's counters, so a flood of
// EXISTS, EXPUNGE or unknown data costs nothing to hold. Received bytes are read a slice at a time,
// the rest from the event loop, so that no flood holds the loop for long.
class ImapClient : public QObject {
    Q_OBJECT
public:
    explicit ImapClient(QSslConfiguration tls, ImapFramer::Limits limits = {});
    ~ImapClient() override;

    // Connects and waits for the greeting; `implicitTls` makes the handshake part of it.
    QCoro::Task<void> connectToServer(QString host, quint16 port, bool implicitTls, std::chrono::milliseconds timeout);
    QCoro::Task<void> startTls(std::chrono::milliseconds timeout);

    std::unique_ptr<ImapExchange> send(const ImapCommand &command, std::chrono::milliseconds timeout);
    // Awaits an exchange; a NO or BAD answer is ImapError(rejected).
    static QCoro::Task<ImapReply> finish(std::unique_ptr<ImapExchange> exchange);
    QCoro::Task<ImapReply> execute(ImapCommand command, std::chrono::milliseconds timeout);

    bool hasCapability(const QByteArray &name) const { return capabilities_.names.contains(name.toUpper()); }
    // Counts the capability lists received, so a caller can tell whether a command brought one.
    int capabilityUpdates() const { return capabilityUpdates_; }
    // Counts the tagged answers received, so a caller can tell whether any command was answered.
    int answers() const { return answers_; }
    // Connected, not failed, and with no command in flight: ready for another operation.
    bool usable();

    // The mailbox its user selected on this connection, so that a later operation on the same
    // connection can tell whether it needs to select again, and whether the server reported
    // messages coming or going since. Cleared when a SELECT is sent: a failed one leaves no
    // mailbox selected.
    struct Selection {
        QString path;
        qint64 uidValidity = 0;
        qint64 exists = 0;
        quint64 serial = 0; // tells one selection from any other, on any connection
        int changes = 0;    // EXISTS with a new count, EXPUNGE, VANISHED and UIDVALIDITY received since
    };
    std::optional<Selection> selection;

    // Fails every exchange in flight with `error` and closes the socket.
    void fail(const ImapError &error);
    // LOGOUT, waiting at most `timeout`; never raises.
    QCoro::Task<void> disconnect(std::chrono::milliseconds timeout);
    // Destroys the socket; a connection that completes later is dropped at once.
    void disposeTransport();

private:
    void onReadyRead();
    void readSlice();
    void onSocketError(QAbstractSocket::SocketError error);
    void dispatch(ImapResponse response, qsizetype bytes);
    void keep(ImapExchange *exchange, ImapUntaggedData data, qsizetype bytes);
    bool charge(ImapReply &reply, qsizetype bytes);
    void write(ImapExchange *exchange, QList<QByteArray> pieces);
    void writeNext();
    void armTimeout(ImapExchange *exchange, std::chrono::milliseconds timeout);
    ImapExchange *current();

    QSslConfiguration tls_;
    ImapFramer::Limits limits_;
    QPointer<QSslSocket> socket_;
    ImapFramer framer_;
    std::shared_ptr<qsizetype> held_ = std::make_shared<qsizetype>(0); // bytes charged by live replies
    bool readScheduled_ = false;
    ImapCapabilities capabilities_;
    std::deque<QPointer<ImapExchange>> inFlight_; // commands awaiting their tagged answer, in order
    std::deque<std::pair<QPointer<ImapExchange>, QList<QByteArray>>> unsent_; // pieces waiting for "+"
    bool waitingContinuation_ = false;
    bool upgrading_ = false; // STARTTLS was accepted and the handshake has not begun
    QPointer<ImapExchange> greeting_;
    QPointer<ImapExchange> handshake_;
    std::unique_ptr<ImapError> failure_;
    bool disposed_ = false;
    int nextTag_ = 1;
    int capabilityUpdates_ = 0;
    int answers_ = 0;
};

} // namespace corvane
