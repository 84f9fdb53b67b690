// libFuzzer target for what an SMTP server answers: the first byte picks the size of the pieces
// the rest arrives in. The replies and the end state must be the same as when everything arrives
// at once, no reply may hold more than the byte limit, and a parser that gave up stays given up.
// Any crash, sanitizer report or broken promise is a finding.
#include "fuzz_require.h"

#include "providers/smtp/smtp_reply_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using corvane::SmtpReply;
using corvane::SmtpReplyParser;
using State = SmtpReplyParser::State;

// Small, so that short inputs reach the limit too.
constexpr qsizetype kLimit = 1024;

struct Outcome {
    QList<SmtpReply> replies;
    State state = State::incomplete;
};

void drain(SmtpReplyParser &parser, Outcome &outcome)
{
    while ((outcome.state = parser.next()) == State::complete) {
        const SmtpReply reply = parser.take();
        require(reply.code >= 0 && reply.code <= 999 && !reply.lines.isEmpty());
        qsizetype bytes = 0;
        for (const QByteArray &line : reply.lines) {
            require(!line.contains("\r\n"));
            bytes += line.size() + 6; // code, separator, CRLF
        }
        require(bytes <= kLimit + 1); // a bare code line has no separator
        outcome.replies << reply;
    }
}

Outcome parse(QByteArrayView bytes, qsizetype piece)
{
    SmtpReplyParser parser(kLimit);
    Outcome outcome;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        parser.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        drain(parser, outcome);
        if (outcome.state == State::malformed || outcome.state == State::tooLong) {
            // Given up for good, whatever comes next.
            parser.feed("250 more\r\n");
            require(parser.next() == outcome.state);
            break;
        }
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const Outcome whole = parse(bytes, std::max<qsizetype>(bytes.size(), 1));
    const Outcome pieces = parse(bytes, data[0] % 16 + 1);
    require(whole.state == pieces.state);
    require(whole.replies.size() == pieces.replies.size());
    for (qsizetype i = 0; i < whole.replies.size(); ++i)
        require(whole.replies[i].code == pieces.replies[i].code && whole.replies[i].lines == pieces.replies[i].lines);
    return 0;
}
