// SMTP replies cut from bytes as they arrive: whole or a byte at a time, the same replies; broken
// or oversized ones end the parser; trickled input costs little processor time.
#include "providers/smtp/smtp_reply_parser.h"
#include "support/cpu_time.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using State = SmtpReplyParser::State;
// The sizes of the cases below are worked out from this figure, 65,536 bytes, so they stay just
// under or just over the limit if it is changed.
constexpr qsizetype kLimit = 64 * 1024;

// Every reply the bytes hold, then the state the parser is left in.
std::pair<QList<SmtpReply>, State> parse(const QByteArray &bytes, bool byteByByte)
{
    SmtpReplyParser parser(kLimit);
    QList<SmtpReply> replies;
    State state = State::incomplete;
    const auto drain = [&] {
        // One feed may complete several replies, so next() is asked until it answers something
        // else, and that last answer is what parse returns. Byte by byte, feeding goes on after a
        // failure, so malformed or tooLong must outlast the later bytes.
        while ((state = parser.next()) == State::complete)
            replies << parser.take();
    };
    if (byteByByte) {
        for (char byte : bytes) {
            // The view points at the loop variable, which holds another byte on the next turn, so
            // the parser has to keep a copy.
            parser.feed(QByteArrayView(&byte, 1));
            drain();
        }
    } else {
        parser.feed(bytes);
        drain();
    }
    return {replies, state};
}

TEST(SmtpReplyParserTest, RepliesAreTheSameWholeOrTrickled)
{
    // 4 + 65,516 + 2 bytes for the first line and 9 for the second make 65,531, five short of the
    // limit.
    const QByteArray longLine = "250-" + QByteArray(kLimit - 20, 'x') + "\r\n250 end\r\n";
    // A reply can pass the limit without a long line: 65,536 / 7 + 1 is 9,363 lines of 7 bytes,
    // 65,541 in all, so the limit has to count the whole reply.
    const struct {
        const char *what;
        QByteArray bytes;
        QList<int> codes;
        QList<QByteArrayList> lines;
        State left;
    } cases[] = {
        {"one line", "220 ready\r\n", {220}, {{"ready"}}, State::incomplete},
        {"code alone", "250\r\n", {250}, {{""}}, State::incomplete},
        {"several lines", "250-first\r\n250-AUTH PLAIN\r\n250 last\r\n", {250}, {{"first", "AUTH PLAIN", "last"}},
         State::incomplete},
        {"two replies, the second unfinished", "354 go\r\n250-a\r\n250 b", {354}, {{"go"}}, State::incomplete},
        {"a lone CR inside a line", "250 a\rb\r\n", {250}, {{"a\rb"}}, State::incomplete},
        {"close to the limit", longLine, {250}, {{QByteArray(kLimit - 20, 'x'), "end"}}, State::incomplete},
        {"letters for a code", "2x0 no\r\n", {}, {}, State::malformed},
        {"code too short", "25\r\n", {}, {}, State::malformed},
        {"no separator", "2500 x\r\n", {}, {}, State::malformed},
        {"bad line after a good reply", "220 hi\r\nnonsense\r\n", {220}, {{"hi"}}, State::malformed},
        {"one line past the limit", "250 " + QByteArray(kLimit, 'x') + "\r\n", {}, {}, State::tooLong},
        {"an unfinished line past the limit", "250 " + QByteArray(kLimit, 'x'), {}, {}, State::tooLong},
        {"many lines past the limit", QByteArray("250-x\r\n").repeated(kLimit / 7 + 1) + "250 x\r\n", {}, {},
         State::tooLong},
    };
    for (const auto &c : cases) {
        for (const bool trickled : {false, true}) {
            const auto [replies, state] = parse(c.bytes, trickled);
            QList<int> codes;
            QList<QByteArrayList> lines;
            for (const SmtpReply &reply : replies) {
                codes << reply.code;
                lines << reply.lines;
            }
            EXPECT_EQ(codes, c.codes) << c.what << (trickled ? " (trickled)" : "");
            EXPECT_EQ(lines, c.lines) << c.what << (trickled ? " (trickled)" : "");
            EXPECT_EQ(state, c.left) << c.what << (trickled ? " (trickled)" : "");
        }
    }
}

TEST(SmtpReplyParserTest, BytesAfterAReplyStayForTheNext)
{
    SmtpReplyParser parser(kLimit);
    parser.feed("220 go ahead\r\n");
    EXPECT_EQ(parser.next(), State::complete);
    // A complete reply still counts as held until take() removes it; after that a lone digit is
    // enough to count again.
    EXPECT_TRUE(parser.holdsBytes());
    EXPECT_EQ(parser.take().code, 220);
    EXPECT_FALSE(parser.holdsBytes());
    parser.feed("2");
    EXPECT_EQ(parser.next(), State::incomplete);
    EXPECT_TRUE(parser.holdsBytes());
}

TEST(SmtpReplyParserTest, AReplyTrickledAByteAtATimeCostsLittle)
{
    // The largest EHLO reply the limit allows, in short lines, one byte per read: parsing from
    // the start on every read would take many seconds here.
    const QByteArray reply = QByteArray("250-X\r\n").repeated(kLimit / 7 - 1) + "250 X\r\n";
    // 9,361 lines of 7 bytes and a last one of 7 make 65,534 bytes, two under the limit; past it
    // the parser would stop early and the time would prove nothing.
    ASSERT_LE(reply.size(), kLimit);
    // Processor time, unlike elapsed time, does not grow while other programs keep the machine
    // busy.
    const auto before = corvane::testing::processCpuTime();
    const auto [replies, state] = parse(reply, true);
    const auto used = corvane::testing::processCpuTime() - before;
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.first().lines.size(), kLimit / 7);
    EXPECT_LT(used, std::chrono::milliseconds(1000)) << used.count() << " ms";
}

} // namespace
