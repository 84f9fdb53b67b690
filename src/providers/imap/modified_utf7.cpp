/*
 * Turns mailbox names into their wire form and back, each in one pass from left to right. Encoding
 * collects neighbouring characters that cannot stand as themselves into a run and flushes it as
 * one shifted section; decoding undoes this and gives up on the whole name at the first malformed
 * byte or section.
 */
#include "providers/imap/modified_utf7.h"

namespace corvane {

namespace {
bool isDirect(char16_t c)
{
    return c >= 0x20 && c <= 0x7e && c != u'&';
}

QByteArray shift(const QString &run)
{
    QByteArray utf16;
    // Each UTF-16 unit goes high byte first, a surrogate pair as two units. For U+00FC the bytes
    // are 00 FC, Base64 gives APw=, and the result is &APw-.
    for (QChar c : run) {
        utf16 += static_cast<char>(c.unicode() >> 8);
        utf16 += static_cast<char>(c.unicode() & 0xff);
    }
    QByteArray encoded = utf16.toBase64(QByteArray::OmitTrailingEquals);
    encoded.replace('/', ',');
    return '&' + encoded + '-';
}
} // namespace

QByteArray encodeMailboxName(const QString &name)
{
    QByteArray out;
    QString run;
    for (QChar c : name) {
        if (isDirect(c.unicode())) {
            if (!run.isEmpty()) {
                out += shift(run);
                run.clear();
            }
            out += static_cast<char>(c.unicode());
        } else if (c == u'&') {
            // The pending run has to go out first, or the ampersand would land ahead of text that
            // precedes it.
            if (!run.isEmpty()) {
                out += shift(run);
                run.clear();
            }
            out += "&-";
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        out += shift(run);
    return out;
}

std::optional<QString> decodeMailboxName(const QByteArray &wire)
{
    QString out;
    qsizetype i = 0;
    while (i < wire.size()) {
        const char c = wire.at(i);
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return std::nullopt;
        if (c != '&') {
            out += QLatin1Char(c);
            ++i;
            continue;
        }
        const qsizetype end = wire.indexOf('-', i + 1);
        if (end < 0)
            return std::nullopt;
        if (end == i + 1) {
            out += QLatin1Char('&');
            i = end + 1;
            continue;
        }
        QByteArray encoded = wire.mid(i + 1, end - i - 1);
        encoded.replace(',', '/');
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // An odd byte count would leave half a UTF-16 unit, and the loop below reads bytes in
        // pairs.
        if (!decoded || decoded.decoded.size() % 2 != 0)
            return std::nullopt;
        for (qsizetype k = 0; k < decoded.decoded.size(); k += 2)
            out += QChar(static_cast<char16_t>((static_cast<unsigned char>(decoded.decoded.at(k)) << 8) |
                                               static_cast<unsigned char>(decoded.decoded.at(k + 1))));
        i = end + 1;
    }
    return out;
}

} // namespace corvane
