// Cuts SMTP replies from received bytes without looking at any byte twice.
#include "providers/smtp/smtp_reply_parser.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

SmtpReplyParser::SmtpReplyParser(qsizetype byteLimit) : byteLimit_(byteLimit) {}

SmtpReplyParser::State SmtpReplyParser::fail(State state)
{
    state_ = state;
    buffer_.clear();
    read_ = scanned_ = 0;
    reply_ = {};
    return state_;
}

void SmtpReplyParser::feed(QByteArrayView bytes)
{
    if (state_ == State::malformed || state_ == State::tooLong)
        return;
    // Parsed lines leave once they are half the buffer: it stays near the size of one reply
    // without moving the unparsed rest for every line.
    if (read_ > 0 && read_ >= buffer_.size() / 2) {
        buffer_.remove(0, read_);
        scanned_ -= read_;
        read_ = 0;
    }
    buffer_.append(bytes);
}

SmtpReplyParser::State SmtpReplyParser::next()
{
    if (state_ != State::incomplete)
        return state_;
    for (;;) {
        const qsizetype end = buffer_.indexOf("\r\n", scanned_);
        if (end < 0) {
            // A CR at the very end may yet be followed by its LF.
            scanned_ = std::max(read_, buffer_.size() - 1);
            if (replyBytes_ + (buffer_.size() - read_) > byteLimit_)
                return fail(State::tooLong);
            return state_;
        }
        const QByteArrayView line = QByteArrayView(buffer_).sliced(read_, end - read_);
        read_ = scanned_ = end + 2;
        replyBytes_ += line.size() + 2;
        if (replyBytes_ > byteLimit_)
            return fail(State::tooLong);
        if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])
            || (line.size() > 3 && line[3] != '-' && line[3] != ' '))
            return fail(State::malformed);
        reply_.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        reply_.lines << (line.size() > 3 ? line.sliced(4).toByteArray() : QByteArray());
        if (line.size() == 3 || line[3] == ' ') {
            state_ = State::complete;
            return state_;
        }
    }
}

SmtpReply SmtpReplyParser::take()
{
    if (state_ != State::complete)
        return {};
    state_ = State::incomplete;
    replyBytes_ = 0;
    return std::exchange(reply_, SmtpReply());
}

} // namespace corvane
