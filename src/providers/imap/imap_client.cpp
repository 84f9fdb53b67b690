/*
 * Runs one IMAP connection, from connecting to logout, and pairs each command with its answer.
 * send() puts an ImapExchange in inFlight_ and its bytes in unsent_, which writeNext() empties
 * until a piece has to wait for the server's "+". Incoming bytes pass through readSlice(), the
 * framer and the parser to dispatch(), which settles the exchange that finish() awaits. Connection
 * errors meet in fail(): it keeps the first error, settles whatever waits and aborts the socket.
 * The data kept in replies is counted in held_, which the replies share and pay back when they are
 * destroyed.
 */
#include "providers/imap/imap_client.h"

#include <QTimer>

#include <map>
#include <utility>

namespace corvane {

namespace {

// What one pass of the reader takes from the socket: a flood of small responses costs the event
// loop at most this much parsing before it runs again.
constexpr qint64 kReadSlice = 64 * 1024;
// What the socket buffers ahead of the reader: past it, the server waits (TCP flow control).
constexpr qint64 kReadBuffer = 1024 * 1024;

} // namespace

ImapError::ImapError(Kind kind, QString message) : CorvaneError(std::move(message)), kind_(kind) {}

std::vector<ImapFetch> ImapReply::fetches() const
{
    // Messages keep the order in which they first appear. For responses about 3, 5 and 3 again,
    // the third finds index 0 and is merged there, giving two entries. Indexes are stored rather
    // than pointers because out may reallocate as it grows.
    std::vector<ImapFetch> out;
    std::map<qint64, std::size_t> bySequence;
    for (const ImapFetch *fetch : all<ImapFetch>()) {
        const auto [at, fresh] = bySequence.emplace(fetch->sequence, out.size());
        if (fresh) {
            out.push_back(*fetch);
            continue;
        }
        ImapFetch &into = out[at->second];
        // A response without an item leaves the earlier value alone, so a late flag update does
        // not wipe the envelope.
        const auto take = [](auto &target, const auto &source) {
            if (source)
                target = source;
        };
        take(into.uid, fetch->uid);
        take(into.flags, fetch->flags);
        take(into.envelope, fetch->envelope);
        take(into.internalDate, fetch->internalDate);
        take(into.size, fetch->size);
        take(into.modseq, fetch->modseq);
        take(into.bodyStructure, fetch->bodyStructure);
        for (const auto &[section, bytes] : fetch->sections)
            into.sections[section] = bytes;
        into.unreadable += fetch->unreadable;
    }
    return out;
}

// The source is left with no budget and zero bytes, so its destructor gives nothing back and the
// charge is counted once.
ImapDataCharge::ImapDataCharge(ImapDataCharge &&other) noexcept
    : held_(std::move(other.held_)), bytes_(std::exchange(other.bytes_, 0))
{
}

ImapDataCharge &ImapDataCharge::operator=(ImapDataCharge &&other) noexcept
{
    // Moving onto itself would otherwise release the very charge being moved. The old charge is
    // given back first, as it may belong to another budget.
    if (this != &other) {
        release();
        held_ = std::move(other.held_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

ImapDataCharge::~ImapDataCharge()
{
    release();
}

void ImapDataCharge::release()
{
    if (held_)
        *held_ -= bytes_;
    held_.reset();
    bytes_ = 0;
}

void ImapDataCharge::add(const std::shared_ptr<qsizetype> &held, qsizetype bytes)
{
    // One charge tracks one budget at a time; switching to another first returns what was held on
    // the old one.
    if (held_ != held) {
        release();
        held_ = held;
    }
    *held_ += bytes;
    bytes_ += bytes;
}

// Only the owner of the bytes changes, so the shared counter is not touched: with 300 here and 400
// in `other`, this ends at 700 and the counter still reads 700. If the budgets differ, `other`
// keeps its charge and returns it itself.
void ImapDataCharge::absorb(ImapDataCharge &other)
{
    if (!held_)
        held_ = other.held_;
    if (held_ != other.held_)
        return;
    bytes_ += std::exchange(other.bytes_, 0);
    other.held_.reset();
}

// The status of this reply stays, and that of `other` is dropped.
void ImapReply::append(ImapReply other)
{
    data.insert(data.end(), std::make_move_iterator(other.data.begin()), std::make_move_iterator(other.data.end()));
    charge.absorb(other.charge);
}

ImapReply ImapExchange::take()
{
    // The failure comes first because a broken exchange may never have received a status. The
    // reply is moved out, so take() is meant to be called once, after the exchange has settled.
    if (failure_)
        std::rethrow_exception(failure_);
    if (reply_.status.status != ImapStatus::ok)
        throw ImapError(ImapError::Kind::rejected, QStringLiteral("IMAP command refused"));
    return std::move(reply_);
}

void ImapExchange::complete(std::exception_ptr failure)
{
    // The first outcome wins: a connection that fails after the tagged answer came does not turn
    // that answer into an error. An empty pointer means success.
    if (done())
        return;
    failure_ = std::move(failure);
    settled_.fire();
}

ImapClient::ImapClient(QSslConfiguration tls, ImapFramer::Limits limits)
    : tls_(std::move(tls)), limits_(limits), framer_(limits)
{
}

ImapClient::~ImapClient()
{
    disposeTransport();
}

void ImapClient::armTimeout(ImapExchange *exchange, std::chrono::milliseconds timeout)
{
    // The timer is a child of the exchange and goes with it. It is not stopped when the exchange
    // settles, hence the done() check. Running out of time fails the whole connection, not just
    // this one command.
    auto *timer = new QTimer(exchange);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, exchange = QPointer(exchange)] {
        if (exchange && !exchange->done())
            fail(ImapError(ImapError::Kind::timeout, QStringLiteral("IMAP step timed out")));
    });
    timer->start(timeout);
}

QCoro::Task<void> ImapClient::connectToServer(QString host, quint16 port, bool implicitTls,
                                              std::chrono::milliseconds timeout)
{
    auto greeting = std::make_unique<ImapExchange>();
    // Set before connecting, so that dispatch() can recognise the first untagged response as the
    // greeting and fail() can settle the wait.
    greeting_ = greeting.get();
    armTimeout(greeting.get(), timeout);

    socket_ = new QSslSocket(this);
    socket_->setSslConfiguration(tls_);
    socket_->setReadBufferSize(kReadBuffer);
    // Given before either way of connecting, so that the certificate is checked against the
    // caller's host name, also when TLS starts later through startTls().
    socket_->setPeerVerifyName(host);
    connect(socket_, &QSslSocket::readyRead, this, &ImapClient::onReadyRead);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &ImapClient::onSocketError);
    // Pipelined commands go out at once: without this, each one after the first waits for the
    // server's acknowledgement of the one before, a round trip each at internet distance.
    connect(socket_, &QAbstractSocket::connected, this,
            [this] { socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    // With implicit TLS handshake_ is null and this does nothing: the greeting, which comes after
    // the handshake, ends the wait.
    connect(socket_, &QSslSocket::encrypted, this, [this] {
        if (handshake_)
            handshake_->complete();
    });
    if (implicitTls)
        socket_->connectToHostEncrypted(host, port);
    else
        socket_->connectToHost(host, port);

    auto finishing = finish(std::move(greeting));
    const ImapReply reply = co_await std::move(finishing);
    // disposeTransport() may have run between the greeting and this resumption, in which case
    // there is no socket left to use.
    if (disposed_)
        throw ImapError(ImapError::Kind::timeout, QStringLiteral("IMAP connection given up"));
    Q_UNUSED(reply);
}

QCoro::Task<void> ImapClient::startTls(std::chrono::milliseconds timeout)
{
    auto starting = execute(ImapCommand("STARTTLS"), timeout);
    co_await std::move(starting);
    // Bytes the server sent after its OK but before the handshake, even part of a line, would
    // be read as if they came through TLS: refuse them.
    if (framer_.hasPendingBytes() || (socket_ && socket_->bytesAvailable() > 0))
        fail(ImapError(ImapError::Kind::tls, QStringLiteral("Data after STARTTLS")));
    // dispatch() set this when the OK arrived, and readSlice() has refused further plain bytes
    // since. From here on incoming bytes belong to the handshake.
    upgrading_ = false;
    auto handshake = std::make_unique<ImapExchange>();
    handshake_ = handshake.get();
    armTimeout(handshake.get(), timeout);
    // An earlier fail() ran before handshake_ was set and could not settle this exchange, so it is
    // settled here; otherwise the await below would have to wait for its timeout.
    if (failure_)
        handshake->complete(std::make_exception_ptr(*failure_));
    else
        socket_->startClientEncryption();
    // What the server announced before TLS was not protected, so it is forgotten. hasCapability()
    // answers false until a new list arrives.
    capabilities_ = {};
    auto finishing = finish(std::move(handshake));
    co_await std::move(finishing);
}

std::unique_ptr<ImapExchange> ImapClient::send(const ImapCommand &command, std::chrono::milliseconds timeout)
{
    auto exchange = std::make_unique<ImapExchange>();
    exchange->tag_ = "a" + QByteArray::number(nextTag_++);
    exchange->sendsEmptyOnContinuation_ = command.name() == "AUTHENTICATE";
    exchange->startsTls_ = command.name() == "STARTTLS";
    // The caller still gets an exchange, already settled, so the error surfaces in finish() like
    // any other.
    if (failure_ || !socket_) {
        exchange->complete(std::make_exception_ptr(
            failure_ ? *failure_ : ImapError(ImapError::Kind::network, QStringLiteral("IMAP connection closed"))));
        return exchange;
    }
    armTimeout(exchange.get(), timeout);
    // Registered before writing, so that an error from here on reaches it through fail(). The
    // order of this queue also decides who receives untagged data.
    inFlight_.push_back(exchange.get());
    write(exchange.get(), command.serialize(exchange->tag_, hasCapability("LITERAL+")));
    return exchange;
}

// The coroutine owns the exchange until it settles, which keeps the QPointers in inFlight_,
// greeting_ and handshake_ valid during the wait.
QCoro::Task<ImapReply> ImapClient::finish(std::unique_ptr<ImapExchange> exchange)
{
    auto settling = exchange->settled_.wait();
    co_await std::move(settling);
    co_return exchange->take();
}

QCoro::Task<ImapReply> ImapClient::execute(ImapCommand command, std::chrono::milliseconds timeout)
{
    auto finishing = finish(send(command, timeout));
    co_return co_await std::move(finishing);
}

void ImapClient::write(ImapExchange *exchange, QList<QByteArray> pieces)
{
    // New commands join at the back, so none can slip into the middle of another's literal.
    unsent_.emplace_back(exchange, std::move(pieces));
    writeNext();
}

void ImapClient::writeNext()
{
    // For a command in pieces p1 and p2 followed by a command q, p1 goes out and the loop stops;
    // after the "+", p2 and q go out together. Pieces are sent even if their exchange is gone,
    // because the server would otherwise read the next command as the rest of the literal. Each
    // entry needs at least one piece.
    while (!waitingContinuation_ && !unsent_.empty() && socket_) {
        auto &[exchange, pieces] = unsent_.front();
        socket_->write(pieces.takeFirst());
        if (pieces.isEmpty())
            unsent_.pop_front();
        else
            waitingContinuation_ = true;
    }
}

// Untagged data names no command, so it is credited to the oldest one still waiting. With
// pipelined commands a caller may therefore find data in the reply of an earlier command than the
// one that asked for it.
ImapExchange *ImapClient::current()
{
    while (!inFlight_.empty() && (!inFlight_.front() || inFlight_.front()->done()))
        inFlight_.pop_front();
    return inFlight_.empty() ? nullptr : inFlight_.front().data();
}

bool ImapClient::usable()
{
    return socket_ && !failure_ && !disposed_ && socket_->state() == QAbstractSocket::ConnectedState &&
           !current() && unsent_.empty() && !waitingContinuation_;
}

void ImapClient::fail(const ImapError &error)
{
    // Stored before anything is settled or aborted: the reader, send() and the socket's error
    // handler all check it, so signals raised by abort() below find the connection already failed.
    if (!failure_)
        failure_ = std::make_unique<ImapError>(error);
    const auto failure = std::make_exception_ptr(*failure_);
    for (auto &exchange : inFlight_)
        if (exchange)
            exchange->complete(failure);
    inFlight_.clear();
    unsent_.clear();
    for (ImapExchange *exchange : {greeting_.data(), handshake_.data()})
        if (exchange)
            exchange->complete(failure);
    framer_ = ImapFramer(limits_); // nothing more is read: what it held goes now
    if (socket_)
        socket_->abort();
}

void ImapClient::onSocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        fail(ImapError(ImapError::Kind::tls, QStringLiteral("TLS handshake failed")));
        break;
    case QAbstractSocket::SocketTimeoutError:
        fail(ImapError(ImapError::Kind::timeout, QStringLiteral("IMAP socket timed out")));
        break;
    default:
        // What the server sent before it closed still counts: its last answers are read first
        // (at most the socket's buffer, since the close is seen only once that was not full).
        while (!failure_ && socket_ && socket_->bytesAvailable() > 0)
            readSlice();
        // Reading the rest may itself have failed the connection, and that more precise error is
        // kept.
        if (failure_)
            break;
        // A server that closes while the handshake runs never let TLS finish.
        if (handshake_ && !handshake_->done())
            fail(ImapError(ImapError::Kind::tls, QStringLiteral("TLS handshake failed")));
        else
            fail(ImapError(ImapError::Kind::network, QStringLiteral("IMAP connection failed")));
        break;
    }
}

void ImapClient::onReadyRead()
{
    readSlice();
    // Qt does not announce bytes again that are already buffered, so the rest needs a pass of its
    // own. With 200 KiB waiting and nothing new arriving, four passes read 64, 64, 64 and 8 KiB.
    // The flag keeps it to one scheduled pass at a time.
    if (!failure_ && socket_ && socket_->bytesAvailable() > 0 && !readScheduled_) {
        readScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared first, so that this pass can schedule the next.
            readScheduled_ = false;
            onReadyRead();
        });
    }
}

void ImapClient::readSlice()
{
    if (!socket_ || failure_)
        return;
    framer_.feed(socket_->read(kReadSlice));
    // Checked on every round because dispatch() can fail the connection, which also replaces the
    // framer.
    while (!failure_) {
        // Catches bytes that came in the same read as the STARTTLS OK, before they are parsed as a
        // response.
        if (upgrading_ && framer_.hasPendingBytes()) {
            fail(ImapError(ImapError::Kind::tls, QStringLiteral("Data after STARTTLS")));
            break;
        }
        std::optional<QByteArray> bytes = framer_.next();
        if (!bytes)
            break;
        // The size on the wire is noted for the accounting in dispatch(), as the raw bytes are let
        // go before the parsed data is stored.
        const qsizetype size = bytes->size();
        std::optional<ImapResponse> response;
        try {
            response = parseImapResponse(*bytes);
        } catch (const ImapParseError &) {
            fail(ImapError(ImapError::Kind::protocol, QStringLiteral("Malformed IMAP response")));
            break;
        }
        bytes.reset();
        dispatch(std::move(*response), size);
    }
    // Looked at after the loop, so the responses the framer still gave are dispatched before the
    // connection fails.
    if (framer_.broken() && !failure_)
        fail(ImapError(ImapError::Kind::protocol, QStringLiteral("IMAP response too large")));
}

void ImapClient::dispatch(ImapResponse response, qsizetype bytes)
{
    if (response.kind == ImapResponse::Kind::continuation) {
        // A "+" goes to the half-sent command first; the empty SASL answer is considered only when
        // no literal is waiting.
        if (waitingContinuation_) {
            waitingContinuation_ = false;
            writeNext();
        } else if (ImapExchange *exchange = current(); exchange && exchange->sendsEmptyOnContinuation_) {
            // A SASL challenge after a refused token: answer empty to get the final NO.
            socket_->write("\r\n");
        } else {
            fail(ImapError(ImapError::Kind::protocol, QStringLiteral("Unexpected continuation")));
        }
        return;
    }

    const ImapStatusResponse *status = response.status();
    // The code can come with any status response, tagged or not, so it is handled before the kinds
    // part ways. Names are stored in upper case because hasCapability() looks them up that way.
    if (status && status->code == "CAPABILITY") {
        capabilities_.names.clear();
        for (const QByteArray &name : status->codeArguments)
            capabilities_.names << name.toUpper();
        ++capabilityUpdates_;
    }

    if (response.kind == ImapResponse::Kind::untagged) {
        if (const auto *capabilities = std::get_if<ImapCapabilities>(&response.data)) {
            capabilities_ = *capabilities;
            ++capabilityUpdates_;
        }
        if (selection) {
            // A repeated EXISTS with the same count is no change. Starting from 10, an EXPUNGE
            // gives 9 and a following EXISTS of 10 counts again, so changes rises by 2.
            if (const auto *exists = std::get_if<ImapExists>(&response.data); exists && exists->count != selection->exists) {
                selection->exists = exists->count;
                ++selection->changes;
            } else if (const auto *other = std::get_if<ImapOtherData>(&response.data)) {
                if (other->name == "EXPUNGE") {
                    --selection->exists;
                    ++selection->changes;
                } else if (other->name == "VANISHED") {
                    ++selection->changes;
                }
            } else if (status && status->code == "UIDVALIDITY") {
                ++selection->changes;
            }
        }
        // The first untagged response must be a status; plain data fails the connection just as a
        // BYE does. take() then still throws unless that status is ok.
        if (greeting_ && !greeting_->done()) {
            if (!status || status->status == ImapStatus::bye || status->status == ImapStatus::no ||
                status->status == ImapStatus::bad) {
                fail(ImapError(ImapError::Kind::rejected, QStringLiteral("IMAP server refused the connection")));
                return;
            }
            greeting_->reply_.status = *status;
            greeting_->complete();
            return;
        }
        if (ImapExchange *exchange = current()) {
            // Counts all untagged bytes, including those keep() drops, so a stream of useless data
            // also reaches the limit. Without a command in flight the data has only moved the
            // counters above.
            exchange->received_ += bytes;
            if (exchange->received_ > limits_.responseBytes) {
                fail(ImapError(ImapError::Kind::rejected, QStringLiteral("Too much IMAP data for one command")));
                return;
            }
            keep(exchange, std::move(response.data), bytes);
        }
        return;
    }

    for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
        if (*it && (*it)->tag_ == response.tag) {
            // The pointer is taken out before erase() invalidates the iterator. Answers are
            // matched by tag, so they may come in another order than the commands.
            ImapExchange *exchange = it->data();
            inFlight_.erase(it);
            ++answers_;
            // A command refused before the server asked for its literal: the rest of it is never
            // sent, and the commands behind it go out.
            if (waitingContinuation_ && !unsent_.empty() && unsent_.front().first == exchange) {
                unsent_.pop_front();
                waitingContinuation_ = false;
                writeNext();
            }
            exchange->reply_.status = *status;
            // Set here and not by the waiting coroutine, which resumes only later: readSlice()
            // must know it before it looks at the next byte.
            upgrading_ = exchange->startsTls_ && status->status == ImapStatus::ok;
            exchange->complete();
            return;
        }
    }
    // The answer to a command whose caller stopped waiting (an operation that is ending).
    for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
        // The tag was lost with the exchange, so the first empty slot is taken as the one
        // answered.
        if (!*it) {
            inFlight_.erase(it);
            return;
        }
    }
    fail(ImapError(ImapError::Kind::protocol, QStringLiteral("Answer to an unknown command")));
}

void ImapClient::keep(ImapExchange *exchange, ImapUntaggedData data, qsizetype bytes)
{
    // Kinds that count once: the last EXISTS (its key the empty code), the last status of each
    // response code.
    std::optional<QByteArray> once;
    if (std::holds_alternative<ImapExists>(data)) {
        once.emplace();
    } else if (const auto *status = std::get_if<ImapStatusResponse>(&data)) {
        // A status without a code is not kept, which also leaves the empty key to EXISTS alone.
        if (status->code.isEmpty())
            return;
        once = status->code;
    } else if (std::holds_alternative<ImapCapabilities>(data) || std::holds_alternative<ImapOtherData>(data)) {
        // dispatch() has already taken what it needs from these two kinds.
        return;
    } else if (std::holds_alternative<ImapListEntry>(data) && ++exchange->listEntries_ > kImapListEntryLimit) {
        fail(ImapError(ImapError::Kind::rejected, QStringLiteral("Too many mailboxes in one IMAP list")));
        return;
    }
    ImapReply &reply = exchange->reply_;
    if (const auto at = once ? exchange->onceAt_.find(*once) : exchange->onceAt_.end(); at != exchange->onceAt_.end()) {
        ImapUntaggedData &kept = reply.data[at->second];
        // Only the difference is charged: replacing 200 bytes by 260 adds 60, while replacing them
        // by 150 adds nothing and refunds nothing. The charge thus never falls below the footprint
        // of what is kept.
        const qsizetype growth = imapFootprint(data) - imapFootprint(kept);
        if (growth <= 0 || charge(reply, growth))
            kept = std::move(data);
        return;
    }
    // The larger of the two sizes counts, since parsed data can take more memory than its text
    // did, or less.
    if (!charge(reply, std::max(bytes, imapFootprint(data))))
        return;
    // The current size is the index the item gets in the push below. Items are only added at the
    // back or replaced in place, so the index stays right.
    if (once)
        exchange->onceAt_.emplace(*once, reply.data.size());
    reply.data.push_back(std::move(data));
}

bool ImapClient::charge(ImapReply &reply, qsizetype bytes)
{
    // The sum covers all live replies of this connection, not just this one. With a cap of 100 and
    // 90 held, 10 more pass and 11 fail. After false the connection has failed and the caller must
    // not store the data.
    if (*held_ + bytes > limits_.responseBytes) {
        fail(ImapError(ImapError::Kind::rejected, QStringLiteral("Too much IMAP data held")));
        return false;
    }
    reply.charge.add(held_, bytes);
    return true;
}

QCoro::Task<void> ImapClient::disconnect(std::chrono::milliseconds timeout)
{
    if (socket_ && !failure_ && socket_->state() == QAbstractSocket::ConnectedState) {
        // A refused, failed or timed out LOGOUT is ignored, because the socket is aborted
        // afterwards in any case.
        try {
            auto loggingOut = execute(ImapCommand("LOGOUT"), timeout);
            co_await std::move(loggingOut);
        } catch (...) {
        }
    }
    // Checked again, as the socket may have been destroyed during the wait.
    if (socket_)
        socket_->abort();
}

void ImapClient::disposeTransport()
{
    // Set first, so that a connectToServer() still waiting sees it when it resumes.
    disposed_ = true;
    if (socket_) {
        socket_->abort();
        // Deleted at once, so this must not be called from within one of the socket's own signals.
        // The QPointer then turns null, which makes a second call, such as the destructor's,
        // harmless.
        delete socket_.data();
    }
}

} // namespace corvane
