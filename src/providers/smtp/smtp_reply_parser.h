// SMTP replies cut from the bytes of a connection as they arrive, each byte looked at once.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

namespace corvane {

struct SmtpReply {
    int code = 0;
    QByteArrayList lines; // the text of each line, after the code and its separator
};

// Bytes go in as they come; whole replies come out. A server that sends a reply one byte at a
// time costs no more than one that sends it at once: a line is searched for its end only in the
// bytes that arrived since the last search. A reply larger than the byte limit, or a line that is
// not "code[- ]text", ends the parser for good.
class SmtpReplyParser {
public:
    enum class State { incomplete, complete, malformed, tooLong };

    explicit SmtpReplyParser(qsizetype byteLimit);

    void feed(QByteArrayView bytes);
    // Whether a whole reply is ready for take(), or why none ever will be.
    State next();
    // The reply once next() said complete; later bytes stay for the following reply.
    SmtpReply take();
    // Bytes received and not yet part of a taken reply.
    bool holdsBytes() const { return read_ < buffer_.size() || !reply_.lines.isEmpty(); }

private:
    State fail(State state);

    qsizetype byteLimit_;
    QByteArray buffer_;
    qsizetype read_ = 0;    // start of the first line not yet parsed
    qsizetype scanned_ = 0; // no line end before this, from read_ on
    SmtpReply reply_;       // the lines of the reply so far
    qsizetype replyBytes_ = 0;
    State state_ = State::incomplete;
};

} // namespace corvane
