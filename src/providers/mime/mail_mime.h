#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace corvane {

// Reading and writing mail text. Charset labels are read the way browsers read them, since
// real mail mislabels: GB2312 and GBK as GB18030, Shift_JIS as windows-31j, Latin-1 and ASCII as
// windows-1252, the Korean labels as windows-949. Raw 8-bit text is UTF-8 when valid, else
// GB18030.

// A header value: RFC 2047 encoded words decoded, raw 8-bit bytes read as above. Each encoded
// word is decoded to bytes on its own; adjacent words of one charset are joined as bytes before
// conversion, since mailers split a character between two words.
QString decodeHeaderText(const QByteArray &raw);

// A fetched text section: transfer encoding undone ("base64", "quoted-printable", …), then the
// charset converted; lines end in LF.
QString decodeTextSection(const QByteArray &bytes, const QByteArray &transferEncoding, const QByteArray &charset);

// Text of a format=flowed part (RFC 3676) as the sender wrote it: soft breaks joined, space
// stuffing removed, the space before a soft break dropped too when `delSp`. Takes and gives LF lines.
QString unflowText(const QString &text, bool delSp);

// A Content-Type or Content-Disposition parameter by its lower-case name, in any of its forms: plain
// (RFC 2047 words allowed, as common mailers write them), RFC 2231 encoded, or RFC 2231
// continuations. Nothing when the parameter is absent.
std::optional<QString> mimeParameter(const std::map<QByteArray, QByteArray> &parameters, const QByteArray &name);

// An address as text: the local part quoted again when it needs quoting (`"john doe"@example.org`).
QString addressSpec(const QByteArray &localPart, const QByteArray &domain);

// An RFC 5322 date, or nothing when it cannot be read.
std::optional<QDateTime> parseMailDate(const QByteArray &raw);

struct OutgoingMail {
    QString from;
    QStringList to;
    QString subject;
    QString body;
    QString messageId; // without the angle brackets
    QDateTime date;
};

// The message as sent: CRLF lines, the subject in RFC 2047 words when it is not ASCII, a UTF-8
// plain-text body in a 7-bit transfer encoding.
QByteArray composePlainTextMessage(const OutgoingMail &mail);

} // namespace corvane
