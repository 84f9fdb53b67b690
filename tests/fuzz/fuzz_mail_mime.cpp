// libFuzzer target for the MIME helpers that read what senders wrote: the first byte picks the
// helper, the rest is its input. Where a text can be encoded on the way in (RFC 2047 words split
// anywhere, RFC 2231 continuations, a composed message, a date written back out), it must read
// back unchanged; elsewhere the output must stay within bounds of its input. Any crash,
// sanitizer report, escaping exception or broken promise is a finding.
#include "fuzz_require.h"

#include "providers/mime/mail_mime.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace corvane;

// Steering bytes taken from the front of the input, then the rest as the text.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    unsigned char byte()
    {
        if (at_ >= size_)
            return 0;
        return data_[at_++];
    }

    QByteArray rest() const
    {
        return QByteArray(reinterpret_cast<const char *>(data_ + at_), static_cast<qsizetype>(size_ - at_));
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// Text as a mail client holds it: valid UTF-8 read by Qt.
QString textOf(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// Any header value: read without failing, each byte giving at most two UTF-16 units.
void headerText(const QByteArray &raw)
{
    require(decodeHeaderText(raw).size() <= 2 * raw.size());
}

// The text as RFC 2047 words of `size` bytes each (split inside characters too), B or Q as the
// steering bits say, separated by folding white space: it must read back as it was.
void encodedWords(Input &input)
{
    const int size = 1 + input.byte() % 24;
    const unsigned char steering = input.byte();
    const QString text = textOf(input.rest());
    const QByteArray bytes = text.toUtf8();
    QByteArray header = "Re: ";
    for (qsizetype at = 0, word = 0; at < bytes.size(); at += size, ++word) {
        const QByteArray piece = bytes.mid(at, size);
        const bool b = (steering >> (word % 8)) & 1;
        QByteArray encoded;
        if (b) {
            encoded = piece.toBase64();
        } else {
            for (char c : piece)
                encoded += std::isalnum(static_cast<unsigned char>(c)) ? QByteArray(1, c)
                           : c == ' '                                   ? QByteArray("_")
                                                                        : '=' + QByteArray(1, c).toHex().toUpper();
        }
        if (word > 0)
            header += word % 3 ? " " : "\r\n\t";
        header += "=?" + QByteArray(word % 2 ? "UTF-8" : "utf-8") + (b ? "?B?" : "?q?") + encoded + "?=";
    }
    require(decodeHeaderText(header) == QStringLiteral("Re: ") + text);
}

void textSection(Input &input)
{
    static const char *const encodings[] = {"base64", "quoted-printable", "x-uuencode", "8bit", "7bit", "binary", ""};
    static const char *const charsets[] = {"utf-8", "gb2312", "gbk", "big5", "shift_jis", "iso-2022-jp", "euc-kr",
                                           "iso-8859-1", "us-ascii", "utf-16", "utf-7", "x-unknown", ""};
    const char *encoding = encodings[input.byte() % std::size(encodings)];
    const char *charset = charsets[input.byte() % std::size(charsets)];
    const QByteArray bytes = input.rest();
    const QString text = decodeTextSection(bytes, encoding, charset);
    require(!text.contains(QLatin1Char('\r')));
    require(text.size() <= 2 * bytes.size() + 2);
}

// Unflowing joins lines and moves quote marks and stuffed spaces, nothing else: the other
// characters stay, in order, and there are never more lines.
void flowed(Input &input)
{
    const bool delSp = input.byte() & 1;
    const QString text = textOf(input.rest());
    const QString unflowed = unflowText(text, delSp);
    const auto kept = [](QString value) {
        return value.remove(QLatin1Char('>')).remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
    };
    require(kept(unflowed) == kept(text));
    require(unflowed.count(QLatin1Char('\n')) <= text.count(QLatin1Char('\n')));
}

// Lines "name=value" as a header's parameters; then a value encoded as RFC 2231 continuations
// of `size` bytes, every other one percent-encoded, which must read back as it was.
void parameters(Input &input)
{
    const int size = 1 + input.byte() % 16;
    const QByteArray bytes = input.rest();
    std::map<QByteArray, QByteArray> parsed;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            parsed[line.left(equals).toLower()] = line.mid(equals + 1);
    }
    for (const QByteArray &name : {QByteArray("filename"), QByteArray("name"), QByteArray("charset")})
        mimeParameter(parsed, name);

    const QString text = textOf(bytes);
    const QByteArray value = text.toUtf8();
    std::map<QByteArray, QByteArray> encoded;
    for (qsizetype at = 0, index = 0; at < value.size(); at += size, ++index) {
        const QByteArray piece = value.mid(at, size);
        const QByteArray key = "filename*" + QByteArray::number(index);
        // A literal piece carries no '%' and no quoting: those only exist in the encoded form.
        if (index % 2 == 0 || piece.contains('%'))
            encoded[key + '*'] = (index == 0 ? "utf-8'zh'" : "") + piece.toPercentEncoding();
        else
            encoded[key] = piece;
    }
    if (encoded.empty())
        return;
    require(mimeParameter(encoded, "filename") == text);
}

// A date that reads must read the same once written out again.
void date(const QByteArray &raw)
{
    const auto parsed = parseMailDate(raw);
    if (!parsed)
        return;
    require(parsed->isValid());
    const int year = parsed->date().year();
    if (year < 1900 || year > 9999)
        return;
    const QDateTime seconds = QDateTime::fromSecsSinceEpoch(parsed->toSecsSinceEpoch(), Qt::UTC);
    require(parseMailDate(seconds.toString(Qt::RFC2822Date).toLatin1()) == seconds);
}

// An address of any local part: quoted exactly when it must be, and the quoted form reads back.
void address(const QByteArray &bytes)
{
    const qsizetype at = bytes.lastIndexOf('@');
    const QByteArray local = at < 0 ? bytes : bytes.left(at);
    const QString text = addressSpec(local, "example.org");
    require(text.endsWith(QLatin1String("@example.org")));
    const QString written = text.chopped(12);
    if (!written.startsWith(QLatin1Char('"'))) {
        require(written == textOf(local));
        return;
    }
    require(written.size() >= 2 && written.endsWith(QLatin1Char('"')));
    QString unquoted;
    for (qsizetype i = 1; i + 1 < written.size(); ++i) {
        if (written.at(i) == QLatin1Char('\\'))
            ++i;
        else
            require(written.at(i) != QLatin1Char('"'));
        require(i + 1 < written.size());
        unquoted += written.at(i);
    }
    require(unquoted == textOf(local));
}

// A message composed from the text reads back: its subject through the header decoder, its
// body through the section decoder.
void composed(Input &input)
{
    const QString text = textOf(input.rest());
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    OutgoingMail mail;
    mail.from = QStringLiteral("me@example.com");
    mail.to = {QStringLiteral("you@example.org")};
    mail.subject = split < 0 ? text : text.left(split);
    mail.body = split < 0 ? QString() : text.mid(split + 1);
    mail.messageId = QStringLiteral("fuzz@example.com");
    mail.date = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QByteArray message = composePlainTextMessage(mail);
    const qsizetype end = message.indexOf("\r\n\r\n");
    require(end >= 0);
    const QByteArray headers = message.left(end + 2);
    const auto header = [&headers](const QByteArray &name) {
        QByteArray value;
        qsizetype at = headers.indexOf("\r\n" + name + ": ");
        if (headers.startsWith(name + ": "))
            at = -2;
        else if (at < 0)
            return value;
        for (qsizetype line = at + 2; line < headers.size();) {
            const qsizetype next = headers.indexOf("\r\n", line);
            value += headers.mid(line, next - line);
            line = next + 2;
            if (line >= headers.size() || (headers.at(line) != ' ' && headers.at(line) != '\t'))
                break;
        }
        return value.mid(name.size() + 2);
    };
    // GMime leaves ASCII that looks like an encoded word as it is, so readers decode it: known.
    // White space at either end of a header's value (spaces, tabs, line ends) belongs to its
    // folding, not to the subject, so it does not travel.
    if (!mail.subject.contains(QLatin1String("=?"))) {
        QString expected = QString(mail.subject).remove(QChar(0));
        const auto blank = [](QChar c) { return QStringView(u" \t\r\n").contains(c); };
        while (!expected.isEmpty() && blank(expected.front()))
            expected.remove(0, 1);
        while (!expected.isEmpty() && blank(expected.back()))
            expected.chop(1);
        require(decodeHeaderText(header("Subject")) == expected);
    }
    const QString body = decodeTextSection(message.mid(end + 4), header("Content-Transfer-Encoding"), "utf-8");
    // A body sent as lines of text gains a line end at its end, one sent in base64 does not:
    // the two agree but for that one line end.
    const auto withLineEnd = [](QString text) {
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        return text;
    };
    // A NUL cannot be sent in mail text: the composer leaves it out.
    const QString expected = QString(mail.body).remove(QChar(0)).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    require(withLineEnd(body) == withLineEnd(expected) || (mail.body.isEmpty() && body.isEmpty()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    switch (input.byte() % 8) {
    case 0:
        headerText(input.rest());
        break;
    case 1:
        encodedWords(input);
        break;
    case 2:
        textSection(input);
        break;
    case 3:
        flowed(input);
        break;
    case 4:
        parameters(input);
        break;
    case 5:
        date(input.rest());
        break;
    case 6:
        address(input.rest());
        break;
    default:
        composed(input);
        break;
    }
    return 0;
}
