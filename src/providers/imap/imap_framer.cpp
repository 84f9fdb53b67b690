#include "providers/imap/imap_framer.h"

#include <algorithm>
#include <limits>

namespace corvane {

ImapFramer::ImapFramer() : ImapFramer(Limits{}) {}

ImapFramer::ImapFramer(Limits limits) : limits_(limits) {}

void ImapFramer::feed(const QByteArray &bytes)
{
    if (broken_)
        return;
    // Room grows by doubling, but never past what a response may take: doubling beyond it would
    // have the last copy touch twice the cap's memory for a response that is refused anyway.
    const qsizetype needed = buffer_.size() + bytes.size();
    if (needed > buffer_.capacity())
        buffer_.reserve(std::max(needed, std::min(2 * buffer_.capacity(), start_ + limits_.responseBytes + bytes.size())));
    buffer_.append(bytes);
}

void ImapFramer::breakDown()
{
    broken_ = true;
    // Nothing more is read from it: what it held goes now, not with the connection.
    buffer_ = QByteArray();
    start_ = scanned_ = lineStart_ = 0;
    responseEnd_ = -1;
}

bool ImapFramer::scan()
{
    while (true) {
        const qsizetype lineEnd = buffer_.indexOf("\r\n", scanned_);
        if (lineEnd < 0) {
            scanned_ = std::max(scanned_, buffer_.size() - 1);
            if (buffer_.size() - start_ > limits_.responseBytes)
                breakDown();
            return false;
        }
        if (lineEnd + 2 - start_ > limits_.responseBytes) {
            breakDown();
            return false;
        }
        // A line that ends in "{n}" or "{n+}" announces n bytes of literal after its CRLF.
        qsizetype literal = -1;
        if (lineEnd > lineStart_ && buffer_.at(lineEnd - 1) == '}') {
            const qsizetype open = buffer_.lastIndexOf('{', lineEnd - 1);
            if (open >= lineStart_) {
                QByteArray digits = buffer_.mid(open + 1, lineEnd - 1 - (open + 1));
                if (digits.endsWith('+'))
                    digits.chop(1);
                bool ok = !digits.isEmpty();
                for (char c : digits)
                    ok = ok && c >= '0' && c <= '9';
                // More digits than any allowed size has: too large, not a different syntax.
                if (ok)
                    literal = digits.size() > 12 ? std::numeric_limits<qsizetype>::max() : digits.toLongLong();
            }
        }
        if (literal < 0) {
            responseEnd_ = lineEnd + 2;
            return true;
        }
        if (literal > limits_.literalBytes || literal > limits_.responseBytes - (lineEnd + 2 - start_)) {
            breakDown();
            return false;
        }
        const qsizetype literalEnd = lineEnd + 2 + literal;
        if (buffer_.size() < literalEnd) {
            // Wait for the rest of the literal; the line is re-read once it is there.
            scanned_ = lineStart_;
            return false;
        }
        lineStart_ = literalEnd;
        scanned_ = literalEnd;
    }
}

std::optional<QByteArray> ImapFramer::next()
{
    if (broken_)
        return std::nullopt;
    if (responseEnd_ < 0 && !scan())
        return std::nullopt;
    QByteArray response;
    if (responseEnd_ - start_ > (buffer_.size() - start_) / 2) {
        // A large response is handed over whole, without a second copy of it: what follows it
        // (at most a read or so) is what gets copied.
        QByteArray rest = buffer_.mid(responseEnd_);
        buffer_.truncate(responseEnd_);
        buffer_.remove(0, start_);
        response = std::move(buffer_);
        buffer_ = std::move(rest);
        responseEnd_ = 0;
    } else {
        response = buffer_.mid(start_, responseEnd_ - start_);
    }
    start_ = responseEnd_;
    responseEnd_ = -1;
    scanned_ = start_;
    lineStart_ = start_;
    if (start_ == buffer_.size() || (start_ > 64 * 1024 && start_ > buffer_.size() / 2)) {
        buffer_.remove(0, start_);
        start_ = scanned_ = lineStart_ = 0;
    }
    return response;
}

} // namespace corvane
