/*
 * Checks how mail text is decoded for reading and composed for sending. Raw bytes are given a
 * charset and a transfer encoding and must come out as the expected Unicode text, whether they
 * stand in headers, parameters or body sections. Many of the inputs are mislabelled, unlabelled or
 * cut in awkward places. The tests for composing feed the finished message back through the
 * decoders, so both directions have to agree.
 */
#include "providers/mime/mail_mime.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Builds one encoded word with Base64 content. The charset is only a label here, so a case can
// pair it with bytes of another charset.
QByteArray word(const char *charset, const QByteArray &bytes)
{
    return "=?" + QByteArray(charset) + "?B?" + bytes.toBase64() + "?=";
}

TEST(MailMimeTest, DecodesHeadersInTheCharsetsOfRealMail)
{
    const struct {
        QByteArray raw;
        QString text;
    } cases[] = {
        // "测试邮件主题" in GB2312
        {word("GB2312", QByteArray::fromHex("b2e2cad4d3cabcfed6f7cce2")), QStringLiteral("测试邮件主题")},
        // 镕 is not in GB2312: GBK bytes mislabelled GB2312 still read right
        {word("GB2312", QByteArray::fromHex("d6ece946bbf9")), QStringLiteral("朱镕基")},
        {word("gbk", QByteArray::fromHex("d6ece946bbf9")), QStringLiteral("朱镕基")},
        {word("GB18030", QByteArray::fromHex("d6ece946bbf9")), QStringLiteral("朱镕基")},
        {word("Big5", QByteArray::fromHex("a4a4a4e5")), QStringLiteral("中文")},
        {word("Shift_JIS", QByteArray::fromHex("93fa967b8cea")), QStringLiteral("日本語")},
        {"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", QStringLiteral("日本語")},
        {"=?UTF-8?Q?Caf=C3=A9_au_lait?=", QStringLiteral("Café au lait")},
        {"=?utf-8?b?5L2g5aW9?= =?utf-8?b?5LiW55WM?=", QStringLiteral("你好世界")},
        {"plain ascii", QStringLiteral("plain ascii")},
        // raw 8-bit: UTF-8 when valid, else GB18030
        {QStringLiteral("直接的主题").toUtf8(), QStringLiteral("直接的主题")},
        {QByteArray::fromHex("d6ece946bbf9"), QStringLiteral("朱镕基")},
    };
    // The same six bytes have to read alike under three labels and without one. The blank between
    // two neighbouring encoded words is not part of the text, which is why 你好 and 世界 meet without
    // a space.
    for (const auto &c : cases)
        EXPECT_EQ(decodeHeaderText(c.raw), c.text) << c.raw.toStdString();
}

// Encoded words the way mailing libraries split long headers: by characters or by bytes, each
// word padded on its own, folded onto new lines.
QByteArray splitWords(const char *charset, const QByteArray &bytes, qsizetype bytesPerWord, const QByteArray &fold)
{
    // The bytes are cut without regard to characters and each piece gets its own Base64 padding,
    // so a word on its own may end in half a character. The last piece is simply shorter.
    QByteArrayList words;
    for (qsizetype i = 0; i < bytes.size(); i += bytesPerWord)
        words << word(charset, bytes.mid(i, bytesPerWord));
    return words.join(fold);
}

QByteArray splitByCharacters(const QString &text, qsizetype charactersPerWord)
{
    QByteArrayList words;
    // Cuts by UTF-16 units, so each word is complete UTF-8 only while the text has no surrogate
    // pairs. The sentence used here has none.
    for (qsizetype i = 0; i < text.size(); i += charactersPerWord)
        words << word("UTF-8", text.mid(i, charactersPerWord).toUtf8());
    return words.join("\r\n ");
}

// The Base64 of each word must be decoded on its own, because padding may stand between words. The
// resulting bytes must then be joined before the charset is applied, as a character may lie across
// two words.
TEST(MailMimeTest, JoinsEncodedWordsThatSplitALongHeader)
{
    // Mixes characters of one and three bytes. In pieces of 10 bytes, the first word ends cleanly
    // after "202", and the second ends two bytes into 一.
    const QString chinese = QStringLiteral("关于 2026 年第一季度项目 A 的进度汇报与下一步计划安排");
    const QByteArray gb18030 = QByteArray::fromHex("b9d8d3dac4ead6d0cfeeb5c0b5c4bdf8b6c8"); // 关于年中项道的进度
    // In pieces of 5 bytes, the escape that switches to kanji is in the first word only and the
    // one that switches back is itself cut. The later words mean nothing when decoded alone.
    const QByteArray iso2022 = QByteArray::fromHex("1b2442467c4b5c386c1b2842");              // 日本語
    const struct {
        const char *what;
        QByteArray raw;
        QString text;
    } cases[] = {
        {"two padded words", "=?UTF-8?B?YQ==?= =?UTF-8?B?Yg==?=", QStringLiteral("ab")},
        {"split by characters, padded", splitByCharacters(chinese, 7), chinese},
        {"split inside a character", splitWords("UTF-8", chinese.toUtf8(), 10, "\r\n "), chinese},
        {"split inside a character, one line", splitWords("utf-8", chinese.toUtf8(), 4, " "), chinese},
        {"GB18030 split inside a character", splitWords("GB2312", gb18030, 5, "\r\n\t"),
         QStringLiteral("关于年中项道的进度")},
        {"ISO-2022-JP, each word complete",
         word("ISO-2022-JP", QByteArray::fromHex("1b2442467c4b5c1b2842")) + " " +
             word("ISO-2022-JP", QByteArray::fromHex("1b2442386c1b2842")),
         QStringLiteral("日本語")},
        {"ISO-2022-JP split inside the kanji run", splitWords("ISO-2022-JP", iso2022, 5, "\r\n "),
         QStringLiteral("日本語")},
        {"Q words split inside a character", "=?UTF-8?Q?caf=C3?= =?UTF-8?Q?=A9_au_lait?=", QStringLiteral("café au lait")},
        {"different charsets are not joined", "=?UTF-8?B?5Lit?= =?GB2312?B?zsQ=?=", QStringLiteral("中文")},
        {"text between words stays", "Re: =?UTF-8?B?5Lit?= and =?UTF-8?B?5paH?=!", QStringLiteral("Re: 中 and 文!")},
        {"language suffix", "=?UTF-8*zh?B?5Lit?=", QStringLiteral("中")},
    };
    // Words in different charsets are decoded separately, yet the blank between them still goes.
    // Other text between words is kept with its blanks, and a language suffix such as *zh is not
    // part of the charset name.
    for (const auto &c : cases)
        EXPECT_EQ(decodeHeaderText(c.raw), c.text) << c.what << ": " << c.raw.toStdString();
}

// A line ending in a space continues on the next line, and one leading space per line is removed
// as stuffing, so a line with two keeps one.
TEST(MailMimeTest, UnflowsFormatFlowedText)
{
    const struct {
        const char *what;
        QString flowed;
        // With DelSp the space that marks the break is removed too, as needed for Japanese, which
        // puts no spaces between words.
        bool delSp;
        QString text;
    } cases[] = {
        {"soft breaks join", QStringLiteral("This is a long \nsentence that \nwraps.\nNew line."), false,
         QStringLiteral("This is a long sentence that wraps.\nNew line.")},
        {"DelSp drops the space of the break", QStringLiteral("これは日本語の \n文章です。"), true,
         QStringLiteral("これは日本語の文章です。")},
        {"space stuffing is removed", QStringLiteral(" From here\n .dot\n  two"), false,
         QStringLiteral("From here\n.dot\n two")},
        {"quoted paragraphs join within their depth", QStringLiteral("> quoted \n> text\n>> deeper \n> back"), false,
         QStringLiteral("> quoted text\n>> deeper \n> back")},
        {"signature separator is not a soft break", QStringLiteral("body\n-- \nsig"), false,
         QStringLiteral("body\n-- \nsig")},
        {"empty lines stay", QStringLiteral("a\n\nb \nc\n"), false, QStringLiteral("a\n\nb c\n")},
    };
    // The line ">> deeper " ends in a space, but the next line has only one quote mark, so they
    // are not joined and the space stays. The signature line "-- " is also left alone.
    for (const auto &c : cases)
        EXPECT_EQ(unflowText(c.flowed, c.delSp), c.text) << c.what;
}

TEST(MailMimeTest, ReadsParametersInEveryEncodedForm)
{
    using Parameters = std::map<QByteArray, QByteArray>;
    const struct {
        const char *what;
        QByteArray name;
        // The names still carry their RFC 2231 marks: a number gives the place of a piece, and a
        // final star says that its value is percent-encoded.
        Parameters parameters;
        std::optional<QString> value;
    } cases[] = {
        {"plain", "filename", {{"filename", "report.pdf"}}, QStringLiteral("report.pdf")},
        {"RFC 2047 in a plain value", "name", {{"name", "=?UTF-8?B?5oql5ZGK?=.pdf"}}, QStringLiteral("报告.pdf")},
        {"RFC 2231 with a charset", "filename", {{"filename*", "utf-8''%E6%8A%A5%E5%91%8A.txt"}}, QStringLiteral("报告.txt")},
        {"RFC 2231 with a language", "filename", {{"filename*", "UTF-8'zh-CN'%E6%8A%A5"}}, QStringLiteral("报")},
        {"RFC 2231 in GB2312", "name", {{"name*", "gb2312''%B1%A8%B8%E6"}}, QStringLiteral("报告")},
        {"continuations, encoded and plain", "filename",
         {{"filename*0*", "utf-8''%E6%8A%A5"}, {"filename*1*", "%E5%91%8A"}, {"filename*2", "-final.txt"}},
         QStringLiteral("报告-final.txt")},
        {"continuations without encoding", "name", {{"name*0", "long"}, {"name*1", "name.doc"}},
         QStringLiteral("longname.doc")},
        {"encoded form before the plain fallback", "filename",
         {{"filename", "report.txt"}, {"filename*", "utf-8''%E6%8A%A5%E5%91%8A.txt"}}, QStringLiteral("报告.txt")},
        {"absent", "filename", {{"charset", "utf-8"}, {"name", "other"}}, std::nullopt},
    };
    // In the row with three pieces the first names the charset, which also applies to the second;
    // the third has no final star and is taken as it is. When both forms exist, the encoded one
    // wins over the plain value.
    for (const auto &c : cases)
        EXPECT_EQ(mimeParameter(c.parameters, c.name), c.value) << c.what;
}

TEST(MailMimeTest, QuotesLocalPartsThatNeedIt)
{
    const struct {
        QByteArray local;
        QString address;
    } cases[] = {
        {"john.doe", QStringLiteral("john.doe@example.org")},
        {"john doe", QStringLiteral("\"john doe\"@example.org")},
        {"a\"b\\c", QStringLiteral("\"a\\\"b\\\\c\"@example.org")},
        {".lead", QStringLiteral("\".lead\"@example.org")},
        {"two..dots", QStringLiteral("\"two..dots\"@example.org")},
        {"who@where", QStringLiteral("\"who@where\"@example.org")},
        {"o'brien+tag", QStringLiteral("o'brien+tag@example.org")},
        {QStringLiteral("用户").toUtf8(), QStringLiteral("用户@example.org")},
    };
    // A leading dot, a double dot, a space or an at sign calls for quotes, and inside them quotes
    // and backslashes are escaped: a"b\c becomes "a\"b\\c". Non-ASCII letters alone do not call
    // for quotes.
    for (const auto &c : cases)
        EXPECT_EQ(addressSpec(c.local, "example.org"), c.address) << c.local.toStdString();
}

TEST(MailMimeTest, DecodesTextSections)
{
    EXPECT_EQ(decodeTextSection(QByteArray::fromHex("c4e3bac3").toBase64(), "base64", "gb2312"), QStringLiteral("你好"));
    // An equals sign at the end of a line is a soft break in quoted-printable, so it disappears
    // together with the line end.
    EXPECT_EQ(decodeTextSection("Caf=C3=A9 =\r\nok", "quoted-printable", "utf-8"), QStringLiteral("Café ok"));
    EXPECT_EQ(decodeTextSection(QByteArray::fromHex("d6ece946bbf9"), "8bit", "GBK"), QStringLiteral("朱镕基"));
    EXPECT_EQ(decodeTextSection("caf\xe9", "8bit", "iso-8859-1"), QStringLiteral("café"));
    // Bytes above 127 do not exist in US-ASCII. They are read as in Windows-1252, where 0x80 is
    // the euro sign.
    EXPECT_EQ(decodeTextSection("\x80 euro", "7bit", "us-ascii"), QStringLiteral("€ euro"));
    EXPECT_EQ(decodeTextSection(QStringLiteral("無標示").toUtf8(), "8bit", ""), QStringLiteral("無標示"));
    // An unknown charset name is treated like a missing one: these bytes are not valid UTF-8, so
    // they are read as GB18030.
    EXPECT_EQ(decodeTextSection(QByteArray::fromHex("d6ece946bbf9"), "8bit", "x-unknown-charset"), QStringLiteral("朱镕基"));
    // Every screen gets one kind of line end.
    EXPECT_EQ(decodeTextSection("one\r\ntwo\rthree\n", "7bit", "us-ascii"), QStringLiteral("one\ntwo\nthree\n"));
    // The text inside the Base64 looks like quoted-printable and must stay as written, because
    // only the named transfer encoding is undone.
    EXPECT_EQ(decodeTextSection(QByteArray("line=0D=0Anext\r\n").toBase64(), "base64", "utf-8"),
              QStringLiteral("line=0D=0Anext\n"));
    // Here the escapes stand for a real CRLF, which must become a single line feed, so line ends
    // are unified after the transfer encoding is undone.
    EXPECT_EQ(decodeTextSection("line=0D=0Anext", "quoted-printable", "utf-8"), QStringLiteral("line\nnext"));
}

// Senders do put NUL bytes in text: the text after one is still read, in the same charset.
TEST(MailMimeTest, ANulByteNeverCutsTheText)
{
    // A string of one NUL character, not an empty string, so the concatenations below keep it.
    const QString nul(QChar(0));
    // The decoders run while the table is built. The first row passes the length 12, three bytes,
    // the NUL, three bytes and five for " tail", because a QByteArray made from the pointer alone
    // would stop at the NUL.
    const struct {
        const char *what;
        QString text;
        QString expected;
    } cases[] = {
        {"UTF-8 body", decodeTextSection(QByteArray("\xe4\xb8\xad\0\xe6\x96\x87 tail", 12), "8bit", "utf-8"),
         QStringLiteral("中") + nul + QStringLiteral("文 tail")},
        {"quoted-printable UTF-8", decodeTextSection("=E4=B8=AD=00=E6=96=87", "quoted-printable", "utf-8"),
         QStringLiteral("中") + nul + QStringLiteral("文")},
        {"labelled GBK", decodeTextSection(QByteArray::fromHex("d6ec00e946bbf9"), "8bit", "gbk"),
         QStringLiteral("朱") + nul + QStringLiteral("镕基")},
        {"unlabelled GB18030", decodeTextSection(QByteArray::fromHex("d6ec00e946bbf9"), "8bit", ""),
         QStringLiteral("朱") + nul + QStringLiteral("镕基")},
        {"encoded words", decodeHeaderText("=?utf-8?B?5Lit?= =?utf-8?B?AOaWhw==?= end"),
         QStringLiteral("中") + nul + QStringLiteral("文 end")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(MailMimeTest, ReadsDates)
{
    // 08:00 at an offset of +0800 is midnight UTC. QDateTime compares points in time, so the zone
    // kept in the result does not matter.
    EXPECT_EQ(parseMailDate("Mon, 01 Jan 2024 08:00:00 +0800"), QDateTime::fromString("2024-01-01T00:00:00Z", Qt::ISODate));
    EXPECT_EQ(parseMailDate(""), std::nullopt);
    EXPECT_EQ(parseMailDate("not a date at all"), std::nullopt);
}

TEST(MailMimeTest, ComposesPlainTextMessages)
{
    // The message id is passed without angle brackets, and the composer has to add them, as the
    // header check below shows.
    const QByteArray message = composePlainTextMessage(
        {QStringLiteral("me@example.com"), {QStringLiteral("a@example.org"), QStringLiteral("b@example.org")},
         QStringLiteral("周报 weekly"), QStringLiteral(".leading dot\n第二行"), QStringLiteral("key-1@example.com"),
         QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate)});
    // The cut also removes the CRLF of the last header. Checks that include a line end therefore
    // match only a header that is followed by another.
    const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
    EXPECT_TRUE(headers.contains("From: me@example.com\r\n")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("To: a@example.org, b@example.org\r\n")) << headers.toStdString();
    // Header names are not case sensitive, so both spellings are accepted.
    EXPECT_TRUE(headers.contains("Message-Id: <key-1@example.com>") || headers.contains("Message-ID: <key-1@example.com>"))
        << headers.toStdString();
    EXPECT_TRUE(headers.contains("Date: Sun, 01 Mar 2026 10:00:00 +0000")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("Subject: =?")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("charset=utf-8")) << headers.toStdString();
    EXPECT_FALSE(message.contains("\n\n")) << "every line ends in CRLF";
    // The message has to be pure 7-bit in spite of its Chinese text. Without the cast, bytes from
    // 0x80 up would be negative where char is signed and would pass the comparison.
    for (char c : message)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    const qsizetype subject = headers.indexOf("Subject: ");
    // The 9 is the length of "Subject: ". The value is read up to the first CRLF, so this works
    // only for a subject short enough not to be folded.
    EXPECT_EQ(decodeHeaderText(headers.mid(subject + 9, headers.indexOf("\r\n", subject) - subject - 9)),
              QStringLiteral("周报 weekly"));
}

TEST(MailMimeTest, AComposedMessageLeavesANulOutAndKeepsTheTextAfterIt)
{
    const QString nul(QChar(0));
    // One NUL lies inside the subject and another just before the line break in the body, so
    // headers and body are both covered.
    const QByteArray message = composePlainTextMessage(
        {QStringLiteral("me@example.com"), {QStringLiteral("a@example.org")}, QStringLiteral("周") + nul + QStringLiteral("报"),
         QStringLiteral("第一行") + nul + QStringLiteral("\n第二行"), QStringLiteral("key-2@example.com"),
         QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate)});
    const qsizetype end = message.indexOf("\r\n\r\n");
    const QByteArray headers = message.left(end);
    const qsizetype subject = headers.indexOf("Subject: ");
    EXPECT_EQ(decodeHeaderText(headers.mid(subject + 9, headers.indexOf("\r\n", subject) - subject - 9)),
              QStringLiteral("周报"));
    const qsizetype encoding = headers.indexOf("Content-Transfer-Encoding: ");
    // The 27 is the length of "Content-Transfer-Encoding: ". Reading the encoding from the message
    // keeps the test independent of which one the composer chose.
    const QByteArray transfer = headers.mid(encoding + 27, headers.indexOf("\r\n", encoding) - encoding - 27);
    // The body starts four bytes after the start of the blank line sequence. trimmed removes any
    // line end added at the close of the message, which is not part of the text given.
    EXPECT_EQ(decodeTextSection(message.mid(end + 4), transfer, "utf-8").trimmed(), QStringLiteral("第一行\n第二行"));
}

} // namespace
