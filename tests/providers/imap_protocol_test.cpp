/*
 * Checks the IMAP wire layer without a server: raw bytes go through ImapFramer, which cuts them
 * into complete responses, and parseImapResponse turns each one into typed data that the tests
 * read with std::get. Further tests take the opposite direction, from commands and mailbox names
 * to bytes, and cover the opaque tokens of ImapSmtpAdapter. Much of the input sits on a boundary,
 * since the layer must refuse or skip what it cannot hold and still keep what it can. Literal
 * lengths such as {12} count bytes after the CRLF, so changing a test string means counting again.
 */
#include "core/mail_failure.h"
#include "providers/imap/imap_client.h"
#include "providers/imap/imap_command.h"
#include "providers/imap/imap_framer.h"
#include "providers/imap/imap_response.h"
#include "providers/imap/modified_utf7.h"
#include "providers/imap_smtp_adapter.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Plays the part of a socket: hands over the bytes in pieces of the given size and collects what
// completes. The chunk must be positive or the loop does not advance; mid() shortens the last
// piece.
QList<QByteArray> frame(ImapFramer &framer, const QByteArray &bytes, int chunk)
{
    QList<QByteArray> out;
    for (qsizetype i = 0; i < bytes.size(); i += chunk) {
        framer.feed(bytes.mid(i, chunk));
        // Drained after each piece, because one piece may complete several responses: a chunk of
        // 1000 brings the whole stream of the first test at once.
        while (auto response = framer.next())
            out << *response;
    }
    return out;
}

TEST(ImapFramerTest, CutsResponsesWithLiteralsAtAnyChunking)
{
    // The 12 literal bytes are "line", CRLF, "{3}", CRLF and the "a". The line ends and the "{3}"
    // among them are data, so a framer that cut at every CRLF would return more than three
    // responses.
    const QByteArray stream = "* OK ready\r\n"
                              "* 1 FETCH (UID 5 BODY[1] {12}\r\nline\r\n{3}\r\nab FLAGS (\\Seen))\r\n"
                              "a1 OK done\r\n";
    // A chunk of 1 splits every CRLF and every literal header across calls, so the framer has to
    // keep its state between feeds.
    for (int chunk : {1, 2, 7, 1000}) {
        ImapFramer framer;
        const auto responses = frame(framer, stream, chunk);
        ASSERT_EQ(responses.size(), 3) << chunk;
        EXPECT_EQ(responses[1], "* 1 FETCH (UID 5 BODY[1] {12}\r\nline\r\n{3}\r\nab FLAGS (\\Seen))\r\n");
        EXPECT_FALSE(framer.broken());
    }
}

TEST(ImapFramerTest, LinesMayGrowUpToTheResponseCap)
{
    // A SEARCH answer with 9,000 UIDs and an envelope with two thousand recipients are single lines
    // far beyond any small line limit.
    QByteArray search = "* SEARCH";
    // Each UID adds 8 bytes, a space and seven digits, so 9,000 of them make 72,000 bytes, above
    // the 65,536 asserted below.
    for (int uid = 1; uid <= 9000; ++uid)
        search += ' ' + QByteArray::number(1000000 + uid);
    search += "\r\n";
    QByteArray recipients;
    // Each address takes at least 38 bytes, so 2,000 of them pass 76,000.
    for (int i = 0; i < 2000; ++i)
        recipients += "(\"Recipient " + QByteArray::number(i) + "\" NIL \"r" + QByteArray::number(i) + "\" \"example.org\")";
    const QByteArray envelope = "* 1 FETCH (UID 7 ENVELOPE (NIL \"s\" NIL NIL NIL (" + recipients + ") NIL NIL NIL NIL))\r\n";
    // Guards the test itself: with shorter input the checks below would pass without showing
    // anything about long lines.
    ASSERT_GT(search.size(), 64 * 1024);
    ASSERT_GT(envelope.size(), 64 * 1024);
    ImapFramer framer;
    const auto responses = frame(framer, search + envelope, 4096);
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(std::get<ImapSearch>(parseImapResponse(responses[0]).data).numbers.size(), 9000);
    EXPECT_EQ(std::get<ImapFetch>(parseImapResponse(responses[1]).data).envelope->to.size(), 2000);
}

TEST(ImapFramerTest, RefusesWhatWouldNotFit)
{
    // Small caps keep the inputs short. One literal may hold 1000 bytes, and a whole response,
    // with its lines and literals together, 2000.
    ImapFramer::Limits limits;
    limits.literalBytes = 1000;
    limits.responseBytes = 2000;
    // The first two cases send only the announcement, so the framer must refuse before any literal
    // byte arrives. In the last, each literal is under its own cap, but 1840 bytes have come when
    // the third announces 900 more, which makes 2740 against 2000. That third literal is never
    // sent either.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"huge literal announced", "* 1 FETCH (BODY[] {999999999999}\r\n"},
        {"literal over the cap", "* 1 FETCH (BODY[] {1001}\r\n"},
        {"line that never ends", QByteArray(2001, 'x')},
        {"line with an end past the response cap", QByteArray(2100, 'x') + "\r\n"},
        {"literals adding up", QByteArray("* 1 FETCH (A {900}\r\n") + QByteArray(900, 'a') + " B {900}\r\n" +
                                  QByteArray(900, 'b') + " C {900}\r\n"},
    };
    for (const auto &c : cases) {
        ImapFramer framer(limits);
        // The responses are ignored, as only the broken state counts. frame() does not look at
        // that state, so a framer may be fed further pieces after it has broken.
        frame(framer, c.bytes, 64);
        EXPECT_TRUE(framer.broken()) << c.what;
    }
}

TEST(ImapResponseTest, ParsesStatusAndData)
{
    // The first word in the brackets becomes the code, the other words its arguments, and the text
    // starts after the closing bracket.
    const ImapResponse greeting = parseImapResponse("* OK [CAPABILITY IMAP4rev1 LITERAL+ STARTTLS] Dovecot ready.\r\n");
    ASSERT_TRUE(greeting.status());
    EXPECT_EQ(greeting.status()->code, "CAPABILITY");
    EXPECT_EQ(greeting.status()->codeArguments, (QByteArrayList{"IMAP4rev1", "LITERAL+", "STARTTLS"}));
    EXPECT_EQ(greeting.status()->text, "Dovecot ready.");

    const ImapResponse tagged = parseImapResponse("a7 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    EXPECT_EQ(tagged.kind, ImapResponse::Kind::tagged);
    EXPECT_EQ(tagged.tag, "a7");
    EXPECT_EQ(tagged.status()->status, ImapStatus::no);

    const ImapResponse list = parseImapResponse("* LIST (\\HasNoChildren \\Sent) \"/\" \"&UXZO1mWHTvZZOQ-\"\r\n");
    // A reference into list, which is why the response is kept in a named variable; bound to a
    // temporary's data it would dangle.
    const auto &entry = std::get<ImapListEntry>(list.data);
    EXPECT_EQ(entry.flags, (QByteArrayList{"\\HasNoChildren", "\\Sent"}));
    // The parser leaves the name in its wire encoding; decoding is a separate step that can fail
    // on its own.
    EXPECT_EQ(decodeMailboxName(entry.name), QStringLiteral("其他文件夹"));

    EXPECT_EQ(std::get<ImapExists>(parseImapResponse("* 23 EXISTS\r\n").data).count, 23);
    EXPECT_EQ(std::get<ImapSearch>(parseImapResponse("* SEARCH 2 84 882\r\n").data).numbers, (QList<qint64>{2, 84, 882}));
    // Held by value because the response it comes from is a temporary that ends with this
    // statement.
    const auto status = std::get<ImapMailboxStatus>(parseImapResponse("* STATUS INBOX (UNSEEN 3 UIDVALIDITY 77)\r\n").data);
    EXPECT_EQ(status.items.at("UNSEEN"), 3);
    EXPECT_EQ(status.items.at("UIDVALIDITY"), 77);
    EXPECT_EQ(parseImapResponse("+ idling\r\n").kind, ImapResponse::Kind::continuation);
}

TEST(ImapResponseTest, ParsesFetchWithEnvelopeAndBodyStructure)
{
    // The subject arrives as a 17-byte literal inside the envelope, so literals must work in
    // nested lists as well as at the top level. The body is an alternative of a plain text and a
    // mixed part, which in turn holds the HTML and the PDF.
    const QByteArray bytes =
        "* 12 FETCH (UID 4827 FLAGS (\\Seen \\Flagged) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" RFC822.SIZE 4286 "
        "ENVELOPE (\"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)\" {17}\r\n=?GB2312?B?1tA=?= "
        "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) NIL NIL "
        "((NIL NIL \"imap\" \"cac.washington.edu\")) ((NIL NIL \"list\" NIL)(NIL NIL \"x\" \"y.z\")(NIL NIL NIL NIL)) "
        "NIL NIL \"<B27397-0100000@cac.washington.edu>\") "
        "BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"gb2312\") NIL NIL \"BASE64\" 1152 23 NIL NIL NIL)"
        "((\"TEXT\" \"HTML\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" 300 5 NIL NIL NIL)"
        "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 4554 NIL (\"ATTACHMENT\" (\"FILENAME\" \"a.pdf\")) NIL) "
        "\"MIXED\" (\"BOUNDARY\" \"x\") NIL NIL) \"ALTERNATIVE\" (\"BOUNDARY\" \"y\") NIL NIL))\r\n";
    const ImapFetch fetch = std::get<ImapFetch>(parseImapResponse(bytes).data);
    EXPECT_EQ(fetch.sequence, 12);
    EXPECT_EQ(fetch.uid, 4827);
    EXPECT_EQ(fetch.size, 4286);
    EXPECT_EQ(fetch.flags, (QByteArrayList{"\\Seen", "\\Flagged"}));
    ASSERT_TRUE(fetch.envelope);
    // The encoded word stays as received; the parser does not decode header text.
    EXPECT_EQ(fetch.envelope->subject, "=?GB2312?B?1tA=?=");
    EXPECT_EQ(fetch.envelope->from.first().mailbox, "gray");
    // Group markers are left out: "list" opens a group, the all-NIL entry closes it.
    ASSERT_EQ(fetch.envelope->cc.size(), 1);
    EXPECT_EQ(fetch.envelope->cc.first().host, "y.z");
    ASSERT_TRUE(fetch.bodyStructure);
    const ImapBodyPart &root = *fetch.bodyStructure;
    // Sent as "ALTERNATIVE": subtypes, encodings, dispositions and parameter names come out in
    // lower case, so lookups such as at("charset") need no case handling.
    EXPECT_EQ(root.subtype, "alternative");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].section, "1");
    EXPECT_EQ(root.children[0].parameters.at("charset"), "gb2312");
    EXPECT_EQ(root.children[0].encoding, "base64");
    // Sections number the children from 1 at each level: the mixed part is the root's second child
    // and the PDF is its second child, hence "2.2".
    EXPECT_EQ(root.children[1].children[1].section, "2.2");
    EXPECT_EQ(root.children[1].children[1].disposition, "attachment");
    EXPECT_EQ(root.children[1].children[1].dispositionParameters.at("filename"), "a.pdf");

    // The five bytes are "ab", CRLF and "c"; the parenthesis after them closes the item list.
    const ImapFetch section = std::get<ImapFetch>(parseImapResponse("* 1 FETCH (UID 9 BODY[1.2] {5}\r\nab\r\nc)\r\n").data);
    EXPECT_EQ(section.sections.at("1.2"), "ab\r\nc");
    const ImapFetch single =
        std::get<ImapFetch>(parseImapResponse("* 1 FETCH (BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 3 1))\r\n").data);
    EXPECT_EQ(single.bodyStructure->section, "");
}

TEST(ImapResponseTest, MalformedResponsesAreParseErrors)
{
    // Here the response as a whole cannot be read: a list, bracket or quote stays open, a literal
    // has fewer bytes than announced, the status word is unknown or the final CRLF is absent. In
    // the last case 101 parentheses open and 100 close, so even skipping the deep item leaves the
    // FETCH list unfinished.
    const QByteArray cases[] = {
        "* 1 FETCH (UID 5\r\n",
        "* OK [UIDVALIDITY 5\r\n",
        "* 1 FETCH (BODY[] {10}\r\nab)\r\n",
        "a1 MAYBE fine\r\n",
        "* LIST (\\Noselect) \"/\r\n",
        "* 1 FETCH (UID 5)",
        QByteArray(200, '(') + "\r\n",
        "* 1 FETCH (UID 5 X " + QByteArray(100, '(') + QByteArray(99, ')') + ")\r\n",
    };
    for (const QByteArray &bytes : cases)
        EXPECT_THROW(parseImapResponse(bytes), ImapParseError) << bytes.left(60).toStdString();
}

// The counterpart of the malformed cases: the brackets balance, so the parser can find the end of
// a bad item, skip it and go on. UID stands before the item and FLAGS after it, and both must
// survive.
TEST(ImapResponseTest, AnUnreadableItemCostsOnlyItself)
{
    const QByteArray address = "(\"A\" NIL \"a\" \"example.org\")";
    const QByteArray goodBody = "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 3 1)";
    // A known item that fails is named in unreadable, while an unknown one is skipped without a
    // trace. One bad address costs only that address, not the envelope. A toAddresses of -1 means
    // the envelope is not checked. In the last case the parentheses in the quoted string and in
    // the one-byte literal must not count as nesting, or the skip would end in the wrong place and
    // lose FLAGS.
    const struct {
        const char *what;
        QByteArray items;
        QByteArrayList unreadable;
        int toAddresses;
    } cases[] = {
        {"address of three items", "ENVELOPE (NIL \"s\" NIL NIL NIL (" + address + "(NIL \"b\" \"example.org\")) NIL NIL NIL NIL)",
         {}, 1},
        {"envelope of nine fields", "ENVELOPE (NIL \"s\" NIL NIL NIL (" + address + ") NIL NIL NIL)", {"ENVELOPE"}, -1},
        {"body part of six fields", "BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\")", {"BODYSTRUCTURE"}, -1},
        {"body structure nested past the limit",
         "BODYSTRUCTURE " + QByteArray(60, '(') + goodBody + " \"MIXED\"" + QByteArray(59, ')') + " \"MIXED\")",
         {"BODYSTRUCTURE"}, -1},
        {"list nested past the limit, with a string holding a parenthesis",
         "X-UNKNOWN " + QByteArray(80, '(') + "\")(\" {1}\r\n(" + QByteArray(80, ')'), {}, -1},
    };
    for (const auto &c : cases) {
        const ImapFetch fetch = std::get<ImapFetch>(
            parseImapResponse("* 3 FETCH (UID 11 " + c.items + " FLAGS (\\Seen))\r\n").data);
        EXPECT_EQ(fetch.uid, 11) << c.what;
        EXPECT_EQ(fetch.flags, QByteArrayList{"\\Seen"}) << c.what;
        EXPECT_EQ(fetch.unreadable, c.unreadable) << c.what;
        if (c.toAddresses >= 0) {
            ASSERT_TRUE(fetch.envelope) << c.what;
            EXPECT_EQ(fetch.envelope->to.size(), c.toAddresses) << c.what;
        }
    }
    // A NIL size is unknown rather than zero, and it does not make the body structure unreadable.
    const ImapFetch nilSize = std::get<ImapFetch>(
        parseImapResponse("* 1 FETCH (BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" NIL 1))\r\n").data);
    EXPECT_EQ(nilSize.bodyStructure->size, std::nullopt);
}

TEST(ImapResponseTest, SearchResultsStopAtTheirLimit)
{
    // Exactly the limit is accepted, and one number more fails the whole response instead of
    // cutting the list short, so a caller cannot take a partial result for a full one. Repeated
    // numbers count each time.
    const QByteArray full = "* SEARCH" + QByteArray(" 7").repeated(kImapSearchResultLimit);
    EXPECT_EQ(std::get<ImapSearch>(parseImapResponse(full + "\r\n").data).numbers.size(), kImapSearchResultLimit);
    EXPECT_THROW(parseImapResponse(full + " 7\r\n"), ImapParseError);
}

// The footprint is what budgets count in place of the bytes received: never less than the item
// and the buffers it owns.
TEST(ImapResponseTest, AFootprintCoversTheItemAndItsBuffers)
{
    // SEARCH shows why received bytes are a poor measure: 1000 numbers take about 2,000 bytes on
    // the wire but 8,000 as 64-bit integers. For the envelope, the 3000-byte subject and the
    // 2000-byte name add up to 5000.
    const struct {
        const char *what;
        QByteArray line;
        qsizetype atLeast; // bytes of its buffers
    } cases[] = {
        {"EXISTS", "* 1 EXISTS\r\n", 0},
        {"LIST", "* LIST (\\HasNoChildren) \"/\" \"" + QByteArray(5000, 'n') + "\"\r\n", 5000},
        {"SEARCH", "* SEARCH" + QByteArray(" 1").repeated(1000) + "\r\n", 8000},
        {"FETCH body", "* 1 FETCH (UID 2 BODY[1] {6000}\r\n" + QByteArray(6000, 'b') + ")\r\n", 6000},
        {"FETCH envelope",
         "* 1 FETCH (ENVELOPE (NIL \"" + QByteArray(3000, 's') + "\" ((\"" + QByteArray(2000, 'a') +
             "\" NIL \"me\" \"x\")) NIL NIL NIL NIL NIL NIL NIL))\r\n",
         5000},
    };
    for (const auto &c : cases) {
        const ImapUntaggedData data = parseImapResponse(c.line).data;
        // The variant's own size is added even where no buffer exists, so many small items such as
        // EXISTS still count against a budget.
        EXPECT_GE(imapFootprint(data), qsizetype(sizeof(ImapUntaggedData)) + c.atLeast) << c.what;
    }
}

TEST(ImapReplyTest, MergesTheDataOfOneMessage)
{
    ImapReply reply;
    // The third line has no UID, so only the sequence number 4 ties it to the first. Message 5
    // stands between them to show that the parts need not be adjacent.
    for (const QByteArray &line : {
             QByteArray("* 4 FETCH (UID 20 ENVELOPE (\"Mon, 01 Jan 2024 08:00:00 +0000\" \"Real\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n"),
             QByteArray("* 5 FETCH (UID 21 FLAGS ())\r\n"),
             QByteArray("* 4 FETCH (FLAGS (\\Seen) INTERNALDATE \"01-Jan-2024 08:00:00 +0000\")\r\n"),
             QByteArray("* 4 FETCH (UID 20 FLAGS (\\Seen \\Flagged))\r\n"),
         })
        reply.data.push_back(parseImapResponse(line).data);
    const std::vector<ImapFetch> fetches = reply.fetches();
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[0].uid, 20);
    ASSERT_TRUE(fetches[0].envelope);
    EXPECT_EQ(fetches[0].envelope->subject, "Real");
    // The latest FLAGS replace the earlier ones instead of being appended, or \Seen would appear
    // twice. The envelope and internal date stay, since later lines without them do not clear
    // them.
    EXPECT_EQ(fetches[0].flags, (QByteArrayList{"\\Seen", "\\Flagged"}));
    EXPECT_TRUE(fetches[0].internalDate);
    EXPECT_EQ(fetches[1].uid, 21);
    EXPECT_FALSE(fetches[1].envelope);
}

TEST(ImapCommandTest, StringsAreQuotedOrLiterals)
{
    EXPECT_EQ(ImapCommand("SELECT").mailbox(QStringLiteral("INBOX")).serialize("a1", false),
              QList<QByteArray>{"a1 SELECT \"INBOX\"\r\n"});
    // A mailbox name is first put into modified UTF-7, where "&" becomes "&-", and then quoted
    // with backslashes before quotes and backslashes. The result is plain ASCII.
    EXPECT_EQ(ImapCommand("SELECT").mailbox(QStringLiteral("Tom \"the\" \\ & 已发送")).serialize("a2", false),
              QList<QByteArray>{"a2 SELECT \"Tom \\\"the\\\" \\\\ &- &XfJT0ZAB-\"\r\n"});
    // A quoted string cannot hold CR or LF, so the password goes as a literal of 5 bytes: p, the
    // quote, w, CR and LF. Without non-synchronizing literals the command comes in two pieces, as
    // the client must wait for the server's continuation before sending the second.
    EXPECT_EQ(ImapCommand::login(QStringLiteral("me"), QStringLiteral("p\"w\r\n")).serialize("a3", false),
              (QList<QByteArray>{"a3 LOGIN \"me\" {5}\r\n", "p\"w\r\n\r\n"}));
    // The length counts UTF-8 bytes, not characters: two characters of three bytes each give 6.
    // With the "+" form there is no wait, so one piece is enough.
    EXPECT_EQ(ImapCommand::login(QStringLiteral("me"), QStringLiteral("密码")).serialize("a4", true),
              QList<QByteArray>{"a4 LOGIN \"me\" {6+}\r\n" + QStringLiteral("密码").toUtf8() + "\r\n"});
}

TEST(ModifiedUtf7Test, RoundTripsAndRefusesBadNames)
{
    for (const QString &name : {QStringLiteral("INBOX"), QStringLiteral("已发送"), QStringLiteral("A&B"),
                                QStringLiteral("Entwürfe/2024"), QStringLiteral("📮 post")})
        EXPECT_EQ(decodeMailboxName(encodeMailboxName(name)), name);
    // A fixed result next to the round trips, which an encoder and decoder sharing one mistake
    // would still pass. Within an encoded run a comma stands for the base64 slash, so the slashes
    // left are hierarchy separators.
    EXPECT_EQ(encodeMailboxName(QStringLiteral("~peter/mail/台北/日本語")), "~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    // A run without its closing "-", a character outside the alphabet, and raw 8-bit bytes.
    for (const QByteArray &bad : {QByteArray("&Jjo"), QByteArray("&Jj!-"), QByteArray("caf\xc3\xa9")})
        EXPECT_EQ(decodeMailboxName(bad), std::nullopt) << bad.toStdString();
}

TEST(IdentifierTokenTest, EncodesAndChecksShapes)
{
    const Json message = Json::array({"INBOX/子", 7, 42});
    const QString token = ImapSmtpAdapter::encodeToken(message);
    EXPECT_FALSE(token.contains(QLatin1Char('+')) || token.contains(QLatin1Char('/')));
    EXPECT_EQ(ImapSmtpAdapter::decodeToken(token), message);
    EXPECT_EQ(ImapSmtpAdapter::decodeToken(ImapSmtpAdapter::encodeToken(Json::array({"INBOX"}))), Json::array({"INBOX"}));

    const auto token64 = [](const char *json) { return QString::fromLatin1(QByteArray(json).toBase64(QByteArray::Base64UrlEncoding)); };
    // Only one or three elements are accepted, with a string first and whole positive numbers
    // after it. For the last entry, nine bytes of JSON make 12 characters; with one removed, the
    // remaining 11 carry just 8 bytes and the closing bracket is lost.
    const QString bad[] = {
        QStringLiteral("!!!!"), token64("[\"INBOX\",7]"), token64("[\"INBOX\",0,5]"), token64("[\"INBOX\",7,-1]"),
        token64("[\"IN\\nBOX\"]"), token64("[5]"), token64("{\"a\":1}"), token64("[\"INBOX\",7,1.5]"),
        token64("[\"\xff\"]"), token64("[\"INBOX\""), token64("[\"INBOX\",1,2,3]"),
        token64("[\"INBOX\"]").chopped(1),
    };
    for (const QString &token : bad) {
        // Caught by hand because the failure code matters too. An exception of another type, such
        // as one from the JSON library, is not caught here and fails the test.
        try {
            ImapSmtpAdapter::decodeToken(token);
            ADD_FAILURE() << token.toStdString();
        } catch (const MailFailure &failure) {
            EXPECT_EQ(failure.code(), MailFailureCode::configuration);
        }
    }
}

} // namespace
