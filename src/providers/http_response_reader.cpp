/*
 * Parses one HTTP answer incrementally into a size-limited body. feed() gathers bytes in pending_,
 * and part_ decides how the front of that buffer is read: as a line ended by CRLF or as a run of
 * body bytes. Header lines fill contentLength_ and chunked_, from which startBody() picks the
 * framing at the blank line. Refusal and completion are final, so later feed() calls just return
 * the state. The caller feeds until the state leaves reading, reports the peer's close with
 * close(), and then asks text() for the result.
 */
#include "providers/http_response_reader.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace corvane {

namespace {
// The status line and headers of an answer worth reading fit in far less.
constexpr qsizetype kHeaderLimit = 16384;
// Checked when the buffer holds no CRLF yet, so a peer that never ends its line cannot make
// pending_ grow on and on.
constexpr qsizetype kLineLimit = 8192;

const QRegularExpression kStatusLine(
    QRegularExpression::anchoredPattern(QStringLiteral("HTTP/1\\.[01] ([0-9]{3})(?: [\\x{20}-\\x{7e}\\t]*)?")));
// Eighteen decimal digits, like fifteen hexadecimal ones (60 bits), fit in a qint64, so the
// conversions after these matches cannot overflow.
const QRegularExpression kDigits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,18}")));
const QRegularExpression kHexDigits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{1,15}")));
} // namespace

HttpResponseReader::HttpResponseReader(qsizetype bodyLimit) : bodyLimit_(bodyLimit) {}

HttpResponseReader::State HttpResponseReader::refuse()
{
    state_ = State::refused;
    pending_.clear();
    body_.clear();
    return state_;
}

std::optional<QByteArray> HttpResponseReader::takeLine()
{
    // A CRLF split between two feeds is found on the later one, because an unfinished line stays
    // in pending_. A lone LF ends nothing.
    const qsizetype end = pending_.indexOf("\r\n");
    if (end < 0)
        return std::nullopt;
    QByteArray line = pending_.left(end);
    pending_.remove(0, end + 2);
    return line;
}

bool HttpResponseReader::headerLine(const QByteArray &line)
{
    // An index of -1 means no colon and 0 an empty name; both refuse the answer.
    const qsizetype colon = line.indexOf(':');
    // Folded continuation lines are obsolete and a way to smuggle headers: refused.
    if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t'))
        return false;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        const QString digits = QString::fromLatin1(value);
        if (!kDigits.match(digits).hasMatch())
            return false;
        const qint64 length = value.toLongLong();
        // A repeated Content-Length passes if it gives the same number. One over the limit is
        // refused before any body byte arrives.
        if ((contentLength_ && *contentLength_ != length) || length > bodyLimit_)
            return false;
        contentLength_ = length;
    } else if (name == "transfer-encoding") {
        if (value.toLower() != "chunked" || chunked_)
            return false;
        chunked_ = true;
    }
    return true;
}

bool HttpResponseReader::startBody()
{
    // The two headers could place the end of the body differently, so an answer with both is
    // refused.
    if (chunked_ && contentLength_)
        return false;
    if (chunked_) {
        part_ = Part::chunkSize;
    } else if (contentLength_) {
        part_ = Part::fixedBody;
        remaining_ = *contentLength_;
    } else {
        part_ = Part::bodyToClose;
    }
    return true;
}

bool HttpResponseReader::appendBody(const QByteArray &bytes)
{
    if (body_.size() + bytes.size() > bodyLimit_)
        return false;
    body_ += bytes;
    return true;
}

HttpResponseReader::State HttpResponseReader::feed(const QByteArray &bytes)
{
    if (state_ != State::reading)
        return state_;
    pending_ += bytes;
    // Each pass uses up one line or one run of body bytes, so a single feed can go through several
    // parts. The loop ends when more bytes are needed or the state is final.
    for (;;) {
        switch (part_) {
        case Part::statusLine:
        case Part::headers:
        case Part::chunkSize:
        case Part::chunkEnd:
        case Part::trailers: {
            const auto line = takeLine();
            if (!line) {
                if (pending_.size() > kLineLimit)
                    return refuse();
                return state_;
            }
            // Chunk size lines and chunk ends are left out, since their number grows with the
            // body. The 2 is the CRLF that takeLine() removed.
            if (part_ == Part::statusLine || part_ == Part::headers || part_ == Part::trailers) {
                headerBytes_ += line->size() + 2;
                if (headerBytes_ > kHeaderLimit)
                    return refuse();
            }
            if (part_ == Part::statusLine) {
                const auto match = kStatusLine.match(QString::fromLatin1(*line));
                if (!match.hasMatch() || match.captured(1) != QLatin1String("200"))
                    return refuse();
                part_ = Part::headers;
            } else if (part_ == Part::headers) {
                if (line->isEmpty()) {
                    if (!startBody())
                        return refuse();
                } else if (!headerLine(*line)) {
                    return refuse();
                }
            } else if (part_ == Part::chunkSize) {
                // Chunk extensions are dropped: "1a;x=y" leaves "1a", a chunk of 26 bytes.
                const QByteArray size = line->left(line->indexOf(';') < 0 ? line->size() : line->indexOf(';')).trimmed();
                if (!kHexDigits.match(QString::fromLatin1(size)).hasMatch())
                    return refuse();
                remaining_ = size.toLongLong(nullptr, 16);
                // With a limit of 100 and 90 bytes received, a chunk of "a" (10) passes and "b"
                // (11) is refused.
                if (remaining_ > bodyLimit_ - body_.size())
                    return refuse();
                part_ = remaining_ == 0 ? Part::trailers : Part::chunkData;
            } else if (part_ == Part::chunkEnd) {
                if (!line->isEmpty())
                    return refuse();
                part_ = Part::chunkSize;
            } else if (line->isEmpty()) {
                // Trailer lines before this blank one count towards kHeaderLimit and are otherwise
                // ignored.
                state_ = State::complete;
                return state_;
            }
            break;
        }
        case Part::fixedBody:
        case Part::chunkData: {
            // Takes what has arrived, up to the end of the run. A Content-Length of 0 takes
            // nothing and completes at once.
            const QByteArray piece = pending_.left(remaining_);
            pending_.remove(0, piece.size());
            remaining_ -= piece.size();
            if (!appendBody(piece))
                return refuse();
            if (remaining_ > 0)
                return state_;
            if (part_ == Part::chunkData) {
                part_ = Part::chunkEnd;
                break;
            }
            // The declared length ends the answer; whatever follows is never read.
            pending_.clear();
            state_ = State::complete;
            return state_;
        }
        case Part::bodyToClose: {
            const QByteArray piece = std::exchange(pending_, QByteArray());
            if (!appendBody(piece))
                return refuse();
            return state_;
        }
        }
    }
}

HttpResponseReader::State HttpResponseReader::close()
{
    // A close inside a declared length or a chunked body means a truncated answer, which is
    // refused.
    if (state_ == State::reading) {
        if (part_ == Part::bodyToClose)
            state_ = State::complete;
        else
            return refuse();
    }
    return state_;
}

std::optional<QString> HttpResponseReader::text() const
{
    if (state_ != State::complete)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when converted to QString, so the type is spelled out and
    // hasError() is asked afterwards.
    QString decoded = decoder.decode(body_);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace corvane
