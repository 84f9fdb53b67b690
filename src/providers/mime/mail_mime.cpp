// GLib names a struct member "signals", which Qt defines as a keyword: GMime comes first.
#include <gmime/gmime.h>

#include "providers/mime/mail_mime.h"

#include <QRegularExpression>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

namespace {

// GMime must be initialised before its other calls. The once flag lets functions here call this
// freely, from several threads too: latecomers wait until the first call has finished.
void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Memory handed out by GLib goes back through g_free. The GString alias built on this is an owning
// char pointer, not GLib's string struct of the same name.
struct GFree {
    void operator()(void *p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

// Drops one reference; the object goes away when no other holder is left.
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};

// Built once and kept for the life of the process, so callers must neither free nor change the
// result. The null entry ends the charset list for GMime.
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

// Maps the labels mail uses to the charset to decode with, mostly a wider one: text labelled
// gb2312 often holds characters found only in GB18030, and iso-8859-1 text often has the curly
// quotes of CP1252. Unlisted labels come back trimmed and in upper case, which is the form convert
// compares with "UTF-8".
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

// NUL bytes are valid UTF-8 too: GLib's check refuses them, and a body with one would be read as
// another charset.
bool isUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8();
}

// GMime's guess hands back a C string, so each run between NUL bytes is guessed on its own: a
// NUL never cuts off the text after it. Both guessed charsets write NUL as a zero byte.
QString fallbackText(const QByteArray &bytes)
{
    QString out;
    // "a", NUL, "b" becomes two runs, and the NUL is put back between their decoded texts.
    for (const QByteArray &run : bytes.split('\0')) {
        if (!out.isNull())
            out += QChar(0);
        GString text(g_mime_utils_decode_8bit(readingOptions(), run.constData(), static_cast<size_t>(run.size())));
        // Latin-1 gives each byte a character, so a run that GMime cannot decode still yields
        // text.
        out += text ? QString::fromUtf8(text.get()) : QString::fromLatin1(run);
    }
    return out;
}

// The bytes converted to UTF-8, NUL characters included; a character cut off at the end is
// dropped. Nothing when the bytes are not in the charset.
std::optional<QByteArray> converted(iconv_t converter, QByteArrayView bytes)
{
    gsize read = 0;
    gsize written = 0;
    GError *error = nullptr;
    GString text(g_convert_with_iconv(bytes.data(), bytes.size(), reinterpret_cast<GIConv>(converter), &read, &written,
                                      &error));
    // The length comes from GLib, not from the terminator, so NUL characters inside the text
    // survive. GLib may also report success with fewer bytes read than given when the input ends
    // inside a character; the text is then what came before it.
    if (!error)
        return QByteArray(text.get(), static_cast<qsizetype>(written));
    const bool cutOff = error->code == G_CONVERT_ERROR_PARTIAL_INPUT;
    g_error_free(error);
    // A retry needs a shorter prefix that did convert. With nothing read there is none, and this
    // test ends the recursion.
    if (!cutOff || read == 0)
        return std::nullopt;
    // The converter stopped inside the last character: the rest is converted afresh.
    g_iconv(reinterpret_cast<GIConv>(converter), nullptr, nullptr, nullptr, nullptr);
    return converted(converter, bytes.first(static_cast<qsizetype>(read)));
}

// Turns bytes into text without ever failing: an unknown charset, or bytes that do not fit the
// label, fall back to guessing. An empty label means UTF-8 is tried first.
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
    const std::optional<QByteArray> text = converted(converter, bytes);
    g_mime_iconv_close(converter);
    if (!text || !isUtf8(*text))
        return fallbackText(bytes);
    return QString::fromUtf8(*text);
}

// charset (with an optional RFC 2231 language), encoding, text
const QRegularExpression kEncodedWord(QStringLiteral("=\\?([^?*\\s]+)(?:\\*[^?\\s]*)?\\?([BbQq])\\?([^?\\s]*)\\?="));

// The Q encoding of header words: "_" stands for a space and "=E4" for the byte E4. An "=" without
// two hex digits after it is kept as it is, so "a=b" stays "a=b".
QByteArray decodeQ(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text.at(i + 1))) &&
                   std::isxdigit(static_cast<unsigned char>(text.at(i + 2)))) {
            out += static_cast<char>(QByteArray::fromHex(text.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// True for an empty range too, so encoded words with nothing between them are joined like those
// with blanks between them.
bool isBlank(QByteArrayView bytes)
{
    for (char c : bytes)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

} // namespace

// Decodes the encoded words of a header and leaves the plain text around them in place. The bytes
// of neighbouring words in one charset are gathered before conversion, because some mailers split
// a character between words: "=?utf-8?B?5Lg=?= =?utf-8?B?rQ==?=" holds E4 B8 and then AD, which
// only together make one character.
QString decodeHeaderText(const QByteArray &raw)
{
    ensureGMime();
    QByteArray unfolded = raw;
    // Unfolding removes the line breaks but keeps the blank that starts the next line.
    unfolded.replace("\r", "").replace("\n", "");
    // Byte for byte, so match positions are byte positions.
    const QString latin = QString::fromLatin1(unfolded);
    QString out;
    QByteArray pending;
    QByteArray pendingCharset;
    const auto flush = [&] {
        if (!pendingCharset.isEmpty())
            out += convert(pending, pendingCharset);
        pending.clear();
        pendingCharset.clear();
    };
    qsizetype last = 0;
    bool afterWord = false;
    auto matches = kEncodedWord.globalMatch(latin);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QByteArrayView between = QByteArrayView(unfolded).sliced(last, match.capturedStart() - last);
        // Blanks between two encoded words are not part of the text.
        if (!afterWord || !isBlank(between)) {
            // The words gathered so far come before this text, so they are written out first.
            flush();
            out += convert(between.toByteArray(), QByteArray());
        }
        // Comparing canonical names lets a gb2312 word and a gbk word be joined, as both become
        // GB18030.
        const QByteArray charset = canonicalCharset(match.captured(1).toLatin1());
        const QByteArray text = match.captured(3).toLatin1();
        const QByteArray bytes = match.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(text)
                                     : decodeQ(text);
        if (charset != pendingCharset)
            flush();
        pendingCharset = charset;
        pending += bytes;
        afterWord = true;
        last = match.capturedEnd();
    }
    flush();
    out += convert(unfolded.mid(last), QByteArray());
    return out;
}

// Undoes the transfer encoding, then the charset, then evens out line ends. Sections in other
// encodings, such as 7bit or 8bit, are taken as they are.
QString decodeTextSection(const QByteArray &bytes, const QByteArray &transferEncoding, const QByteArray &charset)
{
    ensureGMime();
    const GMimeContentEncoding encoding = g_mime_content_encoding_from_string(transferEncoding.constData());
    QByteArray decoded;
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, encoding);
        // The buffer is sized by GMime's estimate plus some spare room, and cut to the bytes
        // really written afterwards.
        decoded.resize(static_cast<qsizetype>(g_mime_encoding_outlen(&state, static_cast<size_t>(bytes.size()))) + 16);
        const size_t written = g_mime_encoding_flush(&state, bytes.constData(), static_cast<size_t>(bytes.size()),
                                                     decoded.data());
        decoded.resize(static_cast<qsizetype>(written));
    } else {
        decoded = bytes;
    }
    QString text = convert(decoded, charset);
    // CRLF pairs go first; otherwise each pair would turn into two line feeds. This also has to
    // wait for the charset, since in a multi-byte charset a CR byte need not be a character of its
    // own.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Joins format=flowed lines: a line that ends with a space continues on the next one of the same
// quote depth. "> Hello " and "> world" become "> Hello world"; with delSp the joining space is
// dropped as well, which suits scripts written without spaces.
QString unflowText(const QString &text, bool delSp)
{
    QStringList lines;
    QString paragraph;
    qsizetype paragraphDepth = 0;
    bool open = false;
    const auto finish = [&] {
        lines << (paragraphDepth > 0 ? QString(paragraphDepth, QLatin1Char('>')) + QLatin1Char(' ') + paragraph
                                     : paragraph);
        open = false;
    };
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        qsizetype depth = 0;
        while (depth < line.size() && line.at(depth) == QLatin1Char('>'))
            ++depth;
        QStringView content = line.sliced(depth);
        // One leading space is stuffing added by the sender; further ones belong to the text.
        if (content.startsWith(QLatin1Char(' ')))
            content = content.sliced(1);
        // A quote depth that changes ends the paragraph, soft break or not.
        if (open && depth != paragraphDepth)
            finish();
        if (!open) {
            paragraph.clear();
            paragraphDepth = depth;
            open = true;
        }
        // The signature separator ends with a space but is no soft break, so the line after it
        // stays separate.
        const bool signature = content == QLatin1String("-- ");
        if (!signature && content.endsWith(QLatin1Char(' '))) {
            paragraph += delSp ? content.chopped(1) : content;
            continue;
        }
        paragraph += content;
        finish();
    }
    // The last line may end with a soft break, and its paragraph would be lost without this.
    if (open)
        finish();
    return lines.join(QLatin1Char('\n'));
}

// Looks for the value as "name*", then in the numbered pieces "name*0", "name*1" and so on, then
// as plain "name". Keys are compared exactly, so the name must be in the same case as in the map.
std::optional<QString> mimeParameter(const std::map<QByteArray, QByteArray> &parameters, const QByteArray &name)
{
    // charset'language'percent-encoded bytes
    const auto extended = [](const QByteArray &value, QByteArray *charset) {
        const qsizetype first = value.indexOf('\'');
        const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
        // Without both quotes there is no charset prefix; the charset stays empty and convert
        // tries UTF-8 first.
        if (second < 0)
            return QByteArray::fromPercentEncoding(value);
        *charset = value.left(first);
        return QByteArray::fromPercentEncoding(value.mid(second + 1));
    };
    // The encoded forms come first: mailers that send both put a plain fallback beside them.
    QByteArray charset;
    // extended fills charset while the arguments are evaluated. This works because convert takes
    // its label by reference and reads it only afterwards.
    if (const auto encoded = parameters.find(name + '*'); encoded != parameters.end())
        return convert(extended(encoded->second, &charset), charset);
    QByteArray bytes;
    bool found = false;
    // Pieces are joined as bytes and converted at the end, as a character may be split between two
    // of them. Only piece 0 can name the charset, and the first missing number ends the value.
    for (int index = 0;; ++index) {
        const QByteArray key = name + '*' + QByteArray::number(index);
        if (const auto piece = parameters.find(key + '*'); piece != parameters.end()) {
            if (index == 0)
                bytes += extended(piece->second, &charset);
            else
                bytes += QByteArray::fromPercentEncoding(piece->second);
        } else if (const auto literal = parameters.find(key); literal != parameters.end()) {
            bytes += literal->second;
        } else {
            break;
        }
        found = true;
    }
    if (found)
        return convert(bytes, charset);
    // Some mailers put encoded words into plain parameters, so the value is decoded like a header.
    if (const auto plain = parameters.find(name); plain != parameters.end())
        return decodeHeaderText(plain->second);
    return std::nullopt;
}

// Writes local part and domain as one address, quoting the local part when it is not a plain
// dot-separated word: "john doe" needs quotes, "john.doe" does not. Characters beyond ASCII do not
// call for quotes.
QString addressSpec(const QByteArray &localPart, const QByteArray &domain)
{
    const QString local = QString::fromUtf8(localPart);
    static const QByteArray atextSymbols = "!#$%&'*+-/=?^_`{|}~";
    bool needsQuotes = local.isEmpty() || local.startsWith(QLatin1Char('.')) || local.endsWith(QLatin1Char('.')) ||
                       local.contains(QLatin1String(".."));
    for (QChar c : local) {
        const char16_t u = c.unicode();
        const bool atext = u >= 0x80 || (u < 0x80 && (std::isalnum(static_cast<unsigned char>(u)) ||
                                                      atextSymbols.contains(static_cast<char>(u)) || u == '.'));
        needsQuotes = needsQuotes || !atext;
    }
    QString text = local;
    if (needsQuotes) {
        // Backslashes are doubled first; the other way round, those added before quotes would be
        // doubled too.
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text + QLatin1Char('@') + QString::fromUtf8(domain);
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
    // The instant is kept, but not the sender's time zone.
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

QByteArray composePlainTextMessage(const OutgoingMail &mail)
{
    ensureGMime();
    // GMime takes text as C strings, which would end at a NUL; mail text may not carry one
    // anyway, so it is left out and the rest of the text still goes.
    const auto withoutNul = [](QString text) { return text.remove(QChar(0)).toUtf8(); };
    std::unique_ptr<GMimeMessage, GObjectUnref> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, mail.from.toUtf8().constData());
    for (const QString &recipient : mail.to)
        g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, recipient.toUtf8().constData());
    g_mime_message_set_subject(message.get(), withoutNul(mail.subject).constData(), "utf-8");
    g_mime_message_set_message_id(message.get(), mail.messageId.toUtf8().constData());
    GDateTime *date = g_date_time_new_from_unix_utc(mail.date.toSecsSinceEpoch());
    g_mime_message_set_date(message.get(), date);
    g_date_time_unref(date);

    GMimeTextPart *part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(part, withoutNul(mail.body).constData());
    g_mime_text_part_set_charset(part, "utf-8");
    // The encoding is picked by looking at the content, so the text must be set by now. The 7-bit
    // limit keeps the message deliverable through servers that do not accept 8-bit data.
    g_mime_part_set_content_encoding(
        GMIME_PART(part), g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part));
    // The message holds its own reference to the part, so the one from its creation is given up
    // here.
    g_object_unref(part);

    GMimeFormatOptions *format = g_mime_format_options_clone(nullptr);
    // Mail is sent with CRLF line ends, whatever the platform uses.
    g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
    GString text(g_mime_object_to_string(GMIME_OBJECT(message.get()), format));
    g_mime_format_options_free(format);
    return QByteArray(text.get());
}

} // namespace corvane
