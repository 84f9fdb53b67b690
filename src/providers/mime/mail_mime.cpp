// GLib names a struct member "signals", which Qt defines as a keyword: GMime comes first.
#include <gmime/gmime.h>

#include "providers/mime/mail_mime.h"

#include <QRegularExpression>

#include <memory>
#include <mutex>

namespace corvane {

namespace {

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct GFree {
    void operator()(void *p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};

GMimeParserOptions *readingOptions()
{
    static GMimeParserOptions *options = [] {
        ensureGMime();
        GMimeParserOptions *made = g_mime_parser_options_new();
        const char *fallback[] = {"utf-8", "gb18030", nullptr};
        g_mime_parser_options_set_fallback_charsets(made, fallback);
        return made;
    }();
    return options;
}

QByteArray canonicalCharset(const QByteArray &label)
{
    const QByteArray name = label.trimmed().toLower();
    static const std::pair<const char *, const char *> aliases[] = {
        {"gb2312", "GB18030"},       {"gbk", "GB18030"},          {"x-gbk", "GB18030"},
        {"gb_2312-80", "GB18030"},   {"csgb2312", "GB18030"},     {"chinese", "GB18030"},
        {"iso-ir-58", "GB18030"},    {"gb18030", "GB18030"},      {"shift_jis", "CP932"},
        {"shift-jis", "CP932"}, {"sjis", "CP932"},    {"ms_kanji", "CP932"},
        {"x-sjis", "CP932"},   {"csshiftjis", "CP932"}, {"windows-31j", "CP932"},
        {"iso-8859-1", "CP1252"}, {"latin1", "CP1252"}, {"l1", "CP1252"},
        {"us-ascii", "CP1252"}, {"ascii", "CP1252"},  {"iso8859-1", "CP1252"},
        {"ks_c_5601-1987", "CP949"}, {"euc-kr", "CP949"},         {"korean", "CP949"},
        {"big5", "BIG5-HKSCS"},      {"big5-hkscs", "BIG5-HKSCS"}, {"x-x-big5", "BIG5-HKSCS"},
    };
    for (const auto &[alias, canonical] : aliases)
        if (name == alias)
            return canonical;
    return name.toUpper();
}

bool isUtf8(const QByteArray &bytes)
{
    return g_utf8_validate(bytes.constData(), bytes.size(), nullptr);
}

QString fallbackText(const QByteArray &bytes)
{
    GString text(g_mime_utils_decode_8bit(readingOptions(), bytes.constData(), static_cast<size_t>(bytes.size())));
    return text ? QString::fromUtf8(text.get()) : QString::fromLatin1(bytes);
}

QString convert(const QByteArray &bytes, const QByteArray &label)
{
    if (bytes.isEmpty())
        return QString();
    const QByteArray charset = label.isEmpty() ? QByteArray("UTF-8") : canonicalCharset(label);
    if (charset == "UTF-8" || charset == "UTF8")
        return isUtf8(bytes) ? QString::fromUtf8(bytes) : fallbackText(bytes);
    iconv_t converter = g_mime_iconv_open("UTF-8", charset.constData());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return fallbackText(bytes);
    GString text(g_mime_iconv_strndup(converter, bytes.constData(), static_cast<size_t>(bytes.size())));
    g_mime_iconv_close(converter);
    if (!text || !g_utf8_validate(text.get(), -1, nullptr))
        return fallbackText(bytes);
    return QString::fromUtf8(text.get());
}

const QRegularExpression kEncodedWordCharset(QStringLiteral("=\\?([^?*\\s]+)((?:\\*[^?\\s]*)?)\\?"));

} // namespace

QString decodeHeaderText(const QByteArray &raw)
{
    ensureGMime();
    // Encoded words get the charset names they are read by, so GMime converts them right.
    QString text = QString::fromLatin1(raw);
    QString rewritten;
    qsizetype last = 0;
    auto matches = kEncodedWordCharset.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        rewritten += QStringView(text).mid(last, match.capturedStart() - last);
        rewritten += QStringLiteral("=?") + QString::fromLatin1(canonicalCharset(match.captured(1).toLatin1())) +
                     match.captured(2) + QLatin1Char('?');
        last = match.capturedEnd();
    }
    rewritten += QStringView(text).mid(last);
    const QByteArray input = rewritten.toLatin1();
    GString decoded(g_mime_utils_header_decode_text(readingOptions(), input.constData()));
    if (!decoded)
        return QString();
    return QString::fromUtf8(decoded.get());
}

QString decodeTextSection(const QByteArray &bytes, const QByteArray &transferEncoding, const QByteArray &charset)
{
    ensureGMime();
    const GMimeContentEncoding encoding = g_mime_content_encoding_from_string(transferEncoding.constData());
    QByteArray decoded;
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, encoding);
        decoded.resize(static_cast<qsizetype>(g_mime_encoding_outlen(&state, static_cast<size_t>(bytes.size()))) + 16);
        const size_t written = g_mime_encoding_flush(&state, bytes.constData(), static_cast<size_t>(bytes.size()),
                                                     decoded.data());
        decoded.resize(static_cast<qsizetype>(written));
    } else {
        decoded = bytes;
    }
    return convert(decoded, charset);
}

std::optional<QDateTime> parseMailDate(const QByteArray &raw)
{
    ensureGMime();
    if (raw.trimmed().isEmpty())
        return std::nullopt;
    GDateTime *date = g_mime_utils_header_decode_date(raw.constData());
    if (!date)
        return std::nullopt;
    const qint64 millis = g_date_time_to_unix(date) * 1000 + g_date_time_get_microsecond(date) / 1000;
    g_date_time_unref(date);
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

QByteArray composePlainTextMessage(const OutgoingMail &mail)
{
    ensureGMime();
    std::unique_ptr<GMimeMessage, GObjectUnref> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, mail.from.toUtf8().constData());
    for (const QString &recipient : mail.to)
        g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, recipient.toUtf8().constData());
    g_mime_message_set_subject(message.get(), mail.subject.toUtf8().constData(), "utf-8");
    g_mime_message_set_message_id(message.get(), mail.messageId.toUtf8().constData());
    GDateTime *date = g_date_time_new_from_unix_utc(mail.date.toSecsSinceEpoch());
    g_mime_message_set_date(message.get(), date);
    g_date_time_unref(date);

    GMimeTextPart *part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(part, mail.body.toUtf8().constData());
    g_mime_text_part_set_charset(part, "utf-8");
    g_mime_part_set_content_encoding(
        GMIME_PART(part), g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part));
    g_object_unref(part);

    GMimeFormatOptions *format = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
    GString text(g_mime_object_to_string(GMIME_OBJECT(message.get()), format));
    g_mime_format_options_free(format);
    return QByteArray(text.get());
}

} // namespace corvane
