#include "providers/mime/mail_mime.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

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
    for (const auto &c : cases)
        EXPECT_EQ(decodeHeaderText(c.raw), c.text) << c.raw.toStdString();
}

TEST(MailMimeTest, DecodesTextSections)
{
    EXPECT_EQ(decodeTextSection(QByteArray::fromHex("c4e3bac3").toBase64(), "base64", "gb2312"), QStringLiteral("你好"));
    EXPECT_EQ(decodeTextSection("Caf=C3=A9 =\r\nok", "quoted-printable", "utf-8"), QStringLiteral("Café ok"));
    EXPECT_EQ(decodeTextSection(QByteArray::fromHex("d6ece946bbf9"), "8bit", "GBK"), QStringLiteral("朱镕基"));
    EXPECT_EQ(decodeTextSection("caf\xe9", "8bit", "iso-8859-1"), QStringLiteral("café"));
    EXPECT_EQ(decodeTextSection("\x80 euro", "7bit", "us-ascii"), QStringLiteral("€ euro"));
    EXPECT_EQ(decodeTextSection(QStringLiteral("無標示").toUtf8(), "8bit", ""), QStringLiteral("無標示"));
    EXPECT_EQ(decodeTextSection(QByteArray::fromHex("d6ece946bbf9"), "8bit", "x-unknown-charset"), QStringLiteral("朱镕基"));
}

TEST(MailMimeTest, ReadsDates)
{
    EXPECT_EQ(parseMailDate("Mon, 01 Jan 2024 08:00:00 +0800"), QDateTime::fromString("2024-01-01T00:00:00Z", Qt::ISODate));
    EXPECT_EQ(parseMailDate(""), std::nullopt);
    EXPECT_EQ(parseMailDate("not a date at all"), std::nullopt);
}

TEST(MailMimeTest, ComposesPlainTextMessages)
{
    const QByteArray message = composePlainTextMessage(
        {QStringLiteral("me@example.com"), {QStringLiteral("a@example.org"), QStringLiteral("b@example.org")},
         QStringLiteral("周报 weekly"), QStringLiteral(".leading dot\n第二行"), QStringLiteral("key-1@example.com"),
         QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate)});
    const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
    EXPECT_TRUE(headers.contains("From: me@example.com\r\n")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("To: a@example.org, b@example.org\r\n")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("Message-Id: <key-1@example.com>") || headers.contains("Message-ID: <key-1@example.com>"))
        << headers.toStdString();
    EXPECT_TRUE(headers.contains("Date: Sun, 01 Mar 2026 10:00:00 +0000")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("Subject: =?")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("charset=utf-8")) << headers.toStdString();
    EXPECT_FALSE(message.contains("\n\n")) << "every line ends in CRLF";
    for (char c : message)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    const qsizetype subject = headers.indexOf("Subject: ");
    EXPECT_EQ(decodeHeaderText(headers.mid(subject + 9, headers.indexOf("\r\n", subject) - subject - 9)),
              QStringLiteral("周报 weekly"));
}

} // namespace
